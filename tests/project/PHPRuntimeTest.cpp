/*
 * Tests PHPRuntime in three areas: finding a php binary and its version, choosing a server port
 * from the user's preference, and starting and stopping a php server process for a project folder.
 * Every fixture points QSettings at a private temporary folder, so defaults such as customPHPPath
 * and preferredServerPort are separate for each test. PHPServer also prefers a free port of its
 * own. start returns a QFuture<QUrl>. Tests wait on it with await, read any thrown error through
 * failureOf, and then check the child process with processGone and with real HTTP requests on the
 * chosen port.
 */
#include "common/ChildProcess.h"
#include "project/PHPRuntime.h"
#include "project/PHPRuntimeError.h"
#include "project/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::TempDir;

namespace {

// Runs a local event loop until the future finishes or timeoutMs passes. A timeout returns
// silently, so callers follow it with isFinished or failureOf.
template <class T>
void await(const QFuture<T>& future, int timeoutMs = 30000)
{
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The watcher is connected before it is given the future, and the check below catches a future
    // that finished in between, so the loop never waits for a signal that already fired.
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

// The exception a finished future carries, as its message; empty for a result.
template <class T>
QString failureOf(QFuture<T> future)
{
    try {
        // waitForFinished rethrows the exception stored in the future. Only VarnelithError is
        // turned into a message; any other exception propagates and fails the test.
        future.waitForFinished();
    } catch (const VarnelithError& e) {
        return e.message();
    }
    return {};
}

QString makeExecutable(const TempDir& dir, const QString& relative, const QByteArray& script)
{
    const QString path = dir.write(relative, script);
    // Adding the owner execute bits lets the shell script be run as a php candidate.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return path;
}

// Gone, or a zombie waiting for a reaper that is not ours.
bool processGone(long pid)
{
    // An empty read means there is no /proc entry for pid, so the process has been reaped.
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    // The process name in parentheses may itself contain ')', so the last one is used. The state
    // letter follows it after one space; for example "42 (php) Z 1 ..." gives "Z".
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// Settings of our own per test, so parallel tests never see each other's ports or paths.
class PHPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::ensureCoreApplication();
        // Both formats are redirected because Platform::userDefaults may use either. This must
        // happen before any settings are read.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    }
    // The search-path override is static state, so it is reset here or later tests would keep
    // searching a deleted folder.
    void TearDown() override { PHPRuntime::setSearchPathOverride(std::nullopt); }
    void setDefault(const QString& key, const QVariant& value) { Platform::userDefaults()->setValue(key, value); }

    TempDir m_settings;
};

using PHPDetection = PHPTest;

// Only one path is chosen, in this order: php beside the executable, then the custom path, then
// the searched folder. detectPHP reports a version only if that chosen candidate answers; it never
// falls back to a later candidate that works.
TEST_F(PHPDetection, CandidatesAndVersionProbe)
{
    const QString realPHP = TestSupport::phpPath();
    const QString realVersion = QString::fromUtf8(
        TestSupport::run(realPHP, {QStringLiteral("-r"), QStringLiteral("echo PHP_VERSION;")}).out);
    enum Where { noPath, besidePath, customPath, pathOnPath };
    struct Case {
        const char* name;
        QByteArray besideScript;  // empty: no php beside the executable
        enum { none, realPHP, nonExecutableFile, folder } custom;
        // php on the search path always answers 8.2.7, which tells it apart from the real php and
        // from the beside scripts.
        bool phpOnPath;           // a php answering 8.2.7 in the searched folder
        std::optional<QString> expectedVersion;
        Where expectedPath;
    };
    const Case cases[] = {
        {"beside exits 1 hides a working custom php", "#!/bin/sh\nexit 1\n", Case::realPHP, true, std::nullopt, besidePath},
        {"beside prints only blanks", "#!/bin/sh\nprintf ' \\n\\t\\n'\n", Case::none, true, std::nullopt, besidePath},
        {"beside prints a version line", "#!/bin/sh\nprintf '8.3.6\\n'\n", Case::none, false, QStringLiteral("8.3.6"), besidePath},
        {"beside probe gets no stdin", "#!/bin/sh\ncat\nprintf '8.1.0'\n", Case::none, false, QStringLiteral("8.1.0"), besidePath},
        {"custom php when nothing beside", "", Case::realPHP, true, realVersion, customPath},
        {"custom file not executable, no php on the PATH", "", Case::nonExecutableFile, false, std::nullopt, noPath},
        {"custom file not executable falls to the PATH", "", Case::nonExecutableFile, true, QStringLiteral("8.2.7"), pathOnPath},
        {"custom folder passes the test but does not run", "", Case::folder, true, std::nullopt, customPath},
        {"php on the PATH when nothing beside and no custom", "", Case::none, true, QStringLiteral("8.2.7"), pathOnPath},
        {"no candidate at all", "", Case::none, false, std::nullopt, noPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir exeDir;
        TempDir other;
        TempDir searched;
        // The settings folder is shared by all cases of this test, so the custom path from the
        // previous case is removed.
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
        QString beside;
        if (!c.besideScript.isEmpty())
            beside = makeExecutable(exeDir, QStringLiteral("php"), c.besideScript);
        QString custom;
        if (c.custom == Case::realPHP)
            custom = realPHP;
        else if (c.custom == Case::nonExecutableFile)
            custom = other.write(QStringLiteral("php"), "#!/bin/sh\necho 8\n");
        else if (c.custom == Case::folder)
            custom = other.path();
        if (!custom.isEmpty())
            setDefault(QStringLiteral("customPHPPath"), custom);
        QString pathPHP;
        if (c.phpOnPath)
            pathPHP = makeExecutable(searched, QStringLiteral("php"), "#!/bin/sh\nprintf '8.2.7\\n'\n");
        // Only the case's own searched folder is searched, and it is empty unless phpOnPath.
        PHPRuntime::setSearchPathOverride(QStringList{searched.path()});

        // Indexed by Where, so the order must match the enum: noPath, besidePath, customPath,
        // pathOnPath.
        const QString expectedPath[] = {QString(), beside, custom, pathPHP};
        const std::optional<QString> path = PHPRuntime::phpBinaryPath(exeDir.path());
        EXPECT_EQ(path.value_or(QString()), expectedPath[c.expectedPath]);
        const std::optional<PHPInstallation> found = PHPRuntime::detectPHP(exeDir.path());
        ASSERT_EQ(found.has_value(), c.expectedVersion.has_value());
        if (found) {
            EXPECT_EQ(found->version, *c.expectedVersion);
            EXPECT_EQ(found->path, *path);
        }
    }
}

TEST_F(PHPDetection, HungCandidateCountsAsNone)
{
    TempDir exeDir;
    makeExecutable(exeDir, QStringLiteral("php"), "#!/bin/sh\nsleep 600\n");
    QElapsedTimer timer;
    timer.start();
    // The second argument is a probe time limit in milliseconds. A candidate that never answers
    // counts as none, and detection returns long before the script's 600-second sleep ends.
    EXPECT_FALSE(PHPRuntime::detectPHP(exeDir.path(), 500).has_value());
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST_F(PHPDetection, LinkBesideTheBuiltExecutableIsFound)
{
    // The build places a php link in its bin folder; the test expects it to be a real php 8.
    const std::optional<PHPInstallation> found = PHPRuntime::detectPHP(QStringLiteral(VARNELITH_BINARY_DIR "/bin"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, QStringLiteral(VARNELITH_BINARY_DIR "/bin/php"));
    EXPECT_TRUE(found->version.startsWith(QLatin1Char('8')));
}

using PHPPorts = PHPTest;

TEST_F(PHPPorts, StartPortFromPreference)
{
    struct Case {
        const char* name;
        std::optional<QVariant> preferred;
        int expected;
    };
    // Only whole numbers from 1 to 65535 are accepted, given as an int, as text or as a
    // whole-number float. Anything else falls back to 8961. Truncated to 32 bits, 4294967297 would
    // become 1, a valid port, so its case expects 8961 instead.
    const Case cases[] = {
        {"absent", std::nullopt, 8961}, {"zero", 0, 8961},       {"negative", -1, 8961},
        {"too large", 70000, 8961},     {"valid", 9100, 9100},   {"highest", 65535, 65535},
        {"beyond 32 bits", qlonglong(4294967297), 8961},
        {"beyond 32 bits as text", QStringLiteral("4294967297"), 8961},
        {"valid as text", QStringLiteral("9100"), 9100},
        {"fraction", 9100.5, 8961},
        {"whole-number float", 9100.0, 9100},
        {"word", QStringLiteral("port"), 8961},
        {"true", true, 8961},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        if (c.preferred)
            setDefault(QStringLiteral("preferredServerPort"), *c.preferred);
        EXPECT_EQ(PHPRuntime::startPort(), c.expected);
    }
}

TEST_F(PHPPorts, HeldPortMovesOnAndTopPortIsKept)
{
    // hold binds a loopback socket without listening. Binding alone is enough for firstFreePort to
    // treat the port as taken.
    auto hold = [](int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    };
    const int free = TestSupport::freePort();
    const int held = hold(free);
    // The held port is skipped, so the result lies above it. Once the socket is closed, the same
    // port is returned.
    EXPECT_GT(PHPRuntime::firstFreePort(free), free);
    ::close(held);
    EXPECT_EQ(PHPRuntime::firstFreePort(free), free);

    // Bound by us or by someone else: either way 65535 cannot be had, and
    // nothing above it is tried.
    const int top = hold(65535);
    EXPECT_EQ(PHPRuntime::firstFreePort(65535), 65535);
    ::close(top);
}

class PHPServer : public PHPTest {
protected:
    void SetUp() override
    {
        PHPTest::SetUp();
        // A port of our own so parallel test programs do not race for 8961.
        setDefault(QStringLiteral("preferredServerPort"), TestSupport::freePort());
    }
    // Writes the router the server runs and returns the project folder's URL, which is what start
    // takes.
    QUrl site(const TempDir& dir, const QByteArray& router = "<?php echo 'ok';\n")
    {
        dir.write(QStringLiteral("router.php"), router);
        return QUrl::fromLocalFile(dir.path());
    }
    const QString php = TestSupport::phpPath();
};

TEST_F(PHPServer, ServesTheFolderAndKeepsItsServer)
{
    TempDir project;
    PHPRuntime runtime;
    EXPECT_FALSE(runtime.baseURL().has_value());
    const QFuture<QUrl> first = runtime.start(php, site(project, "<?php echo 'hello from router';\n"));
    await(first);
    ASSERT_EQ(failureOf(first), QString());
    const QUrl url = first.result();
    EXPECT_EQ(url.toString(), QStringLiteral("http://127.0.0.1:%1").arg(runtime.port()));
    EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).body, "hello from router");
    EXPECT_EQ(runtime.baseURL(), url);

    const long pid = runtime.processId();
    // A start for the same folder while its server is running returns an already finished future
    // with the same URL, and no new process is started.
    const QFuture<QUrl> again = runtime.start(php, QUrl::fromLocalFile(project.path()));
    EXPECT_TRUE(again.isFinished());
    EXPECT_EQ(again.result(), url);
    EXPECT_EQ(runtime.processId(), pid);

    runtime.stop();
    EXPECT_FALSE(runtime.baseURL().has_value());
    // stop ends the child before it returns, so the pid is gone straight away.
    EXPECT_TRUE(processGone(pid));
    const QFuture<QUrl> restarted = runtime.start(php, QUrl::fromLocalFile(project.path()));
    await(restarted);
    ASSERT_EQ(failureOf(restarted), QString());
    EXPECT_NE(runtime.processId(), pid);
}

TEST_F(PHPServer, APageRewrittenRightAfterItWasServedIsServedAnew)
{
    // The editor saves a page and the preview asks for it again at once: a
    // compiled copy the server keeps must not answer for the new file. The
    // files are dated back, as a page written minutes earlier would be.
    TempDir project;
    // Writes the page and then sets its modification time in the past. The ASSERTs inside the
    // lambda return only from the lambda.
    const auto writePage = [&](const QByteArray& text, int secondsAgo) {
        const QString path = project.write(QStringLiteral("page.php"), "<?php echo '" + text + "';\n");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    };
    writePage("first", 60);
    PHPRuntime runtime;
    const QFuture<QUrl> started = runtime.start(php, site(project, "<?php include __DIR__ . '/page.php';\n"));
    await(started);
    ASSERT_EQ(failureOf(started), QString());
    EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).body, "first");
    // The second write is stamped 30 seconds ago against 60 for the first, so both stamps lie in
    // the past and differ.
    writePage("second", 30);
    EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).body, "second");
}

