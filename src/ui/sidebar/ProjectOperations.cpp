/*
 * Fills the function table with the application state's operations. Each lambda holds the state by
 * raw pointer and discards any result the state returns.
 */
#include "ui/sidebar/ProjectOperations.h"

#include "state/AppState.h"

ProjectOperations ProjectOperations::of(AppState& state)
{
    // Capturing a pointer rather than a copy ties every function to this one state's lifetime.
    AppState* s = &state;
    ProjectOperations ops;
    ops.makeProjectCurrent = [s](const AppProject& project) { (void)s->makeProjectCurrent(project); };
    ops.renameProject = [s](const AppProject& project, const QString& name) { (void)s->renameProject(project, name); };
    ops.createProject = [s](const QString& name) { (void)s->createProject(name); };
    ops.deleteProject = [s](const AppProject& project) { (void)s->deleteProject(project); };
    ops.deleteCurrentPage = [s] { s->deleteCurrentPage(); };
    return ops;
}
