#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Strict typed reads of JSON values for record decoders: a value decodes only
// from the matching JSON type, so a record never silently changes meaning
// (5.5 is no integer, "true" is no boolean).
namespace JsonDecode {

// An integral JSON number that fits in 64 bits (5 and 5.0, never 5.5).
std::optional<qint64> integer(const nlohmann::json& value);
std::optional<bool> boolean(const nlohmann::json& value);
std::optional<QString> string(const nlohmann::json& value);
std::optional<QStringList> stringList(const nlohmann::json& value);

// The member `key` of `object`, or nullptr when it is missing or null (an
// optional key holding null counts as absent).
const nlohmann::json* member(const nlohmann::json& object, const char* key);

}  // namespace JsonDecode
