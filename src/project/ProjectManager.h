#pragma once

#include "project/AppProject.h"
#include "project/ProjectError.h"

// The project store: every project-folder operation goes through it.
class ProjectManager {
public:
    using ProjectError = ::ProjectError;

    // Site runtime files (ProjectManagerRefresh.cpp): the current router and
    // support-library texts, and their refresh; failures are ignored.
    static QString routerText();
    static QString supportLibraryText();
    static void refreshRouter(const AppProject& project);
    static void refreshProjectTemplates(const AppProject& project);
    static void upgradeLegacyHelpers(const AppProject& project);
};
