#pragma once

#include "state/SpotlightIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which page search items answer the desktop's search terms.
class PageIndexSearch {
public:
    // At most this many identifiers per answer.
    static constexpr qsizetype maximumResults = 50;

    // The identifiers of the items where every term is contained (localized:
    // case and accents do not count) in the title, the description or one of
    // the keywords, in localized standard order of title, then identifier; at
    // most maximumResults. No terms, no match.
    static QStringList search(const QList<SpotlightItem>& items, const QStringList& terms);

    // A query split at white space into terms.
    static QStringList terms(const QString& query);
};
