#include "ai/CoreAIModelStore.h"

#include "common/Platform.h"
#include "common/RegularFile.h"
#include "common/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// A manifest is a small description; anything larger is not one, and reading
// it whole would only cost memory.
constexpr qint64 kManifestLimit = 4 * 1024 * 1024;

// Extension as the file browser sees it: after the last dot, never for a name
// that only starts with one.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString nameWithoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool hasBundleExtension(const QString& name)
{
    const QString extension = extensionOf(name).toLower();
    return extension == QLatin1String("aimodel") || extension == QLatin1String("aimodelc");
}

void scan(const QString& folder, QStringList& found)
{
    // Sorted by name so that the order is the same on every file system.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (hasBundleExtension(name)) {
            found << entry.filePath();
            continue;
        }
        // Links are never followed while scanning, so a loop cannot form.
        if (entry.isDir() && !entry.isSymLink())
            scan(entry.filePath(), found);
    }
}

}  // namespace

size_t qHash(const CoreAIModelDescriptor& descriptor, size_t seed) noexcept
{
    return qHashMulti(seed, descriptor.url, descriptor.name);
}

bool AIModelAsset::isValid(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isDir())
        return false;
    // A regular file of the bundle's own: a link could point anywhere, and a FIFO would block.
    const QString manifest = path + QStringLiteral("/Manifest.json");
    if (QFileInfo(manifest).size() > kManifestLimit)
        return false;
    const auto contents = RegularFile::read(manifest, RegularFile::Links::refuse);
    if (contents.status != RegularFile::Status::read)
        return false;
    const QByteArray& bytes = contents.bytes;
    const auto value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return value.is_object();
}

QString CoreAIModelStore::standardizedPath(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QString CoreAIModelStore::modelsFolder()
{
    const QString folder = Platform::applicationSupportDirectory() + QStringLiteral("/Varnelith/Models");
    QDir().mkpath(folder);  // a folder that cannot be made simply holds nothing
    return folder;
}

QStringList CoreAIModelStore::modelFiles(const std::optional<QString>& folder)
{
    QStringList found;
    if (folder && !folder->isEmpty())
        scan(*folder, found);
    return found;
}

QList<CoreAIModelDescriptor> CoreAIModelStore::discoverModels(const std::optional<QString>& extra)
{
    QStringList candidates = modelFiles(modelsFolder());
    const QString resources = Platform::resourcesDirectory();
    if (!resources.isEmpty())
        candidates << modelFiles(resources);
    if (extra && !extra->isEmpty())
        candidates << *extra;

    QList<CoreAIModelDescriptor> models;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        const QString path = standardizedPath(candidate);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const QUrl url = QUrl::fromLocalFile(path);
        if (AIModelAsset::isValid(url))
            models.append({url, nameWithoutExtension(QFileInfo(path).fileName())});
    }
    std::stable_sort(models.begin(), models.end(), [](const auto& a, const auto& b) {
        return Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return models;
}
