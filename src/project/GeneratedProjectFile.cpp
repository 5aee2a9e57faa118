/*
 * Converts a proposed file to and from a two-key JSON object. Decoding checks that both keys exist
 * before calling at(), then requires each to decode through JsonDecode::string.
 */
#include "project/GeneratedProjectFile.h"

#include "common/JsonDecode.h"

#include <nlohmann/json.hpp>

nlohmann::json GeneratedProjectFile::toJson() const
{
    return {{"path", path.toStdString()}, {"contents", contents.toStdString()}};
}

std::optional<GeneratedProjectFile> GeneratedProjectFile::fromJson(const nlohmann::json& value)
{
    if (!value.is_object() || !value.contains("path") || !value.contains("contents"))
        return std::nullopt;
    auto path = JsonDecode::string(value.at("path"));
    auto contents = JsonDecode::string(value.at("contents"));
    if (!path || !contents)
        return std::nullopt;
    return GeneratedProjectFile{std::move(*path), std::move(*contents)};
}
