#include "ai/SystemModels.h"

#include "common/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace SystemModels {

namespace {

QString findFolder(const QString& name)
{
    // The data home's folder is spelled like the application; system-wide
    // installs use the lower-case package name.
    QStringList candidates;
    const QString home = Platform::applicationSupportDirectory();
    if (!home.isEmpty())
        candidates << home + QStringLiteral("/Varnelith/") + name;
    for (const QString& dir : Platform::dataDirectories())
        candidates << dir + QStringLiteral("/varnelith/") + name;
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate + QStringLiteral("/config.json")).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

}  // namespace

QString describe(UnavailableReason reason)
{
    switch (reason) {
    case UnavailableReason::modelNotReady:
        break;
    }
    return QStringLiteral("model not ready — add a system model folder at ~/.local/share/Varnelith/SystemModel");
}

QString systemModelFolder() { return findFolder(QStringLiteral("SystemModel")); }
QString largeModelFolder() { return findFolder(QStringLiteral("LargeModel")); }

std::optional<UnavailableReason> systemModelUnavailableReason()
{
    if (systemModelFolder().isEmpty())
        return UnavailableReason::modelNotReady;
    return std::nullopt;
}

bool isSystemModelAvailable() { return !systemModelUnavailableReason(); }
bool isLargeModelAvailable() { return !largeModelFolder().isEmpty(); }

std::unique_ptr<SystemModelSession> makeSession(const QString& folder, const QString& instructions)
{
    Q_UNUSED(instructions);
    // Running the model folders is not wired in yet: a present folder fails
    // with this text instead of pretending to answer.
    throw LanguageModelError::generationFailed(
        QStringLiteral("The model in “%1” cannot be run by this version of Varnelith.").arg(folder));
}

}  // namespace SystemModels
