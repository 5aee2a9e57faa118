/*
 * Drives ServerFlow against a real php binary. Each test starts a project's built-in server
 * through start(), waits on the returned QFuture<QUrl> with settles(), and then checks four
 * things: the serverRunning and previewURL flags, the runtime's process id and base URL, and what
 * the page serves over HTTP. The fixture gives every test its own free port in user defaults and a
 * TempDir of project folders. Its helpers turn a finished future into its error message and probe
 * whether a process id still exists. The last test checks the static pageURL builder on its own.
 */
#include "common/Platform.h"
#include "project/PHPRuntime.h"
#include "project/PHPRuntimeError.h"
#include "project/ProjectTestSupport.h"
#include "state/ServerFlow.h"
#include "StatePrinters.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using TestSupport::TempDir;

namespace {

class ServerFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The core application must exist before any Qt timer, signal spy or event-loop wait in
        // the tests.
        TestSupport::ensureCoreApplication();
        // A port of our own: test programs running beside this one would
        // otherwise race for 8961, and a php that loses exits at once.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
    }
    // Removes the chosen port so the setting does not outlive the test in user defaults.
    void TearDown() override { Platform::userDefaults()->remove(QStringLiteral("preferredServerPort")); }

    // A project whose home page prints `text`, served through `router`.
    AppProject site(const QString& name, const QByteArray& text, const QByteArray& router = "<?php return false;")
    {
        // The PHP source is built by joining strings, so `text` must hold no single quote.
        dir.write(name + "/index.php", "<?php echo '" + text + "';");
        // The default router returns false, which makes PHP's built-in server serve the requested
        // file as it is.
        dir.write(name + "/router.php", router);
        return projectAt(dir.file(name));
    }
    // A php that exits at once: the server never starts.
    QString failingPhp()
    {
        // A shell script that exits with status 1; owner read, write and execute let it be run in
        // php's place.
        const QString path = dir.write(QStringLiteral("bin/php"), "#!/bin/sh\nexit 1\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Spins the event loop for up to 60 seconds until the future finishes; false means it never
    // did, and the tests treat that as fatal.
    static bool settles(const QFuture<QUrl>& future)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
    }

    // Returns the message of the VarnelithError that waitForFinished rethrows from a failed
    // future, or an empty string when nothing was thrown; other exception types propagate.
    static QString failureOf(QFuture<QUrl> future)
    {
        try {
            future.waitForFinished();
        } catch (const VarnelithError& error) {
            return error.message();
        }
        return {};
    }

    // kill with signal 0 sends nothing and only checks that the process exists; only ESRCH counts
    // as gone, so a permission error still counts as present.
    static bool processGone(long pid) { return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }

    TempDir dir;
};

}  // namespace

