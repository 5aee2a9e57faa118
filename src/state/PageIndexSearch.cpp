#include "state/PageIndexSearch.h"

#include "common/Text.h"

#include <QRegularExpression>
#include <algorithm>

bool PageIndexSearch::matches(const SpotlightItem& item, const QStringList& terms)
{
    if (terms.isEmpty())
        return false;
    for (const QString& term : terms) {
        const bool found = Text::localizedStandardContains(item.title, term)
                           || Text::localizedStandardContains(item.contentDescription, term)
                           || std::any_of(item.keywords.cbegin(), item.keywords.cend(), [&](const QString& keyword) {
                                  return Text::localizedStandardContains(keyword, term);
                              });
        if (!found)
            return false;
    }
    return true;
}

QStringList PageIndexSearch::search(const QList<SpotlightItem>& items, const QStringList& terms)
{
    QList<const SpotlightItem*> found;
    for (const SpotlightItem& item : items)
        if (matches(item, terms))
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
