#pragma once

#include <QString>
#include <optional>
#include <vector>

// One complete file a model proposes; `path` is relative to the project
// folder and is checked by the project store before anything is written.
struct GeneratedProjectFile {
    QString path;
    QString contents;
    bool operator==(const GeneratedProjectFile&) const = default;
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
};
