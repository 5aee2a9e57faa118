/*
 * Turns each optional view option into a concrete page setting, checking column names against the
 * table and values against fixed lists, ranges or character sets. Every rule returns a default
 * instead of failing, and no rule depends on another's result, so callers can apply them in any
 * order. The validators at the end also serve the rules: filterColumn uses isFilterValue, and
 * measureLabel uses humanize.
 */
#include "data/DashboardRules.h"

#include "common/Text.h"

#include <algorithm>

namespace DashboardGenerator {

namespace {

// Returns the first field whose name matches exactly, or null. The pointer points into
// table.fields.
const DatabaseSchema::Field* firstField(const DatabaseSchema::Table& table, const QString& name)
{
    for (const auto& field : table.fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

bool isAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Any other text, including an unset option, gives "date".
QString timeBucket(const Options& options)
{
    if (options && options->timeBucket) {
        if (*options->timeBucket == u"week")
            return QStringLiteral("week");
        if (*options->timeBucket == u"month")
            return QStringLiteral("month");
    }
    return QStringLiteral("date");
}

// An explicit mark outside the five names gives nothing rather than the fallback: "pie" gives
// nullopt even when the fallback is "line". The fallback applies only when no mark is set, and an
// empty fallback also gives nothing.
std::optional<QString> timeMark(const Options& options, const QString& fallback)
{
    if (options && options->timeMark) {
        static const QStringList marks{QStringLiteral("area"), QStringLiteral("line"), QStringLiteral("bar"),
                                       QStringLiteral("sparkline"), QStringLiteral("stacked-bar")};
        if (marks.contains(*options->timeMark))
            return *options->timeMark;
        return std::nullopt;
    }
    if (!fallback.isEmpty())
        return fallback;
    return std::nullopt;
}

// An unknown mark falls back to the caller's mark, and an empty fallback gives "bar".
QString categoryMark(const Options& options, const QString& fallback)
{
    if (options && options->categoryMark
        && (*options->categoryMark == u"bar" || *options->categoryMark == u"donut"))
        return *options->categoryMark;
    return fallback.isEmpty() ? QStringLiteral("bar") : fallback;
}

// A filter needs both a column and a value. The column must be a text field of this table (its
// first field of that name), and the value must pass isFilterValue; otherwise there is no filter.
std::optional<Filter> filterColumn(const Options& options, const DatabaseSchema::Table& table)
{
    if (!options || !options->filterColumn || !options->filterValue)
        return std::nullopt;
    const auto* field = firstField(table, *options->filterColumn);
    if (!field || field->type != DatabaseSchema::FieldType::text || !isFilterValue(*options->filterValue))
        return std::nullopt;
    return Filter{*options->filterColumn, *options->filterValue};
}

std::optional<QString> splitColumn(const Options& options, const DatabaseSchema::Table& table)
{
    if (!options || !options->splitBy)
        return std::nullopt;
    const auto* field = firstField(table, *options->splitBy);
    if (!field || field->type != DatabaseSchema::FieldType::text)
        return std::nullopt;
    return *options->splitBy;
}

// An explicit "category" wins only when a category column exists. For example, option "category"
// with no category column but a date column gives "time".
QString chartKind(const Options& options, const std::optional<QString>& categoryColumn,
                  const std::optional<QString>& dateColumn)
{
    if (options && options->chartKind == QStringLiteral("category") && categoryColumn)
        return QStringLiteral("category");
    if (dateColumn)
        return QStringLiteral("time");
    if (categoryColumn)
        return QStringLiteral("category");
    return QStringLiteral("none");
}

// The aggregate is the first three characters, kept only when the column is one of numberColumns.
// For example, "avg:price" gives {"avg","price"}, while "sum:name" or "max:price" gives {"count",
// none}.
Measure measure(const std::optional<QString>& text, const QStringList& numberColumns)
{
    if (text && (text->startsWith(u"sum:") || text->startsWith(u"avg:"))) {
        const QString column = text->mid(4);
        if (!column.isEmpty() && numberColumns.contains(column))
            return {text->left(3), column};
    }
    return {QStringLiteral("count"), std::nullopt};
}

// Separators with nothing before them are skipped, and the scan stops at the first one that ends a
// non-empty piece. Traces: ":price:asc" gives ["price","asc"], "a:b:c" gives ["a","b:c"], and
// "price:" gives ["price"].
QStringList splitOnce(const QString& text, QChar separator)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        const bool appended = i > start;
        if (appended)
            parts << text.mid(start, i - start);
        start = i + 1;
        if (appended)
            break;
    }
    if (start < text.size())
        parts << text.mid(start);
    return parts;
}

// The direction is ASC only when the second piece uppercases to "ASC"; anything else becomes DESC.
// For example, "name:asc" gives "name:ASC", "name:up" gives "name:DESC", and "name" or "ghost:asc"
// gives nothing.
std::optional<QString> sortOrder(const std::optional<QString>& text, const QList<DatabaseSchema::Field>& columns)
{
    if (!text)
        return std::nullopt;
    const QStringList parts = splitOnce(*text, u':');
    if (parts.size() != 2)
        return std::nullopt;
    const QString direction = Text::uppercased(parts[1]) == u"ASC" ? QStringLiteral("ASC") : QStringLiteral("DESC");
    const bool known = std::any_of(columns.begin(), columns.end(),
                                   [&](const DatabaseSchema::Field& f) { return f.name == parts[0]; });
    if (!known)
        return std::nullopt;
    return parts[0] + u':' + direction;
}

// The table's column order is kept, not the order of the names. Unknown names are ignored, and a
// list that matches no column gives nothing rather than an empty grid.
std::optional<QList<DatabaseSchema::Field>> visibleColumns(const std::optional<QStringList>& names,
                                                           const QList<DatabaseSchema::Field>& columns)
{
    if (!names)
        return std::nullopt;
    QList<DatabaseSchema::Field> kept;
    for (const auto& field : columns)
        if (names->contains(field.name))
            kept << field;
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

QString dateFormat(const std::optional<QString>& text)
{
    if (text == QStringLiteral("dmy"))
        return QStringLiteral("d/m/Y");
    if (text == QStringLiteral("mdy"))
        return QStringLiteral("m/d/Y");
    if (text == QStringLiteral("human"))
        return QStringLiteral("j M Y");
    return {};
}

// Out-of-range values are clamped, not rejected: 0 becomes 1 and 1000 becomes 500.
std::optional<qint64> rowLimit(const Options& options)
{
    if (!options || !options->rowLimit)
        return std::nullopt;
    return std::clamp<qint64>(*options->rowLimit, 1, 500);
}

// A set count below 1 counts as unset. For example, topN 20 with "donut" gives 8, and topN 0 with
// "bar" gives 10.
qint64 topN(const Options& options, const QString& categoryMark)
{
    const qint64 top = options && options->topN && *options->topN >= 1 ? *options->topN : 10;
    if (categoryMark == u"donut")
        return std::min<qint64>(top, 8);
    return top;
}

// Values below 1 give nothing, and larger values are capped: 5000 becomes 3650.
std::optional<qint64> timeRange(const Options& options, bool tableHasDateColumn)
{
    if (!tableHasDateColumn || !options || !options->timeRange || *options->timeRange < 1)
        return std::nullopt;
    return std::min<qint64>(*options->timeRange, 3650);
}

KpiMode kpiMode(const Options& options)
{
    if (options && options->kpiMode == QStringLiteral("none"))
        return KpiMode::none;
    if (options && options->kpiMode == QStringLiteral("count"))
        return KpiMode::count;
    return KpiMode::full;
}

// The option is honoured only on the "dashboard" view type.
bool chartHidden(const Options& options, const QString& effectiveViewType)
{
    return effectiveViewType == u"dashboard" && options && options->chartHidden == true;
}

// "avg" gives "Average …" and any other aggregate gives "Total …". For example,
// {"sum","unit_price"} gives "Total Unit Price".
QString measureLabel(const Measure& m, const QString& fallback)
{
    if (!m.column)
        return fallback;
    return (m.aggregate == u"avg" ? QStringLiteral("Average ") : QStringLiteral("Total ")) + humanize(*m.column);
}

QString appendingTop(qint64 count, const QString& label)
{
    return label + QStringLiteral(" \u00B7 top ") + QString::number(count);
}

// Empty pieces are dropped, so "_a__b" gives "A B". Only each piece's first grapheme cluster is
// uppercased, so a first character made of several code units stays whole, and the rest of the
// piece keeps its case.
QString humanize(const QString& identifier)
{
    QStringList words;
    for (const QString& part : identifier.split(u'_', Qt::SkipEmptyParts)) {
        const QStringList clusters = Text::graphemeClusters(part);
        const QString first = clusters.isEmpty() ? QString() : clusters.first();
        words << Text::uppercased(first) + part.mid(first.size());
    }
    return words.join(u' ');
}

// Length is counted in UTF-16 units. The first character must be a lowercase ASCII letter, so
// "_id" and "1st" fail.
bool isIdentifier(const QString& text)
{
    if (text.isEmpty() || text.size() > 64 || !isAsciiLower(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isAsciiLower(c) || isAsciiDigit(c) || c == u'_'; });
}

bool isFilterValue(const QString& text)
{
    static const QString extra = QStringLiteral(" _.@:/()-");
    if (text.isEmpty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return isAsciiLower(c) || (c >= u'A' && c <= u'Z') || isAsciiDigit(c) || extra.contains(c);
    });
}

bool isNodeId(const QString& text)
{
    if (text.isEmpty() || text.size() > 80)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return isAsciiLower(c) || (c >= u'A' && c <= u'Z') || isAsciiDigit(c) || c == u'_' || c == u'-';
    });
}

}  // namespace DashboardGenerator
