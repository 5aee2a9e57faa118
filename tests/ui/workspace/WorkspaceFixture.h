#pragma once

#include "state/EditorStateFixture.h"
#include "ui/common/GuiTest.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/WorkspaceController.h"
#include "ui/workspace/WorkspaceView.h"

#include <QAbstractButton>
#include <QSettings>
#include <QTest>

// A real application state over a private Documents folder (projects made by
// the project store), private user defaults and a private data home, where
// the system model's folder is made and removed.
class WorkspaceTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_workspace");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        Platform::userDefaults()->remove(QStringLiteral("showChatAssistant"));
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dataDirs.path()));
        EditorStateTest::SetUp();
    }

    void TearDown() override
    {
        views.clear();
        EditorStateTest::TearDown();
        restore("XDG_DATA_HOME", m_savedDataHome);
        restore("XDG_DATA_DIRS", m_savedDataDirs);
        Platform::userDefaults()->remove(QStringLiteral("showChatAssistant"));
    }

    // Opens a project the way the start-up leaves it: listed in the sidebar,
    // active, its pages listed, "index" current.
    AppProject open(const QString& name)
    {
        const AppProject project = EditorStateTest::open(name);
        state->setProjects(ProjectManager::listProjects());
        return project;
    }

    // The system model is there when its folder holds config.json.
    void setSystemModel(bool present)
    {
        const QString folder = m_dataHome.file(QStringLiteral("Varnelith/SystemModel"));
        if (present)
            m_dataHome.write(QStringLiteral("Varnelith/SystemModel/config.json"), "{}\n");
        else
            QDir(folder).removeRecursively();
    }

    // A shown workspace window of the given size.
    WorkspaceView& showView(QSize size = {1280, 800})
    {
        views.push_back(std::make_unique<WorkspaceView>(*state));
        WorkspaceView& view = *views.back();
        view.resize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
        return view;
    }

    // Lets deferred deletions and layout passes run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Selects a tab the way the user does: a click on its segment.
    static void clickTab(WorkspaceView& view, RightTab tab)
    {
        QAbstractButton* button = view.tabButton(tab);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    std::vector<std::unique_ptr<WorkspaceView>> views;

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    TestSupport::TempDir m_settings;
    TestSupport::TempDir m_dataHome;
    TestSupport::TempDir m_dataDirs;
    QByteArray m_savedDataHome;
    QByteArray m_savedDataDirs;
};
