#include "ui/workspace/SystemModelWatch.h"

#include "ai/SystemModels.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// The folder itself when it exists (its config.json may come or go),
// otherwise the nearest folder above it that exists (the folder may be made).
QString watchedFolderFor(const QString& candidate)
{
    QString path = QDir::cleanPath(candidate);
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return {};
        path = parent;
    }
    return path;
}

QSet<QString> wantedFolders()
{
    QSet<QString> folders;
    for (const QString& candidate : SystemModels::systemModelSearchFolders())
        if (const QString folder = watchedFolderFor(candidate); !folder.isEmpty())
            folders.insert(folder);
    return folders;
}

}  // namespace

SystemModelWatch& SystemModelWatch::shared()
{
    static auto* watch = new SystemModelWatch;
    return *watch;
}

SystemModelWatch::SystemModelWatch()
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
    refresh();
}

void SystemModelWatch::refresh()
{
    watchFolders();
    const bool available = SystemModels::isSystemModelAvailable();
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged(available);
}

void SystemModelWatch::watchFolders()
{
    // Folders made between looking and watching would go unseen: look again
    // until what is watched is what exists (a few rounds at most, one per
    // level made meanwhile).
    for (int round = 0; round < 8; ++round) {
        const QSet<QString> wanted = wantedFolders();
        const QStringList watchedList = m_watcher.directories();
        const QSet<QString> watched(watchedList.begin(), watchedList.end());
        if (wanted == watched)
            return;
        const QSet<QString> gone = watched - wanted;
        const QSet<QString> added = wanted - watched;
        if (!gone.isEmpty())
            m_watcher.removePaths(gone.values());
        if (!added.isEmpty())
            m_watcher.addPaths(added.values());
    }
}

QString SystemModelWatch::unavailableText()
{
    const QStringList folders = SystemModels::systemModelSearchFolders();
    QString folder = folders.isEmpty() ? QString() : folders.first();
    const QString home = QDir::homePath();
    if (folder.startsWith(home + QLatin1Char('/')))
        folder = QStringLiteral("~") + folder.mid(home.size());
    return QStringLiteral("Needs a system model: add a model folder with its config.json at %1.").arg(folder);
}
