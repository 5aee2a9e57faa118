/*
 * Builds the property descriptions of a component catalog, either from given parts or from one
 * JSON schema object. The `Kind` factories set the case and its payload. `kindOf` turns the
 * schema's `type` (a single name or an array of names) and its `enum` into a `Kind`, and falls
 * back to text. The schema constructor keeps the defaults (text, not required, no summary) for a
 * schema that is not an object, and otherwise fills in the kind, the required flag and the
 * description.
 */
#include "surface/SurfaceCatalogProperty.h"

#include <nlohmann/json.hpp>

#include <set>

using nlohmann::json;

SurfacePropertySpec::Kind SurfacePropertySpec::Kind::number(std::optional<double> minimum,
                                                            std::optional<double> maximum)
{
    Kind kind;
    kind.which = Case::number;
    kind.minimum = minimum;
    kind.maximum = maximum;
    return kind;
}

SurfacePropertySpec::Kind SurfacePropertySpec::Kind::enumeration(const QStringList& values)
{
    Kind kind;
    kind.which = Case::enumeration;
    kind.values = values;
    return kind;
}

SurfacePropertySpec::Kind SurfacePropertySpec::Kind::of(Case which)
{
    Kind kind;
    kind.which = which;
    return kind;
}

SurfacePropertySpec::SurfacePropertySpec(QString id, Kind kind, bool required, QString summary)
    : id(std::move(id)), kind(std::move(kind)), required(required), summary(std::move(summary))
{
}

namespace {

// Gives a bound only when the key holds a JSON number, integer or floating; a missing key or a
// string such as "5" gives none.
std::optional<double> numberAt(const json& schema, const char* key)
{
    const auto it = schema.find(key);
    if (it != schema.end() && it->is_number())
        return it->get<double>();
    return std::nullopt;
}

SurfacePropertySpec::Kind kindOf(const json& schema)
{
    using Kind = SurfacePropertySpec::Kind;
    using Case = Kind::Case;
    const auto type = schema.find("type");
    // Non-string names are ignored and duplicates collapse, so ["number","string","string"] gives
    // textOrNumber, while ["string","null"] or ["number"] gives text.
    if (type != schema.end() && type->is_array()) {
        std::set<std::string> names;
        for (const json& name : *type)
            if (name.is_string())
                names.insert(name.get<std::string>());
        return Kind::of(names == std::set<std::string>{"string", "number"} ? Case::textOrNumber : Case::text);
    }
    // "string" and any other unlisted name fall through to the enum check, so
    // {"type":"string","enum":["a","b"]} becomes an enumeration.
    if (type != schema.end() && type->is_string()) {
        const std::string& name = type->get_ref<const std::string&>();
        if (name == "number")
            return Kind::number(numberAt(schema, "minimum"), numberAt(schema, "maximum"));
        if (name == "boolean")
            return Kind::of(Case::boolean);
        if (name == "array")
            return Kind::of(Case::array);
        if (name == "object")
            return Kind::of(Case::object);
    }
    const auto values = schema.find("enum");
    // An empty enum array is passed over, which keeps an enumeration's values non-empty.
    if (values != schema.end() && values->is_array() && !values->empty()) {
        QStringList texts;
        for (const json& value : *values) {
            // One non-string value, as in ["a",1], makes the whole property text rather than a
            // shorter enumeration.
            if (!value.is_string())
                return Kind::of(Case::text);
            texts << QString::fromStdString(value.get<std::string>());
        }
        return Kind::enumeration(texts);
    }
    return Kind::of(Case::text);
}

}  // namespace

SurfacePropertySpec::SurfacePropertySpec(const QString& id, const json& schema) : id(id)
{
    if (!schema.is_object())
        return;
    kind = kindOf(schema);
    const auto flag = schema.find("required");
    // Only a JSON true counts; the string "true" or the number 1 leaves the property optional.
    required = flag != schema.end() && flag->is_boolean() && flag->get<bool>();
    const auto description = schema.find("description");
    if (description != schema.end() && description->is_string())
        summary = QString::fromStdString(description->get<std::string>());
}
