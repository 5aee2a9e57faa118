/*
 * Finds the page-search items that contain every query term in the title, description or a
 * keyword. Each term's search caches its answer per text, because items repeat the same strings.
 * Matches are sorted by title, then identifier, with a code-point comparison as the last
 * tie-break. The list is then cut to maximumResults.
 */
#include "state/PageIndexSearch.h"

#include "common/Text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One term's search, with what it found in each text so far: the items of a
// project share their keywords and description, and a text search costs far
// more than a look-up.
class TermSearch {
public:
    explicit TermSearch(const QString& term) : m_search(term) {}

    // Repeated texts are answered from the cache, so each distinct text is searched at most once
    // per term.
    bool foundIn(const QString& text)
    {
        const auto known = m_found.constFind(text);
        if (known != m_found.cend())
            return *known;
        const bool found = m_search.foundIn(text);
        m_found.insert(text, found);
        return found;
    }

private:
    Text::StandardSearch m_search;
    QHash<QString, bool> m_found;
};

bool matches(const SpotlightItem& item, std::vector<std::unique_ptr<TermSearch>>& searches)
{
    // With no terms, nothing matches.
    if (searches.empty())
        return false;
    for (const auto& search : searches) {
        // The fields are tried in order (title, description, then each keyword) and the search
        // stops at the first hit.
        const bool found = search->foundIn(item.title) || search->foundIn(item.contentDescription)
                           || std::any_of(item.keywords.cbegin(), item.keywords.cend(),
                                          [&](const QString& keyword) { return search->foundIn(keyword); });
        if (!found)
            return false;
    }
    return true;
}

std::vector<std::unique_ptr<TermSearch>> prepared(const QStringList& terms)
{
    std::vector<std::unique_ptr<TermSearch>> searches;
    for (const QString& term : terms)
        searches.push_back(std::make_unique<TermSearch>(term));
    return searches;
}

}  // namespace

QStringList PageIndexSearch::search(const QList<SpotlightItem>& items, const QStringList& terms)
{
    // Each term's search is prepared once for all the items.
    auto searches = prepared(terms);
    QList<const SpotlightItem*> found;
    for (const SpotlightItem& item : items)
        if (matches(item, searches))
            found << &item;
    std::sort(found.begin(), found.end(), [](const SpotlightItem* a, const SpotlightItem* b) {
        const int byTitle = Text::localizedStandardCompare(a->title, b->title);
        if (byTitle != 0)
            return byTitle < 0;
        const int byIdentifier = Text::localizedStandardCompare(a->uniqueIdentifier, b->uniqueIdentifier);
        if (byIdentifier != 0)
            return byIdentifier < 0;
        // When the localized comparisons tie, the code-point comparison still orders two different
        // identifiers, so the order is fixed.
        return Text::codePointCompare(a->uniqueIdentifier, b->uniqueIdentifier) < 0;
    });
    QStringList identifiers;
    for (const SpotlightItem* item : std::as_const(found)) {
        // The cap is applied after sorting, so the results kept are the first in order.
        if (identifiers.size() == maximumResults)
            break;
        identifiers << item->uniqueIdentifier;
    }
    return identifiers;
}

QStringList PageIndexSearch::terms(const QString& query)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Runs of white space split the query and empty parts are dropped. For example, "  red  car "
    // gives ["red", "car"], and a blank query gives no terms, which finds nothing.
    return query.split(space, Qt::SkipEmptyParts);
}
