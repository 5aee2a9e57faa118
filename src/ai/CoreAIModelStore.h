#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <optional>

// One model bundle the application can offer: its standardised location and
// the name shown for it.
struct CoreAIModelDescriptor {
    QUrl url;      // standardised file URL of the bundle
    QString name;  // last path component without its extension

    // Identity is the bundle's path; equality looks at both fields.
    QString id() const { return url.path(); }
    bool operator==(const CoreAIModelDescriptor& other) const = default;
};

size_t qHash(const CoreAIModelDescriptor& descriptor, size_t seed = 0) noexcept;

template <>
struct std::hash<CoreAIModelDescriptor> {
    size_t operator()(const CoreAIModelDescriptor& descriptor) const noexcept { return qHash(descriptor); }
};

// The validity check of a model bundle. Nothing here loads a bundle, so the
// check is structural: a directory (a link to one counts) holding a regular
// file "Manifest.json" whose content is a JSON object.
namespace AIModelAsset {
bool isValid(const QUrl& url);
}

// Finds the model bundles in the user's Models folder, in the bundled
// resources and at one extra location (the project's own bundle).
namespace CoreAIModelStore {

// Valid bundles, each listed once (as found first), sorted by name as a file
// browser sorts. Synchronous; never fails: unreadable places give nothing.
QList<CoreAIModelDescriptor> discoverModels(const std::optional<QString>& extra = std::nullopt);

// "Varnelith/Models" in the per-user data folder, created with its missing
// parents when possible.
QString modelsFolder();

// Every entry below `folder` whose extension is "aimodel" or "aimodelc" (any
// letter case), depth first in name order. Hidden entries are skipped with
// their subtrees; found bundles and links to folders are not descended into.
QStringList modelFiles(const std::optional<QString>& folder);

// Absolute and lexically normalised, links left as they are.
QString standardizedPath(const QString& path);

}  // namespace CoreAIModelStore
