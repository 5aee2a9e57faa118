#pragma once

#include "project/AppProject.h"

#include <QList>
#include <QString>
#include <optional>

class WorkspaceState;
struct ProjectOperations;

// What the sidebar's controls and its two sheets do, without widgets: the
// controls only set the workspace's view state; the sheets' submissions and
// a selection start the application state's operations.
class ProjectSidebarActions {
public:
    ProjectSidebarActions(WorkspaceState& workspace, const ProjectOperations& operations);

    // Decisions the rows and sheets draw from.
    static bool isActive(const AppProject& row, const std::optional<AppProject>& active);
    static QString rowSymbol(bool active);
    static QString renameToolTip(const QString& name);
    static QString deleteToolTip(const QString& name);
    // Blank: nothing left after removing white space and newlines at both ends.
    static bool isBlank(const QString& text);
    // Why `project` cannot take the name typed: another listed project has it
    // (after trimming, as the store does). Empty when nothing refuses it here;
    // the state still checks the rest.
    static QString renameRefusal(const AppProject& project, const QString& text, const QList<AppProject>& projects);

    // A row's select button: active, opened, then served, also when it is
    // already the active project.
    void selectProject(const AppProject& project) const;
    // A row's pencil: the rename sheet opens with the current name.
    void startRename(const AppProject& project) const;
    // A row's trash: only asks; the confirmation dialog deletes.
    void requestDelete(const AppProject& project) const;
    // "New project": the sheet opens with an empty field.
    void startNewProject() const;

    // The rename sheet's "Rename" and Return: nothing while the name is
    // refused (the sheet says why); otherwise the text goes as typed (the
    // state trims and refuses the rest).
    void commitRename(const AppProject& project) const;
    void cancelRename() const;
    // The new-project sheet's "Create" and Return: nothing while blank.
    void submitNewProject() const;
    void cancelNewProject() const;

private:
    WorkspaceState* m_workspace;
    const ProjectOperations* m_operations;
};