TEST_F(PHPServer, AnotherFolderStopsTheOldServerFirst)
{
    TempDir a, b;
    PHPRuntime runtime;
    const QFuture<QUrl> first = runtime.start(php, site(a, "<?php echo 'A';\n"));
    await(first);
    ASSERT_EQ(failureOf(first), QString());
    const long oldPid = runtime.processId();
    const int oldPort = runtime.port();

    const QFuture<QUrl> second = runtime.start(php, site(b, "<?php echo 'B';\n"));
    // Starting a different folder stops the old process inside start itself, before the returned
    // future is awaited.
    EXPECT_TRUE(processGone(oldPid));  // before the new one was even probed
    await(second);
    ASSERT_EQ(failureOf(second), QString());
    // The search starts again from the start port; the old port itself may
    // still be held by closed connections of the old server.
    EXPECT_GE(runtime.port(), PHPRuntime::startPort());
    EXPECT_LE(runtime.port(), oldPort + 1);
    EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).body, "B");
}

TEST_F(PHPServer, HeldPreferredPortMovesToTheNext)
{
    const int preferred = TestSupport::freePort();
    setDefault(QStringLiteral("preferredServerPort"), preferred);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(preferred));
    // The bind must succeed, or the preferred port would not really be held during the start.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    TempDir project;
    PHPRuntime runtime;
    const QFuture<QUrl> started = runtime.start(php, site(project));
    await(started);
    ::close(fd);
    ASSERT_EQ(failureOf(started), QString());
    EXPECT_GT(runtime.port(), preferred);
    EXPECT_TRUE(started.result().toString().endsWith(QStringLiteral(":%1").arg(runtime.port())));
}

