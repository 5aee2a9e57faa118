#pragma once

#include "data/DatabaseSchema.h"
#include "data/ViewOptions.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The option rules: each turns one optional view option, checked against the
// row's table, into a concrete setting. None fails; anything unusable gives
// the rule's default, so a page can always be generated.
namespace DashboardGenerator {

using Options = std::optional<ViewOptions>;

struct Filter {
    QString column;
    QString value;
    bool operator==(const Filter&) const = default;
};

struct Measure {
    QString aggregate;  // "count", "sum" or "avg"
    std::optional<QString> column;
    bool operator==(const Measure&) const = default;
};

enum class KpiMode { none, count, full };

// "date", "week" or "month".
QString timeBucket(const Options& options);
std::optional<QString> timeMark(const Options& options, const QString& fallback);
QString categoryMark(const Options& options, const QString& fallback);
std::optional<Filter> filterColumn(const Options& options, const DatabaseSchema::Table& table);
std::optional<QString> splitColumn(const Options& options, const DatabaseSchema::Table& table);
// "time", "category" or "none".
QString chartKind(const Options& options, const std::optional<QString>& categoryColumn,
                  const std::optional<QString>& dateColumn);
Measure measure(const std::optional<QString>& text, const QStringList& numberColumns);
std::optional<QString> sortOrder(const std::optional<QString>& text, const QList<DatabaseSchema::Field>& columns);
std::optional<QList<DatabaseSchema::Field>> visibleColumns(const std::optional<QStringList>& names,
                                                           const QList<DatabaseSchema::Field>& columns);
// A PHP date() format, or empty: dates shown as stored.
QString dateFormat(const std::optional<QString>& text);

// The rules without a function of their own in the options menu.
std::optional<qint64> rowLimit(const Options& options);
// Groups of a category chart: the set count, else ten (the largest choice
// of the options menu), at most eight for a donut. Never all: a column of
// unique values would draw one bar per row.
qint64 topN(const Options& options, const QString& categoryMark);
std::optional<qint64> timeRange(const Options& options, bool tableHasDateColumn);
KpiMode kpiMode(const Options& options);
bool chartHidden(const Options& options, const QString& effectiveViewType);

QString measureLabel(const Measure& measure, const QString& fallback);
QString appendingTop(qint64 count, const QString& label);
// "order_items" → "Order Items".
QString humanize(const QString& identifier);

// Splits at the first ":" the way both the sort rule and the page reader do:
// empty pieces are dropped and the rest after the first split is kept whole.
QStringList splitOnce(const QString& text, QChar separator);

bool isIdentifier(const QString& text);   // "^[a-z][a-z0-9_]{0,63}$"
bool isFilterValue(const QString& text);  // "^[A-Za-z0-9 _.@:/()-]{1,64}$"
bool isNodeId(const QString& text);       // "^[A-Za-z0-9_-]{1,80}$"

}  // namespace DashboardGenerator
