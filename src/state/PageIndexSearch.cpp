#include "state/PageIndexSearch.h"

#include "common/Text.h"

#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool matches(const SpotlightItem& item, const std::vector<std::unique_ptr<Text::StandardSearch>>& searches)
{
    if (searches.empty())
        return false;
    for (const auto& search : searches) {
        const bool found = search->foundIn(item.title) || search->foundIn(item.contentDescription)
                           || std::any_of(item.keywords.cbegin(), item.keywords.cend(),
                                          [&](const QString& keyword) { return search->foundIn(keyword); });
        if (!found)
            return false;
    }
    return true;
}

std::vector<std::unique_ptr<Text::StandardSearch>> prepared(const QStringList& terms)
{
    std::vector<std::unique_ptr<Text::StandardSearch>> searches;
    for (const QString& term : terms)
        searches.push_back(std::make_unique<Text::StandardSearch>(term));
    return searches;
}

}  // namespace

QStringList PageIndexSearch::search(const QList<SpotlightItem>& items, const QStringList& terms)
{
    // Each term's search is prepared once for all the items.
    const auto searches = prepared(terms);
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
        return Text::codePointCompare(a->uniqueIdentifier, b->uniqueIdentifier) < 0;
    });
    QStringList identifiers;
    for (const SpotlightItem* item : std::as_const(found)) {
        if (identifiers.size() == maximumResults)
            break;
        identifiers << item->uniqueIdentifier;
    }
    return identifiers;
}

QStringList PageIndexSearch::terms(const QString& query)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return query.split(space, Qt::SkipEmptyParts);
}
