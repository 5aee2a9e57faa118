#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "services/AboutWindowController.h"
#include "services/CrashReporter.h"

namespace {

class MyAppTest : public ShellTest {};

}  // namespace

TEST_F(MyAppTest, LaunchOpensTheFirstWindowThenStartsTheDelegate)
{
    ASSERT_FALSE(CrashReporter::isInstalled());
    app->launch();
    ASSERT_EQ(app->mainWindows().size(), 1);
    MainWindow* window = app->mainWindows().first();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnelith"));
    EXPECT_EQ(&window->contentView()->appState(), state.get());
    // Launching has finished once the event loop runs: then the delegate starts up.
    EXPECT_FALSE(CrashReporter::isInstalled());
    ASSERT_TRUE(QTest::qWaitFor([] { return CrashReporter::isInstalled(); }, 5000));
}

TEST_F(MyAppTest, ClosingTheLastMainWindowQuits)
{
    makeProject(QStringLiteral("Blog"));
    MainWindow* first = app->openMainWindow();
    MainWindow* second = app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    // The About window staying open keeps nothing alive.
    AboutWindowController::shared().showWindow();

    QPointer<MainWindow> gone = first;
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(state->server().serverRunning());

    gone = second;
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(state->server().serverRunning());
}

TEST_F(MyAppTest, QuitWritesTheEditorsPendingSave)
{
    const AppProject project = open(QStringLiteral("Bakery"));
    state->convertCurrentPageForEditing();
    const nlohmann::json edited = surfaceWith(nlohmann::json::array({text("news", "Open on Sundays")}));
    state->editorSurfaceDidChange(edited);
    ASSERT_TRUE(state->editor().hasScheduledSave());

    app->quit();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
}