TEST_F(PHPServer, FailuresToStart)
{
    struct Case {
        const char* name;
        QString phpPath;
        QByteArray router;
        QString expected;
    };
    const Case cases[] = {
        {"php missing", QStringLiteral("/nonexistent/php"), "<?php echo 1;\n",
         QStringLiteral("Could not launch /nonexistent/php: No such file or directory.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir project;
        PHPRuntime runtime;
        const QFuture<QUrl> started = runtime.start(c.phpPath, site(project, c.router));
        await(started);
        EXPECT_EQ(failureOf(started), c.expected);
        EXPECT_FALSE(runtime.baseURL().has_value());
        // processId may be zero or less when no process was launched, so gone-ness is checked only
        // for a real pid.
        if (runtime.processId() > 0) {
            EXPECT_TRUE(processGone(runtime.processId()));
        }
    }
}

TEST_F(PHPServer, AnyAnswerOfItsOwnServerMeansReady)
{
    // What "/" answers is the site's business: a project without a home page
    // is served all the same.
    struct Case {
        const char* name;
        QByteArray router;  // empty: the project router, with no index.php beside it
        int status;
    };
    // Any HTTP status from its own server counts as ready. The project router without an index.php
    // answers 500 and still starts.
    const Case cases[] = {
        {"router answers 404", "<?php http_response_code(404); echo 'no';\n", 404},
        {"router answers 500", "<?php http_response_code(500);\n", 500},
        {"project without index.php", {}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir project;
        const QUrl folder = site(project, c.router.isEmpty() ? ProjectManager::routerText().toUtf8() : c.router);
        ASSERT_FALSE(QFile::exists(project.file(QStringLiteral("index.php"))));
        PHPRuntime runtime;
        const QFuture<QUrl> started = runtime.start(php, folder);
        await(started, 60000);
        ASSERT_TRUE(started.isFinished());
        ASSERT_EQ(failureOf(started), QString());
        EXPECT_EQ(started.result().toString(), QStringLiteral("http://127.0.0.1:%1").arg(runtime.port()));
        EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).status, c.status);
    }
}

TEST_F(PHPServer, WaitsForASlowPhpAndGivesUpAtOnceWhenPhpExits)
{
    // Stand-ins for php: one that takes its time before it listens, as php
    // does on a machine busy with other programs, and one that exits at once.
    TempDir bin;
    const QString slow = makeExecutable(
        bin, QStringLiteral("slow-php"), "#!/bin/sh\nsleep 5\nexec '" + php.toUtf8() + "' \"$@\"\n");
    const QString exiting = makeExecutable(bin, QStringLiteral("exiting-php"), "#!/bin/sh\nexit 1\n");
    {
        SCOPED_TRACE("slow to listen");
        TempDir project;
        PHPRuntime runtime;
        const QFuture<QUrl> started = runtime.start(slow, site(project, "<?php echo 'late but here';\n"));
        await(started, 60000);
        ASSERT_TRUE(started.isFinished());
        ASSERT_EQ(failureOf(started), QString());
        EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).body, "late but here");
    }
    {
        SCOPED_TRACE("exits at once");
        TempDir project;
        // A readiness limit far beyond this test's wait: only the exit itself
        // can end the start in time.
        PHPRuntime runtime(PHPRuntime::Timing{3600 * 1000, 200, 3000});
        const QFuture<QUrl> started = runtime.start(exiting, site(project));
        await(started, 60000);
        ASSERT_TRUE(started.isFinished()) << "the start still waits for a php that has exited";
        EXPECT_EQ(failureOf(started), PHPRuntimeError::serverDidNotStart().message());
        EXPECT_FALSE(runtime.baseURL().has_value());
    }
}

