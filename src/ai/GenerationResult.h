#pragma once

#include "project/GeneratedProjectFile.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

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
