/*
 * Checks a model's query-plan reply against the schema and produces either a Plan or a list of
 * messages. decodeReply finds the braced JSON, reads it into a PlanDTO and hands it to validate.
 * validate resolves the table first, then the aggregate, filters, time window, grouping, ordering
 * and limits, collecting every problem instead of stopping at the first. Name lookups are
 * case-blind through cleanedName and field, and the plan always carries the schema's own spelling
 * of each name.
 */
#include "ai/DataAnswer.h"

#include "ai/DataAnswerPlanDTO.h"
#include "common/ModelText.h"
#include "common/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace DataAnswer {

using FieldType = DatabaseSchema::FieldType;

namespace {

bool isDate(FieldType type) { return type == FieldType::date || type == FieldType::datetime; }

// Tabs and Unicode space separators only. Line feeds and carriage returns are not in that
// category, so cleanedName keeps them.
bool spaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool sameIgnoringCase(const QString& a, const QString& b) { return Text::lowercased(a) == Text::lowercased(b); }

QString quoted(const QString& column) { return QLatin1Char('"') + column + QLatin1Char('"'); }

struct TimeRange {
    const char* word;
    int days;
};
// The accepted timeRange words with their day counts; the caller lower-cases the word before the
// lookup.
constexpr TimeRange timeRanges[] = {
    {"last_7_days", 7}, {"last_30_days", 30}, {"last_90_days", 90}, {"last_365_days", 365}};

std::optional<int> timeRangeDays(const QString& word)
{
    for (const TimeRange& range : timeRanges)
        if (word == QLatin1String(range.word))
            return range.days;
    return std::nullopt;
}

// "1" or "0" for the six boolean words.
std::optional<QString> booleanValue(const QString& word)
{
    // The caller lower-cases the value first, so "TRUE" and "Yes" also match.
    if (word == u"true" || word == u"1" || word == u"yes")
        return QStringLiteral("1");
    if (word == u"false" || word == u"0" || word == u"no")
        return QStringLiteral("0");
    return std::nullopt;
}

// A finite decimal number read in full by strtod in the C locale. Hexadecimal
// forms, infinities and NaN are refused: MySQL would compare such a string
// with a number column as 0 and answer confidently wrong.
bool isDecimalNumber(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    if (bytes.isEmpty())
        return false;
    // Whitespace is refused because strtod would skip it at the start. Any 'x' rules out
    // hexadecimal forms such as "0x10", which strtod would accept.
    for (const char c : bytes)
        if (c == ' ' || (c >= '\t' && c <= '\r') || c == 'x' || c == 'X')
            return false;
    // A C locale made once, so the decimal point is always '.' whatever the process locale is.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double number = strtod_l(bytes.constData(), &end, cLocale);
    // The whole byte string must be consumed, so "12abc" stops early and fails. isfinite refuses
    // "inf", "nan" and values that overflow, such as "1e999".
    return end == bytes.constData() + bytes.size() && std::isfinite(number);
}

const DatabaseSchema::Table* schemaTable(const std::optional<QString>& name, const QList<DatabaseSchema::Table>& tables)
{
    if (!name)
        return nullptr;
    for (const DatabaseSchema::Table& table : tables)
        if (sameIgnoringCase(table.name, *name))
            return &table;
    return nullptr;
}

// Without a named time field: "created_at" when it holds dates, else the only
// date column. None when there is no date column at all; `ambiguous` when
// there are several and none is the obvious one.
std::optional<QString> chosenTimeField(const DatabaseSchema::Table& table, bool& ambiguous)
{
    ambiguous = false;
    // A created_at column that is not a date ends the search for it without rejecting anything;
    // the date columns are then counted as if it were absent.
    for (const DatabaseSchema::Field& f : table.fields)
        if (sameIgnoringCase(f.name, QStringLiteral("created_at"))) {
            if (isDate(f.type))
                return f.name;
            break;
        }
    std::optional<QString> only;
    int count = 0;
    // The post-increment test keeps the first date column while still counting all of them. With
    // no created_at and the date columns paid_on and shipped_on, count is 2, nothing is returned
    // and ambiguous is set.
    for (const DatabaseSchema::Field& f : table.fields)
        if (isDate(f.type) && count++ == 0)
            only = f.name;
    if (count == 1)
        return only;
    ambiguous = count > 1;
    return std::nullopt;
}

}  // namespace

QString rawValue(Plan::Aggregate aggregate)
{
    switch (aggregate) {
    case Plan::Aggregate::count: return QStringLiteral("count");
    case Plan::Aggregate::sum: return QStringLiteral("sum");
    case Plan::Aggregate::avg: return QStringLiteral("avg");
    case Plan::Aggregate::min: return QStringLiteral("min");
    case Plan::Aggregate::max: return QStringLiteral("max");
    }
    return {};
}

