#include "project/ProviderChoice.h"

#include "common/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace ProviderChoice {

std::optional<QString> localModelDirectory()
{
    const QString folder = QStringLiteral("varnelithcore-mlx");
    QStringList candidates;
    // A resources folder that is named but missing is no resources folder: no
    // candidate is formed from it, not even the exports folder beside it.
    const QString resources = Platform::resourcesDirectory();
    if (!resources.isEmpty() && QFileInfo(resources).isDir()) {
        // The first two name one place here (a resource in "Model", and the
        // folder joined by path); both are kept so the order stays as documented.
        candidates << resources + QStringLiteral("/Model/") + folder
                   << resources + QStringLiteral("/Model/") + folder
                   << resources + QLatin1Char('/') + folder
                   << QFileInfo(resources).absolutePath() + QStringLiteral("/VarnelithCore/exports/") + folder;
    }
    candidates << Platform::applicationSupportDirectory() + QStringLiteral("/Varnelith/Models/") + folder;
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate + QStringLiteral("/config.json")))
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

AIProviderOption effectiveProvider(std::optional<AIProviderOption> stored)
{
    if (!stored)
        return AIProviderOption::foundation;
    if (*stored == AIProviderOption::varnelithCore && !localModelDirectory())
        return AIProviderOption::foundation;
    return *stored;
}

}  // namespace ProviderChoice