TEST_F(ServerFlowTest, StartRunsTheServerAndStopClearsBothFlags)
{
    ServerFlow flow;
    // Counts serverRunningChanged emissions, which proves the repeated start emits nothing.
    QSignalSpy running(&flow, &ServerFlow::serverRunningChanged);
    const AppProject shop = site("Shop", "shop home");
    const QFuture<QUrl> started = flow.start(TestSupport::phpPath(), shop);
    ASSERT_TRUE(settles(started));
    ASSERT_EQ(failureOf(started), "");
    // The port is read from the runtime, so the expected URL follows whichever port it used.
    const int port = flow.runtime().port();
    const QUrl expected(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(started.result(), expected);
    EXPECT_TRUE(flow.serverRunning());
    EXPECT_EQ(flow.previewURL(), expected);
    // Pins the exact text, with no trailing slash after the port.
    EXPECT_EQ(flow.previewURL()->toString(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(TestSupport::httpGet(port, "/").body, "shop home");

    // The same project again: the running server is kept.
    const long pid = flow.runtime().processId();
    const QFuture<QUrl> again = flow.start(TestSupport::phpPath(), shop);
    ASSERT_TRUE(settles(again));
    EXPECT_EQ(again.result(), expected);
    EXPECT_EQ(flow.runtime().processId(), pid);
    // One emission in all: the first start turned the flag on and the repeated start left it as it
    // was.
    EXPECT_EQ(running.count(), 1);

    flow.stop();
    EXPECT_FALSE(flow.serverRunning());
    EXPECT_EQ(flow.previewURL(), std::nullopt);
    // stop() must have ended the php process by the time it returns, since this is checked without
    // waiting.
    EXPECT_TRUE(processGone(pid));
    // Stopping with nothing running still leaves both cleared.
    flow.setServerRunning(true);
    flow.setPreviewURL(expected);
    flow.stop();
    EXPECT_FALSE(flow.serverRunning());
    EXPECT_EQ(flow.previewURL(), std::nullopt);
}

// Starting a different project stops the running server first; when the new php then fails, the
// flags must not keep describing the stopped server.
TEST_F(ServerFlowTest, AFailedStartForAnotherProjectClearsTheFlagsOfTheServerItStopped)
{
    ServerFlow flow;
    const QFuture<QUrl> first = flow.start(TestSupport::phpPath(), site("Shop", "shop home"));
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(flow.serverRunning());
    const long firstPid = flow.runtime().processId();

    // failingPhp() exits at once, so the runtime reports serverDidNotStart.
    const QFuture<QUrl> second = flow.start(failingPhp(), site("Broken", "never"));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(failureOf(second), PHPRuntimeError::serverDidNotStart().message());
    EXPECT_TRUE(processGone(firstPid));
    // An empty base URL shows that the runtime holds no server, not only that the flags are
    // cleared.
    EXPECT_FALSE(flow.runtime().baseURL());
    EXPECT_FALSE(flow.serverRunning());
    EXPECT_EQ(flow.previewURL(), std::nullopt);
}

// Two starts are issued back to back without waiting: the first is overtaken, ends with
// serverDidNotStart, and must not overwrite the flags the second one set.
TEST_F(ServerFlowTest, AStartOvertakenByAnotherProjectsStartLeavesTheFlagsOnTheServerThatRuns)
{
    ServerFlow flow;
    const QFuture<QUrl> overtaken = flow.start(TestSupport::phpPath(), site("Shop", "shop home"));
    const QFuture<QUrl> current = flow.start(TestSupport::phpPath(), site("Blog", "blog home"));
    ASSERT_TRUE(settles(current));
    // Both futures are awaited before the flags are checked, so a late settling of the overtaken
    // start would be caught.
    ASSERT_TRUE(settles(overtaken));
    ASSERT_EQ(failureOf(current), "");
    EXPECT_EQ(failureOf(overtaken), PHPRuntimeError::serverDidNotStart().message());
    EXPECT_TRUE(flow.serverRunning());
    EXPECT_EQ(flow.previewURL(), current.result());
    EXPECT_EQ(flow.runtime().baseURL(), current.result());
    // The served body shows that Blog's server, not Shop's, is the one on the port.
    EXPECT_EQ(TestSupport::httpGet(flow.runtime().port(), "/").body, "blog home");
    flow.stop();
}

TEST_F(ServerFlowTest, CancellingTheStartReachesTheRuntimeAndChangesNoFlag)
{
    ServerFlow flow;
    // A server that never answers keeps the runtime probing until it gives up
    // and kills it, unless the cancel reaches it first: then the server stays.
    QFuture<QUrl> started = flow.start(TestSupport::phpPath(), site("Broken", "never", "<?php sleep(600);"));
    // The process id is already there when start() returns, before the server answers.
    const long pid = flow.runtime().processId();
    started.cancel();
    (void)QTest::qWaitFor([&] { return !flow.runtime().baseURL(); }, 8000);
    EXPECT_TRUE(started.isCanceled());
    // A base URL that is still set and a process that is still alive show the cancel stopped the
    // probing without tearing down the server.
    EXPECT_TRUE(flow.runtime().baseURL().has_value());
    EXPECT_FALSE(processGone(pid));
    EXPECT_FALSE(flow.serverRunning());
    EXPECT_EQ(flow.previewURL(), std::nullopt);
    // Only an explicit stop() ends the server that survived the cancel.
    flow.stop();
    EXPECT_TRUE(processGone(pid));
}

TEST_F(ServerFlowTest, AStartWhoseFlowIsGoneEndsCancelledWithoutTouchingIt)
{
    auto flow = std::make_unique<ServerFlow>();
    const QFuture<QUrl> started = flow->start(TestSupport::phpPath(), site("Shop", "shop home"));
    const long pid = flow->runtime().processId();
    // Destroys the flow while the start is pending; the future must still settle, cancelled and
    // with no result, and the php process must be ended.
    flow.reset();
    ASSERT_TRUE(settles(started));
    EXPECT_TRUE(started.isCanceled());
    EXPECT_EQ(started.resultCount(), 0);
    EXPECT_TRUE(processGone(pid));
}

// pageURL maps a slug onto the server's origin: "index" gives the base itself, any other slug
// replaces the base's path with "/slug", and a missing or invalid base gives nullopt.
TEST_F(ServerFlowTest, PageURLs)
{
    struct Case {
        const char* name;
        QString slug;
        std::optional<QUrl> base;
        std::optional<QUrl> expected;
    };
    const QUrl base("http://127.0.0.1:8961");
    const Case cases[]{
        {"home page", "index", base, base},
        {"another page", "about", base, QUrl("http://127.0.0.1:8961/about")},
        {"a base with a path", "about", QUrl("http://127.0.0.1:8961/old/page"), QUrl("http://127.0.0.1:8961/about")},
        {"no server", "about", std::nullopt, std::nullopt},
        {"no server, home page", "index", std::nullopt, std::nullopt},
        {"a base that is no URL", "about", QUrl("http://[::1"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerFlow::pageURL(c.slug, c.base), c.expected);
    }
    // The string check pins the path to "/about" with no trailing slash.
    EXPECT_EQ(ServerFlow::pageURL("about", base)->toString(), "http://127.0.0.1:8961/about");
}
