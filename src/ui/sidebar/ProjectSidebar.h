#pragma once

#include "ui/sidebar/ProjectSidebarActions.h"

#include <QWidget>

class AppState;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The workspace's left column: the projects of the application state, the
// active one marked by its symbol and colour, each with rename and delete,
// and "New project" below. It keeps no selection and owns no project data;
// it is rebuilt whenever the list or the active project changes.
class ProjectSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 8;

    ProjectSidebar(WorkspaceState& workspace, const ProjectOperations& operations, QWidget* parent = nullptr);

    const ProjectSidebarActions& actions() const { return m_actions; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* newProjectButton() const { return m_newProject; }
    // The row of the project named `name`, or null (rows carry the name in
    // their `projectName` property; their buttons are named selectButton,
    // renameButton and deleteButton).
    QWidget* row(const QString& name) const;


protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* makeRow(const AppProject& project, bool active);

    AppState* m_state;
    ProjectSidebarActions m_actions;
    QLabel* m_count = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPushButton* m_newProject = nullptr;
};
