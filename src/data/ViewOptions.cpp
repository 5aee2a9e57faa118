/*
 * Converts ViewOptions to and from JSON objects by walking the single field list in eachField with
 * a generic visitor. fromJson looks up each key and decodes it with the decode overload picked by
 * the field's type, stopping at the first value of the wrong type and rejecting the whole object.
 * toJson runs the same walk over a copy and writes only the set fields through the matching encode
 * overload, so the two directions always cover the same keys.
 */
#include "data/ViewOptions.h"

#include "common/JsonDecode.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// One table drives both directions so a new field cannot be forgotten in one of them.
template <typename Visit>
void eachField(ViewOptions& o, Visit&& visit)
{
    visit("rowLimit", o.rowLimit);
    visit("sortOrder", o.sortOrder);
    visit("measure", o.measure);
    visit("timeBucket", o.timeBucket);
    visit("topN", o.topN);
    visit("kpiMode", o.kpiMode);
    visit("chartHidden", o.chartHidden);
    visit("kpiMeasure", o.kpiMeasure);
    visit("timeRange", o.timeRange);
    visit("visibleColumns", o.visibleColumns);
    visit("dateFormat", o.dateFormat);
    visit("timeMark", o.timeMark);
    visit("categoryMark", o.categoryMark);
    visit("chartKind", o.chartKind);
    visit("filterColumn", o.filterColumn);
    visit("filterValue", o.filterValue);
    visit("splitBy", o.splitBy);
}

// The unused pointer parameter exists only to pick the overload from the field's type. fromJson
// treats an empty result as a value of the wrong JSON type.
std::optional<qint64> decode(const json& v, const std::optional<qint64>*) { return JsonDecode::integer(v); }
std::optional<bool> decode(const json& v, const std::optional<bool>*) { return JsonDecode::boolean(v); }
std::optional<QString> decode(const json& v, const std::optional<QString>*) { return JsonDecode::string(v); }
std::optional<QStringList> decode(const json& v, const std::optional<QStringList>*)
{
    return JsonDecode::stringList(v);
}

// These overloads mirror the decode ones. QString text goes through toStdString, which gives
// UTF-8, because the JSON library holds std::string.
json encode(qint64 v) { return v; }
json encode(bool v) { return v; }
json encode(const QString& v) { return v.toStdString(); }
json encode(const QStringList& v)
{
    json list = json::array();
    for (const QString& s : v)
        list.push_back(s.toStdString());
    return list;
}

}  // namespace

std::optional<ViewOptions> ViewOptions::fromJson(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    ViewOptions options;
    bool ok = true;
    // Once ok turns false the remaining fields are skipped, so the first wrong-typed key decides
    // the result and later keys are never decoded.
    eachField(options, [&](const char* key, auto& field) {
        const json* value = JsonDecode::member(object, key);
        // A key that is not found leaves its field unset.
        if (!value || !ok)
            return;
        field = decode(*value, &field);
        ok = field.has_value();
    });
    if (!ok)
        return std::nullopt;
    return options;
}

json ViewOptions::toJson() const
{
    json object = json::object();
    // eachField takes a non-const ViewOptions, so the walk runs over a copy; the visitor only
    // reads the fields.
    ViewOptions copy = *this;
    eachField(copy, [&](const char* key, const auto& field) {
        if (field)
            object[key] = encode(*field);
    });
    return object;
}
