#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// One complete file a model proposes; `path` is relative to the project
// folder and is checked by the project store before anything is written.
struct GeneratedProjectFile {
    QString path;
    QString contents;
    bool operator==(const GeneratedProjectFile&) const = default;

    // {"path": …, "contents": …}. Reading is strict: both keys, both strings;
    // other keys are ignored. None for anything else.
    nlohmann::json toJson() const;
    static std::optional<GeneratedProjectFile> fromJson(const nlohmann::json& value);
};
