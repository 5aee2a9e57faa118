#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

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

// The outcome of one successful project-edit generation.
struct GenerationResult {
    QString summary;
    std::vector<GeneratedProjectFile> files;
    // Set only when an on-device request moved to the cloud model.
    std::optional<QString> providerNote;
    bool operator==(const GenerationResult&) const = default;
};

// What a system model returns for a project-edit request.
struct GeneratedProjectEdit {
    QString summary;
    std::vector<GeneratedProjectFile> files;  // in the model's order
    bool operator==(const GeneratedProjectEdit&) const = default;

    // {"summary": …, "files": [file, …]}, read as strictly as its files; an
    // empty "files" is an edit without files.
    nlohmann::json toJson() const;
    static std::optional<GeneratedProjectEdit> fromJson(const nlohmann::json& value);
};
