#pragma once

#include "project/AppProject.h"
#include "project/ProjectError.h"

// The project store: every project-folder operation goes through it.
class ProjectManager {
public:
    using ProjectError = ::ProjectError;
};
