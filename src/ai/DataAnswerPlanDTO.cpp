/*
 * Reads the model's query plan JSON into PlanDTO under a fixed set of keys. Text keys go through
 * Reader: an absent key stays unset, but a non-string value marks the read failed, and
 * PlanDTO::read then returns no plan. Numeric keys go through LenientInt, which never fails and
 * saturates out-of-range numbers. Filter values go through Value::read, which turns any scalar
 * into text.
 */
#include "ai/DataAnswerPlanDTO.h"

#include "common/JsonDecode.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace DataAnswer {

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// 2^63 is exact in double; everything at or above it (or below -2^63) is out of range.
constexpr double twoTo63 = 9223372036854775808.0;

// Only tab and Unicode space separators count as padding. A newline is not one, so "5\n" reads as
// 0.
bool spaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Shortest text that reads back as the same double ("2.5", "1e+20").
QString shortestDecimal(double d)
{
    // std::to_chars without a format writes the shortest text that parses back to the same double.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// A decimal whole number with an optional sign and nothing else; 0 for
// anything else, an overflow included.
qint64 decimalInteger(const QString& text)
{
    // Trims padding at both ends and accepts one sign, then requires at least one digit and
    // nothing but digits. "  -42\t" gives -42, while "", "+", "1.5" and "12a" all give 0.
    qsizetype start = 0, end = text.size();
    while (start < end && spaceOrTab(text[start]))
        ++start;
    while (end > start && spaceOrTab(text[end - 1]))
        --end;
    bool negative = false;
    if (start < end && (text[start] == u'+' || text[start] == u'-')) {
        negative = text[start] == u'-';
        ++start;
    }
    if (start == end)
        return 0;
    // Accumulated negatively so that the minimum fits.
    qint64 value = 0;
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        // Stops before value * 10 - digit would fall below the minimum. "-9223372036854775808"
        // lands exactly on the minimum and is kept.
        if (value < (int64Min + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    // "9223372036854775808" also lands on the minimum, but it cannot be negated, so this branch
    // returns 0.
    if (!negative) {
        if (value == int64Min)
            return 0;
        value = -value;
    }
    return value;
}

// Wrong JSON type → the whole plan is unreadable.
struct Reader {
    const nlohmann::json& object;
    bool failed = false;

    // A key that member does not find stays unset without failing. A present non-string sets
    // failed, which the caller checks only after reading every key.
    std::optional<QString> text(const char* key)
    {
        const nlohmann::json* value = JsonDecode::member(object, key);
        if (!value)
            return std::nullopt;
        if (!value->is_string()) {
            failed = true;
            return std::nullopt;
        }
        return QString::fromStdString(value->get_ref<const std::string&>());
    }
};

}  // namespace

LenientInt LenientInt::read(const nlohmann::json& json)
{
    // Numbers past the 64-bit range saturate; the callers clamp afterwards.
    if (json.is_number_unsigned()) {
        const std::uint64_t u = json.get<std::uint64_t>();
        // For example, 18446744073709551615 becomes the qint64 maximum.
        return {u > std::uint64_t(int64Max) ? int64Max : qint64(u)};
    }
    if (json.is_number_integer())
        return {json.get<qint64>()};
    if (json.is_number_float()) {
        // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Values beyond the range
        // saturate the same way as the unsigned case.
        const double d = std::trunc(json.get<double>());
        if (d >= twoTo63)
            return {int64Max};
        if (d < -twoTo63)
            return {int64Min};
        return {qint64(d)};
    }
    // Strings must be plain decimal integers: "7" gives 7 and "7.0" gives 0. Booleans, null,
    // arrays and objects also give 0.
    if (json.is_string())
        return {decimalInteger(QString::fromStdString(json.get_ref<const std::string&>()))};
    return {0};
}

// Whole numbers that fit in 64 bits print as integers, so a float 3.0 becomes "3". Other numbers
// take the shortest round-trip form, such as "2.5" or "1e+20". Booleans become "true" or "false",
// strings pass through, and null, arrays and objects give empty text.
PlanDTO::FilterDTO::Value PlanDTO::FilterDTO::Value::read(const nlohmann::json& json)
{
    if (json.is_number_unsigned()) {
        const std::uint64_t u = json.get<std::uint64_t>();
        if (u <= std::uint64_t(int64Max))
            return {QString::number(qint64(u))};
        return {shortestDecimal(double(u))};
    }
    if (json.is_number_integer())
        return {QString::number(json.get<qint64>())};
    if (json.is_number_float()) {
        const double d = json.get<double>();
        if (std::trunc(d) == d && d >= -twoTo63 && d < twoTo63)
            return {QString::number(qint64(d))};
        return {shortestDecimal(d)};
    }
    if (json.is_boolean())
        return {json.get<bool>() ? QStringLiteral("true") : QStringLiteral("false")};
    if (json.is_string())
        return {QString::fromStdString(json.get_ref<const std::string&>())};
    return {};
}

// Rejects a non-object, a non-boolean not_data, a non-array filters, any filter that is not an
// object with "value", and any text key of the wrong type. topN and rowLimit never cause
// rejection.
std::optional<PlanDTO> PlanDTO::read(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    Reader reader{json};
    PlanDTO dto;
    if (const nlohmann::json* notData = JsonDecode::member(json, "not_data")) {
        if (!notData->is_boolean())
            return std::nullopt;
        dto.notData = notData->get<bool>();
    }
    dto.table = reader.text("table");
    dto.aggregate = reader.text("aggregate");
    dto.field = reader.text("field");
    dto.timeField = reader.text("timeField");
    dto.timeRange = reader.text("timeRange");
    dto.groupBy = reader.text("groupBy");
    dto.orderByField = reader.text("orderByField");
    dto.order = reader.text("order");
    if (const nlohmann::json* topN = JsonDecode::member(json, "topN"))
        dto.topN = LenientInt::read(*topN);
    if (const nlohmann::json* rowLimit = JsonDecode::member(json, "rowLimit"))
        dto.rowLimit = LenientInt::read(*rowLimit);
    if (const nlohmann::json* filters = JsonDecode::member(json, "filters")) {
        if (!filters->is_array())
            return std::nullopt;
        QList<FilterDTO> list;
        // Filters keep their JSON order, and one bad entry drops the whole plan, not just that
        // filter.
        for (const nlohmann::json& entry : *filters) {
            // A null entry is no filter object either.
            if (!entry.is_object() || !entry.contains("value"))
                return std::nullopt;
            Reader filterReader{entry};
            FilterDTO filter;
            filter.field = filterReader.text("field");
            filter.op = filterReader.text("op");
            filter.value = FilterDTO::Value::read(entry.at("value"));
            if (filterReader.failed)
                return std::nullopt;
            list.append(std::move(filter));
        }
        dto.filters = std::move(list);
    }
    // Top-level text keys were read before the filters, but their failure is only acted on here.
    if (reader.failed)
        return std::nullopt;
    return dto;
}

}  // namespace DataAnswer
