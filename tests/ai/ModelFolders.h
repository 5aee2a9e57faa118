#pragma once

#include "common/Platform.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Points resources and Application Support at fresh folders for one test, so
// the model folder lookup sees only what the test puts there.
class ModelFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources = root.file("app/resources");
        QDir().mkpath(resources);
        Platform::setResourcesDirectoryOverride(resources);
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.file("data")));
        support = Platform::applicationSupportDirectory() + QStringLiteral("/Varnelith/Models/varnelithcore-mlx");
    }
    void TearDown() override
    {
        Platform::setResourcesDirectoryOverride({});
        qunsetenv("XDG_DATA_HOME");
    }
    QString holdConfig(const QString& folder) { return root.write(folder + "/config.json", "{}"); }

    TestSupport::TempDir root;
    QString resources;
    QString support;
};