TEST_F(PHPServer, SecondStartForTheSameFolderDuringReadinessReturnsAtOnce)
{
    TempDir project;
    PHPRuntime runtime;
    const QUrl folder = site(project);
    const QFuture<QUrl> first = runtime.start(php, folder);
    // A second start for the same folder while the first is still waiting finishes at once with
    // the URL for the current port. Both futures later hold the same URL.
    const QFuture<QUrl> second = runtime.start(php, folder);
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(second.result().toString(), QStringLiteral("http://127.0.0.1:%1").arg(runtime.port()));
    await(first);
    EXPECT_EQ(failureOf(first), QString());
    EXPECT_EQ(first.result(), second.result());
}

TEST_F(PHPServer, StopOrAnotherFolderDuringReadinessFailsTheEarlierStart)
{
    {
        SCOPED_TRACE("stop");
        TempDir project;
        PHPRuntime runtime;
        const QFuture<QUrl> first = runtime.start(php, site(project));
        // stop during the readiness wait fails the pending start with serverDidNotStart.
        runtime.stop();
        await(first);
        EXPECT_EQ(failureOf(first), PHPRuntimeError::serverDidNotStart().message());
    }
    {
        SCOPED_TRACE("another folder");
        TempDir a, b;
        PHPRuntime runtime;
        const QFuture<QUrl> first = runtime.start(php, site(a));
        // The first pid is taken now, because the second start replaces the process that processId
        // reports.
        const long firstPid = runtime.processId();
        const QFuture<QUrl> second = runtime.start(php, site(b, "<?php echo 'B';\n"));
        await(second);
        ASSERT_EQ(failureOf(second), QString());
        await(first);
        EXPECT_EQ(failureOf(first), PHPRuntimeError::serverDidNotStart().message());
        EXPECT_TRUE(processGone(firstPid));
        // Giving up killed only its own process: the newer server still answers.
        EXPECT_TRUE(runtime.baseURL().has_value());
        EXPECT_EQ(TestSupport::httpGet(runtime.port(), QStringLiteral("/")).body, "B");
    }
}

