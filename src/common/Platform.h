#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

// The Linux places that stand in for the desktop platform's own: user
// defaults, the Documents folder, Application Support and the bundled resources.
namespace Platform {

// Application-wide settings ("user defaults").
std::unique_ptr<QSettings> userDefaults();

// The user's Documents folder.
QString documentsDirectory();
// The per-user data folder (XDG data home, e.g. ~/.local/share).
QString applicationSupportDirectory();
// The system-wide data folders, in order of preference: XDG_DATA_DIRS, or
// /usr/local/share and /usr/share when it is unset or empty. Relative entries
// are ignored, as the XDG rules ask.
QStringList dataDirectories();

// The folder of the running executable.
QString executableDirectory();

// The bundled resources: an override (tests, or VARNELITH_RESOURCES), else
// `resources/` beside the executable, else `../share/varnelith`. Empty when
// none exists.
QString resourcesDirectory();
// Path of one resource inside it, or empty when the folder or file is missing.
QString resourcePath(const QString& relativePath);
// Tests point this at a folder of their own (or a missing one); empty clears.
void setResourcesDirectoryOverride(const QString& path);

}  // namespace Platform