const QStringList& operators()
{
    static const QStringList list{QStringLiteral("equals"), QStringLiteral("not_equals"), QStringLiteral("contains"),
                                  QStringLiteral("gt"),     QStringLiteral("gte"),        QStringLiteral("lt"),
                                  QStringLiteral("lte")};
    return list;
}

std::optional<QString> cleanedName(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Trimmed by hand rather than with QString::trimmed so that line breaks stay. Example: "
    // None\t" trims to "None", lowers to "none" and gives nothing, while " orders " gives
    // "orders".
    qsizetype start = 0, end = text->size();
    while (start < end && spaceOrTab(text->at(start)))
        ++start;
    while (end > start && spaceOrTab(text->at(end - 1)))
        --end;
    const QString trimmed = text->mid(start, end - start);
    const QString lower = Text::lowercased(trimmed);
    if (trimmed.isEmpty() || lower == u"null" || lower == u"none" || lower == u"nil")
        return std::nullopt;
    return trimmed;
}

std::optional<DatabaseSchema::Field> field(const std::optional<QString>& named, const DatabaseSchema::Table& in)
{
    const std::optional<QString> name = cleanedName(named);
    if (!name)
        return std::nullopt;
    const QString wanted = Text::lowercased(*name);
    for (const DatabaseSchema::Field& f : in.fields)
        if (Text::lowercased(f.name) == wanted)
            return f;
    return std::nullopt;
}

Outcome decodeReply(const QString& reply, const QList<DatabaseSchema::Table>& tables)
{
    if (const std::optional<QString> span = ModelText::bracedSpan(reply)) {
        // Parsing without exceptions yields a discarded value for malformed JSON, which skips the
        // DTO read and falls through to the marker check below.
        const nlohmann::json json = nlohmann::json::parse(span->toUtf8().toStdString(), nullptr, false);
        if (const std::optional<PlanDTO> dto = json.is_discarded() ? std::nullopt : PlanDTO::read(json)) {
            // A decoded plan whose not_data is true ends here. A plan with not_data false is
            // validated even if the text also says NOT_DATA.
            if (dto->notData.value_or(false))
                return Outcome::notData();
            return validate(*dto, tables);
        }
    }
    // Trimming the ends cannot change whether the marker occurs.
    if (Text::uppercased(reply).contains(QLatin1String("NOT_DATA")))
        return Outcome::notData();
    return Outcome::invalid({QStringLiteral("The reply was not a valid JSON plan.")});
}

