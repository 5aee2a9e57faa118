/*
 * Records the calls a test makes through ProjectOperations, so it can compare them as an ordered
 * list of strings.
 */
#pragma once

#include "ui/sidebar/ProjectOperations.h"

#include <QStringList>

// Stands in for the state's operations and writes down each call, in order,
// as "operation argument…".
struct OperationRecorder {
    QStringList calls;

    // Each lambda holds this, so the recorder must outlive the operations it is installed on;
    // names go in brackets so an empty or spaced name still shows.
    void install(ProjectOperations& ops)
    {
        ops.makeProjectCurrent = [this](const AppProject& p) {
            calls << QStringLiteral("makeProjectCurrent ") + p.name;
        };
        ops.renameProject = [this](const AppProject& p, const QString& name) {
            calls << QStringLiteral("renameProject %1 [%2]").arg(p.name, name);
        };
        ops.createProject = [this](const QString& name) { calls << QStringLiteral("createProject [%1]").arg(name); };
        ops.deleteProject = [this](const AppProject& p) { calls << QStringLiteral("deleteProject ") + p.name; };
        ops.deleteCurrentPage = [this] { calls << QStringLiteral("deleteCurrentPage"); };
    }
};