TEST_F(PHPServer, CancelledStartLeavesTheServerRunning)
{
    TempDir project;
    PHPRuntime runtime;
    // The router answers only after a while, so the cancel lands while waiting.
    QFuture<QUrl> started = runtime.start(php, site(project, "<?php usleep(600000); echo 'late';\n"));
    // The cancel fires after 100 ms, while each request to the router takes 600 ms.
    QTimer::singleShot(100, [&] { started.cancel(); });
    await(started, 10000);
    // Cancelling ends only the future: the server keeps running and baseURL stays set.
    EXPECT_TRUE(started.isCanceled());
    EXPECT_TRUE(runtime.baseURL().has_value());
}

TEST_F(PHPServer, ProbeRequestsHaveTheirOwnTimeOut)
{
    // A router that never answers must not hold an attempt for ever: every
    // attempt ends with its request's time-out and the start gives up.
    TempDir project;
    PHPRuntime runtime(PHPRuntime::Timing{1500, 100, 300});
    // The router sleeps for 600 seconds, so every readiness request can only end by its own
    // time-out.
    const QFuture<QUrl> started = runtime.start(php, site(project, "<?php sleep(600);\n"));
    await(started, 60000);
    ASSERT_TRUE(started.isFinished());
    EXPECT_EQ(failureOf(started), PHPRuntimeError::serverDidNotStart().message());
    // After giving up, the start has killed the process it launched.
    EXPECT_TRUE(processGone(runtime.processId()));
}

