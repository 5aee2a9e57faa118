/*
 * Decides and acts for the sidebar without widgets. The static helpers work out a row's look and
 * the rename refusal. The start methods only set the workspace's view state that opens a sheet or
 * the delete confirmation. The commit and submit methods close their sheet in that state and then
 * start the matching operation. The workspace and the operations are held by pointer and must
 * outlive this object.
 */
#include "ui/sidebar/ProjectSidebarActions.h"

#include "project/ProjectError.h"
#include "state/AppState.h"
#include "ui/common/WorkspaceState.h"
#include "ui/sidebar/ProjectOperations.h"

ProjectSidebarActions::ProjectSidebarActions(WorkspaceState& workspace, const ProjectOperations& operations)
    : m_workspace(&workspace), m_operations(&operations)
{
}

bool ProjectSidebarActions::isActive(const AppProject& row, const std::optional<AppProject>& active)
{
    // Names, not whole values: a reopened project is the same row.
    return active && active->name == row.name;
}

QString ProjectSidebarActions::rowSymbol(bool active)
{
    return active ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("folder");
}

QString ProjectSidebarActions::renameToolTip(const QString& name) { return QStringLiteral("Rename ") + name; }

QString ProjectSidebarActions::deleteToolTip(const QString& name) { return QStringLiteral("Delete ") + name; }

bool ProjectSidebarActions::isBlank(const QString& text) { return text.trimmed().isEmpty(); }

QString ProjectSidebarActions::renameRefusal(const AppProject& project, const QString& text,
                                             const QList<AppProject>& projects)
{
    const QString name = text.trimmed();
    // An empty trimmed name or the unchanged name is not refused here; for example, renaming
    // "Blog" to " Blog " gives no refusal.
    if (name.isEmpty() || name == project.name)
        return {};
    for (const AppProject& other : projects)
        if (other.name == name)
            return ProjectError::alreadyExists(name).message();
    return {};
}

void ProjectSidebarActions::selectProject(const AppProject& project) const
{
    m_operations->makeProjectCurrent(project);
}

void ProjectSidebarActions::startRename(const AppProject& project) const
{
    // The text is set before the project, so it is in place once the project to rename is set.
    m_workspace->setRenameText(project.name);
    m_workspace->setProjectToRename(project);
}

void ProjectSidebarActions::requestDelete(const AppProject& project) const { m_workspace->setProjectToDelete(project); }

void ProjectSidebarActions::startNewProject() const
{
    // Cleared first so the sheet always opens empty, even after an earlier cancel.
    m_workspace->setNewProjectName(QString());
    m_workspace->setIsCreatingProject(true);
}

void ProjectSidebarActions::commitRename(const AppProject& project) const
{
    // Copies first: closing the sheet may destroy what holds them.
    const AppProject target = project;
    const QString name = m_workspace->renameText();
    // The refusal is checked against the current list, and a blank name passes this check.
    if (!renameRefusal(target, name, m_workspace->state().projects()).isEmpty())
        return;
    // The sheet closes before the operation starts.
    m_workspace->setProjectToRename(std::nullopt);
    m_operations->renameProject(target, name);
}

void ProjectSidebarActions::cancelRename() const { m_workspace->setProjectToRename(std::nullopt); }

void ProjectSidebarActions::submitNewProject() const
{
    if (isBlank(m_workspace->newProjectName()))
        return;
    m_workspace->setIsCreatingProject(false);
    // Read before the field is cleared, so the text goes to createProject exactly as typed.
    const QString name = m_workspace->newProjectName();
    m_workspace->setNewProjectName(QString());
    m_operations->createProject(name);
}

// Cancelling keeps newProjectName; startNewProject clears it the next time.
void ProjectSidebarActions::cancelNewProject() const { m_workspace->setIsCreatingProject(false); }
