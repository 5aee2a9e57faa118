/*
 * Strict typed reads from parsed JSON: each function returns a value only when the JSON type
 * matches, and nullopt otherwise. stringList builds on string, and member treats a null value like
 * a missing key, so a decoder can chain member with a typed read and need no separate null check.
 */
#include "common/JsonDecode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace JsonDecode {

std::optional<qint64> integer(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        // An unsigned value above qint64's maximum, such as 2^63, would wrap to a negative number
        // if converted, so it is refused.
        if (value.is_number_unsigned()
            && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range; the bound is exact in double.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        // The checks above make this conversion exact: 5.0 gives 5, while 5.5 fails the trunc test
        // and never reaches here.
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<bool> boolean(const nlohmann::json& value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<QString> string(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<QStringList> stringList(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    QStringList out;
    for (const auto& element : value) {
        const auto text = string(element);
        // One element that is not a string rejects the whole list, so ["a", 1] gives nullopt, not
        // ["a"].
        if (!text)
            return std::nullopt;
        out << *text;
    }
    return out;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

}  // namespace JsonDecode
