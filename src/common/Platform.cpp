/*
 * Linux locations for settings, documents, data folders and bundled resources. A resource lookup
 * tries, in order, an override held under a mutex, the VARNELITH_RESOURCES variable, and then two
 * folders relative to the executable. resourcePath builds on that search and also checks that the
 * file exists.
 */
#include "common/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>
#include <optional>

namespace Platform {

namespace {
// Guards resourcesOverride, which setResourcesDirectoryOverride may change while other threads
// read it.
std::mutex overrideLock;
std::optional<QString> resourcesOverride;
}  // namespace

std::unique_ptr<QSettings> userDefaults()
{
    // Organization and application are both "Varnelith", so every caller shares one settings
    // store.
    return std::make_unique<QSettings>(QStringLiteral("Varnelith"), QStringLiteral("Varnelith"));
}

QString documentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QStringList dataDirectories()
{
    QString value = qEnvironmentVariable("XDG_DATA_DIRS");
    if (value.isEmpty())
        value = QStringLiteral("/usr/local/share:/usr/share");
    QStringList directories;
    // Example: "/opt/share::rel:/usr/share/" gives "/opt/share" and "/usr/share": the empty entry
    // is skipped, "rel" is relative and dropped, and cleanPath removes the trailing slash.
    for (const QString& entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            directories << QDir::cleanPath(entry);
    }
    return directories;
}

QString executableDirectory()
{
    // /proc works without a QCoreApplication, which headless callers may lack.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // symLinkTarget resolves the /proc link to the executable file itself, and absolutePath gives
    // that file's folder.
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}

QString resourcesDirectory()
{
    {
        std::lock_guard guard(overrideLock);
        // The lock is released at the end of this block, so the environment and folder checks
        // below run without it.
        if (resourcesOverride)
            return *resourcesOverride;
    }
    const QByteArray env = qgetenv("VARNELITH_RESOURCES");
    // A non-empty variable is returned as it stands, without the existence check the candidates
    // below get.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString exeDir = executableDirectory();
    for (const QString& candidate :
         {exeDir + QStringLiteral("/resources"), exeDir + QStringLiteral("/../share/varnelith")}) {
        // Candidates are tried in order and the first existing folder wins, cleaned so that
        // ".../bin/../share/varnelith" becomes ".../share/varnelith".
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString resourcePath(const QString& relativePath)
{
    const QString dir = resourcesDirectory();
    if (dir.isEmpty())
        return {};
    const QString path = dir + QLatin1Char('/') + relativePath;
    // An empty result means either that no resources folder was found or that the file is missing;
    // a caller cannot tell which.
    return QFileInfo::exists(path) ? path : QString();
}

void setResourcesDirectoryOverride(const QString& path)
{
    std::lock_guard guard(overrideLock);
    // Clearing the override lets later lookups fall back to the environment variable and the
    // executable's folders.
    if (path.isEmpty())
        resourcesOverride.reset();
    else
        resourcesOverride = path;
}

}  // namespace Platform