Outcome validate(const PlanDTO& dto, const QList<DatabaseSchema::Table>& tables)
{
    const DatabaseSchema::Table* table = schemaTable(cleanedName(dto.table), tables);
    // Returns at once with one message, because every later check needs the table's fields.
    if (!table)
        return Outcome::invalid({QStringLiteral("Table must be one of the listed schema tables.")});

    Plan plan;
    plan.table = *table;
    QStringList messages;

    // "none", "null" and "nil" clean to nothing, so such an aggregate means a listing of rows and
    // raises no message.
    if (const std::optional<QString> aggregate = cleanedName(dto.aggregate)) {
        const QString word = Text::lowercased(*aggregate);
        if (word == u"count") {
            plan.aggregate = Plan::Aggregate::count;
        } else if (word == u"sum" || word == u"avg" || word == u"min" || word == u"max") {
            const std::optional<DatabaseSchema::Field> column = field(dto.field, *table);
            // count needs no field, but the other four need a numeric column. A text column and a
            // column not in the table give different messages.
            if (column && column->type == FieldType::number) {
                plan.aggregate = word == u"sum"   ? Plan::Aggregate::sum
                                 : word == u"avg" ? Plan::Aggregate::avg
                                 : word == u"min" ? Plan::Aggregate::min
                                                  : Plan::Aggregate::max;
                plan.field = column->name;
            } else if (column) {
                messages << quoted(column->name) + QStringLiteral(" is not numeric — sum/avg/min/max need a number field.");
            } else {
                messages << QStringLiteral("The aggregate field must be a field of ") + table->name + QLatin1Char('.');
            }
        } else {
            messages << QStringLiteral("aggregate must be count, sum, avg, min, max or none.");
        }
    }

    // Only the first eight are looked at, so a long list costs nothing and says nothing.
    const QList<PlanDTO::FilterDTO> filters = dto.filters.value_or(QList<PlanDTO::FilterDTO>{}).mid(0, 8);
    for (const PlanDTO::FilterDTO& given : filters) {
        const std::optional<DatabaseSchema::Field> column = field(given.field, *table);
        if (!column) {
            messages << QStringLiteral("Filter fields must be fields of ") + table->name + QLatin1Char('.');
            continue;
        }
        // A missing op means equals. The op is compared lower-cased, so "GT" passes as "gt".
        const QString op = given.op ? Text::lowercased(*given.op) : QStringLiteral("equals");
        if (!operators().contains(op)) {
            messages << QStringLiteral("Filter op must be one of ") + operators().join(QStringLiteral(", ")) +
                            QLatin1Char('.');
            continue;
        }
        // Text and date values pass through as given. Number values must parse as decimals, and
        // boolean values are rewritten to "1" or "0", so "Yes" for an on/off column becomes "1".
        QString value = given.value.text;
        if (column->type == FieldType::number) {
            if (!isDecimalNumber(value)) {
                messages << quoted(column->name) + QStringLiteral(" is numeric — its filter value must be a number.");
                continue;
            }
        } else if (column->type == FieldType::boolean) {
            const std::optional<QString> bit = booleanValue(Text::lowercased(value));
            if (!bit) {
                messages << quoted(column->name) + QStringLiteral(" is on/off — use true or false.");
                continue;
            }
            value = *bit;
        }
        // A second filter with the same field and operator is dropped silently and the first one
        // is kept. "price gt 5" and "price gt 9" keep only 5, while "price gt 5" and "price lt 9"
        // both stay.
        const bool repeated = std::any_of(plan.filters.cbegin(), plan.filters.cend(), [&](const Plan::Filter& f) {
            return f.field == column->name && f.op == op;
        });
        if (!repeated)
            plan.filters.append({column->name, op, value});
    }

    // Read before timeRange, so an explicit date field takes precedence over the chosen default.
    if (const std::optional<DatabaseSchema::Field> column = field(dto.timeField, *table)) {
        if (isDate(column->type))
            plan.timeField = column->name;
        else
            messages << quoted(column->name) + QStringLiteral(" is not a date field.");
    }

    if (const std::optional<QString> range = cleanedName(dto.timeRange)) {
        const std::optional<int> days = timeRangeDays(Text::lowercased(*range));
        if (!days) {
            messages << QStringLiteral(
                "timeRange must be last_7_days, last_30_days, last_90_days or last_365_days.");
        } else if (plan.timeField) {
            plan.timeRangeDays = days;
        } else {
            // With no date column at all, the range is dropped without a message; only several
            // candidate columns produce one.
            bool ambiguous = false;
            if (const std::optional<QString> chosen = chosenTimeField(*table, ambiguous)) {
                plan.timeField = chosen;
                plan.timeRangeDays = days;
            } else if (ambiguous) {
                messages << QStringLiteral("timeRange needs a date field in timeField.");
            }
        }
    }

    if (const std::optional<DatabaseSchema::Field> column = field(dto.groupBy, *table)) {
        if (isDate(column->type)) {
            messages << QStringLiteral("Grouping by dates is not supported — pick a text or number field.");
        } else {
            plan.groupBy = column->name;
            // Grouping is kept even without an aggregate, but the message makes the outcome
            // invalid.
            if (!plan.aggregate)
                messages << QStringLiteral("groupBy needs an aggregate such as count or sum.");
        }
    }

    // Clamped as a 64-bit value before the cast to int: 0 becomes 1, 500 becomes 20, and a missing
    // value becomes 10.
    plan.topN = int(std::clamp<qint64>(dto.topN ? dto.topN->value : 10, 1, 20));

    // A single aggregate row has nothing to order, so orderByField is read only for listings and
    // grouped results. A name that is not in the table is ignored without a message.
    const bool listingOrGrouped = !plan.aggregate || plan.groupBy;
    if (listingOrGrouped)
        if (const std::optional<DatabaseSchema::Field> column = field(dto.orderByField, *table))
            plan.orderByField = column->name;

    // Anything but "asc" in any letter case, including a missing order, means descending.
    plan.ascending = dto.order && Text::lowercased(*dto.order) == u"asc";

    // Listings and groups take 1 to 50 rows, 10 by default; a single aggregate always returns one
    // row.
    plan.rowLimit = listingOrGrouped ? int(std::clamp<qint64>(dto.rowLimit ? dto.rowLimit->value : 10, 1, 50)) : 1;

    // Any message at all, even one about an optional key, rejects the whole plan.
    if (!messages.isEmpty())
        return Outcome::invalid(messages);
    return Outcome::fromPlan(std::move(plan));
}

}  // namespace DataAnswer