TEST_F(PHPServer, TwoRuntimesStartedTogetherEachServeTheirOwnProject)
{
    // Both search from the same start port before either php has bound it.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDir a, b;
        PHPRuntime first, second;
        const QFuture<QUrl> startedA = first.start(php, site(a, "<?php echo 'project A';\n"));
        const QFuture<QUrl> startedB = second.start(php, site(b, "<?php echo 'project B';\n"));
        await(startedA, 120000);
        await(startedB, 120000);
        ASSERT_TRUE(startedA.isFinished() && startedB.isFinished());
        ASSERT_EQ(failureOf(startedA), QString());
        ASSERT_EQ(failureOf(startedB), QString());
        // Different URLs mean different ports, each checked below for its own project's text.
        EXPECT_NE(startedA.result(), startedB.result());
        EXPECT_EQ(TestSupport::httpGet(startedA.result().port(), QStringLiteral("/")).body, "project A");
        EXPECT_EQ(TestSupport::httpGet(startedB.result().port(), QStringLiteral("/")).body, "project B");
        EXPECT_EQ(first.baseURL(), startedA.result());
        EXPECT_EQ(second.baseURL(), startedB.result());
    }
}

TEST_F(PHPServer, NoServerOutlivesTheTestProcess)
{
    // The child starts a server through PHPRuntime, prints it and kills itself.
    const TestSupport::ProcessResult child =
        TestSupport::run(QStringLiteral(VARNELITH_BINARY_DIR "/bin/php_server_lifetime_child"), {php});
    // The child prints a line "server <pid> <port>". The text from that marker to the end of the
    // line is split on spaces into three fields.
    const qsizetype at = child.out.indexOf("server ");
    ASSERT_GE(at, 0) << child.out.constData() << child.err.constData();
    const QList<QByteArray> fields = child.out.mid(at).split('\n').first().split(' ');
    ASSERT_EQ(fields.size(), 3) << child.out.constData();
    const long pid = fields[1].toLong();
    const int port = fields[2].toInt();
    ASSERT_GT(pid, 0);
    bool gone = false;
    // Polls up to 100 times at 50 ms, about five seconds, until the process is gone and its port
    // refuses connections.
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = processGone(pid) && !TestSupport::canConnect(port);
        if (!gone)
            ::usleep(50000);
    }
    EXPECT_TRUE(gone) << "php " << pid << " outlived its parent";
}

}  // namespace
