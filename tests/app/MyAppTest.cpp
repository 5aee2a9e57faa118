/*
 * Drives the in-process application through launch and quit. The tests cover the first window and
 * the delegate's delayed start-up, quitting only when the last main window closes, the launch
 * animation held back while the PHP check runs, and a quit that writes an editor save still
 * pending. Each test uses the fixture's app, state and quit counter. The animation test rebuilds
 * app and state around a php wrapper that it controls.
 */
#include "ShellFixture.h"

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "services/AboutWindowController.h"
#include "services/CrashReporter.h"
#include "support/FakeAnimationClock.h"
#include "ui/launch/QuorvexLaunchAnimationWindowController.h"

#include <QFile>

namespace {

class MyAppTest : public ShellTest {};

}  // namespace

TEST_F(MyAppTest, LaunchOpensTheFirstWindowThenStartsTheDelegate)
{
    // An installed crash reporter is the sign that the delegate has started, so it must not be
    // installed before launch.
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
    // The QPointer becomes null once the closed window object is deleted. Closing the first of two
    // windows must neither quit nor stop the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(state->server().serverRunning());

    gone = second;
    second->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    // Closing the second window quits exactly once, and the server stops with it.
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(state->server().serverRunning());
}

// The launch animation never covers "Checking for PHP…": it plays once the
// check has ended and the window shows what comes after it.
TEST_F(MyAppTest, TheLaunchAnimationWaitsUntilThePHPCheckHasEnded)
{
    makeProject(QStringLiteral("Blog"));
    // A php that answers only once the test lets it.
    app.reset();
    executables = std::make_unique<TestSupport::TempDir>();
    const QString released = executables->file(QStringLiteral("released"));
    // The wrapper loops until the released file exists, then execs the real php with the same
    // arguments. This keeps the PHP check pending for as long as the test wants.
    const QString php = executables->write(
        QStringLiteral("php"), QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexec '%2' \"$@\"\n")
                                   .arg(released, TestSupport::phpPath())
                                   .toUtf8());
    // The script must be executable by its owner to run as php.
    QFile::setPermissions(php, QFile::permissions(php) | QFileDevice::ExeOwner);
    state = std::make_unique<AppState>(executables->path());
    app = std::make_unique<MyApp>(*state);
    app->setQuitHandler([this] { ++quits; });

    FakeAnimationClock clock;
    AppDelegate::didShowLaunchAnimation = false;
    const auto panel = [] { return QuorvexLaunchAnimationWindowController::shared().panel(); };
    app->launch();
    ASSERT_EQ(app->mainWindows().size(), 1);
    MainWindow* window = app->mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([] { return CrashReporter::isInstalled(); }, 5000));
    // Far beyond the wait for the first window: the check still runs, and
    // nothing is drawn over it.
    for (int step = 0; step < 200; ++step) {
        clock.advance(50);
        ASSERT_EQ(window->contentView()->face(), ContentFace::checkingPHP);
        ASSERT_EQ(panel(), nullptr) << "shown over the check after " << (step + 1) * 50 << " ms";
    }
    EXPECT_FALSE(AppDelegate::didShowLaunchAnimation);

    // Creating the empty file lets the wrapper go on to the real php.
    QFile gate(released);
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->contentView()->face() == ContentFace::workspace; }, 60000));
    // The panel is up 200 ms after the workspace shows; 1300 ms after that it is gone again.
    clock.advance(200);
    EXPECT_NE(panel(), nullptr);
    EXPECT_TRUE(AppDelegate::didShowLaunchAnimation);
    clock.advance(1300);
    EXPECT_EQ(panel(), nullptr);
    // The flag is static, so it is reset for the tests that follow.
    AppDelegate::didShowLaunchAnimation = false;
}

TEST_F(MyAppTest, QuitWritesTheEditorsPendingSave)
{
    const AppProject project = open(QStringLiteral("Bakery"));
    state->convertCurrentPageForEditing();
    const nlohmann::json edited = surfaceWith(nlohmann::json::array({text("news", "Open on Sundays")}));
    state->editorSurfaceDidChange(edited);
    // When quit is called, the edit has only been scheduled, not yet written.
    ASSERT_TRUE(state->editor().hasScheduledSave());

    app->quit();
    EXPECT_EQ(quits, 1);
    // Quit counts once, and the page's surface on disk equals the edited one.
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
}
