#pragma once

#include "project/AppProject.h"

#include <QString>
#include <functional>

class AppState;

// The application-state operations the sidebar and the workspace's dialogs
// start. The asynchronous ones are fire-and-forget: nothing keeps their
// futures. Held as functions so a window can be driven against a recorder.
struct ProjectOperations {
    std::function<void(const AppProject&)> makeProjectCurrent;
    std::function<void(const AppProject&, const QString&)> renameProject;
    std::function<void(const QString&)> createProject;
    std::function<void(const AppProject&)> deleteProject;
    std::function<void()> deleteCurrentPage;

    // The operations of `state`, which must outlive every caller.
    static ProjectOperations of(AppState& state);
};
