#include "state/AppState.h"

#include "project/ProjectManager.h"

QString AppState::welcomePageSource(const QString& page, const QString& projectName)
{
    // The project store's own texts, so a reset page is exactly what a new
    // project or a new page starts with.
    if (page == QLatin1String("index"))
        return ProjectManager::templateFiles(projectName).value(QStringLiteral("index.php"));
    return ProjectManager::emptyPageSource(page);
}
