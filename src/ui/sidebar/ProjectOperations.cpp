#include "ui/sidebar/ProjectOperations.h"

#include "state/AppState.h"

ProjectOperations ProjectOperations::of(AppState& state)
{
    AppState* s = &state;
    ProjectOperations ops;
    ops.setActiveProject = [s](const AppProject& project) { s->setActiveProject(project); };
    ops.openProject = [s](const AppProject& project) { s->openProject(project); };
    ops.startServer = [s] { (void)s->startServer(); };
    ops.renameProject = [s](const AppProject& project, const QString& name) { (void)s->renameProject(project, name); };
    ops.createProject = [s](const QString& name) { (void)s->createProject(name); };
    ops.deleteProject = [s](const AppProject& project) { (void)s->deleteProject(project); };
    ops.deleteCurrentPage = [s] { s->deleteCurrentPage(); };
    return ops;
}
