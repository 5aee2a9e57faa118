/*
 * Exercises the crash reporter end to end: the private crash folder, pruning to the newest ten
 * reports, background uploads one file at a time to a local HTTP server, and what happens on an
 * uncaught exception. Each fixture test gets its own XDG data home from DataHome and, via
 * useServer, an upload endpoint on a LocalHttpServer. TearDown waits for the background scan
 * before uninstalling and resetting the timeout and endpoints. Exception cases re-run this same
 * executable with only the CrashReporterChild test selected, passing its instructions through
 * environment variables. The child appends alerts and the handed-on terminate call to a record
 * file, which the parent splits and compares.
 */
#include "services/AlertPresenter.h"
#include "services/CrashReporter.h"
#include "services/MakerEndpoints.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "ui/common/GuiTest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The POSIX process environment; runChild copies it for the child, minus HOME and XDG_DATA_HOME.
extern char** environ;

namespace {

using Outcome = CrashReporter::UploadOutcome;
using Reply = LocalHttpServer::Reply;

// Variable names set by runChild in the parent and read by ThrowsAsTold in the child; with the
// mode variable empty, the child test skips itself in an ordinary run.
const char kChildMode[] = "VARNELITH_CRASH_CHILD";
const char kChildEndpoint[] = "VARNELITH_CRASH_CHILD_ENDPOINT";
const char kChildRecord[] = "VARNELITH_CRASH_CHILD_RECORD";
const char kChildShot[] = "VARNELITH_CRASH_CHILD_SHOT";
const char kSupport[] = "help@example.org";

int modeOf(const QString& path)
{
    // lstat reports a symlink's own mode rather than its target's. The mask keeps the permission
    // and special bits, so a plain 0700 directory yields 0700, and a missing path yields -1.
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

QStringList entries(const QString& folder)
{
    // Only files, hidden ones included, sorted by name, so the results can be compared against
    // literal lists.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A data home of our own, so the crash folder is a fresh one inside it.
class DataHome {
public:
    // Both the value and whether the variable was set are saved, so the destructor can tell a
    // set-but-empty variable from an unset one.
    DataHome() : m_saved(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~DataHome()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString path() const { return m_dir.path(); }
    // The tests assert that CrashReporter::crashDirectory() returns exactly this path.
    QString crashFolder() const { return m_dir.path() + QStringLiteral("/Varnelith/PendingCrashes"); }

private:
    TestSupport::TempDir m_dir;
    QByteArray m_saved;
    bool m_had;
};

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::ensureCoreApplication();
        // A half-second timeout keeps the silent-server test short; TearDown puts back 12.
        CrashReporter::setUploadTimeoutForTesting(0.5);
    }
    void TearDown() override
    {
        // Waits up to 30 s so no scan is still running when the server and data home members are
        // destroyed after TearDown.
        EXPECT_TRUE(CrashReporter::waitForPendingScan(30000));
        CrashReporter::uninstall();
        CrashReporter::setUploadTimeoutForTesting(12);
        MakerEndpoints::setForTesting(std::nullopt);
    }
    // Tests that skip this call run with the endpoints TearDown reset to std::nullopt, and check
    // that nothing is sent.
    void useServer()
    {
        MakerEndpoints endpoints;
        endpoints.crashUploadURL = server.url(QStringLiteral("/crash"));
        MakerEndpoints::setForTesting(endpoints);
    }

    LocalHttpServer server;
    DataHome home;
};

TEST_F(CrashReporterTest, TheCrashFolderIsPrivateAndNeverALink)
{
    QDir().mkpath(home.crashFolder());
    // Adds group and other read and execute to the existing folder; crashDirectory() must narrow
    // it back to 0700.
    QFile::setPermissions(home.crashFolder(), QFileDevice::Permissions(0x7755));
    ASSERT_EQ(CrashReporter::crashDirectory(), home.crashFolder());
    EXPECT_EQ(modeOf(home.crashFolder()), 0700);

    // A link planted in the folder's place is not followed, not even by install().
    TestSupport::TempDir elsewhere;
    ASSERT_TRUE(QDir(home.crashFolder()).removeRecursively());
    // Replaces the real folder with a symlink to another temp dir. Both the lookup and report
    // writing must refuse it, and the link target must stay empty.
    ASSERT_TRUE(QFile::link(elsewhere.path(), home.crashFolder()));
    EXPECT_EQ(CrashReporter::crashDirectory(), std::nullopt);
    CrashReporter::install();
    EXPECT_EQ(CrashReporter::writeExceptionReport(QStringLiteral("text")), std::nullopt);
    EXPECT_TRUE(entries(elsewhere.path()).isEmpty());
}

TEST_F(CrashReporterTest, InstallKeepsTheNewestTenReports)
{
    QDir().mkpath(home.crashFolder());
    // Eleven reports, each one minute newer than the last; i = 0 is the oldest, so pruning to ten
    // removes crash-1-0 only.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < 11; ++i) {
        QFile file(home.crashFolder() + QStringLiteral("/crash-1-%1.crash").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Crash Report\n");
        file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
    }
    QFile other(home.crashFolder() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    CrashReporter::install();  // no endpoint: nothing leaves, only pruning
    ASSERT_TRUE(CrashReporter::waitForPendingScan(30000));
    const QStringList left = entries(home.crashFolder());
    // 11 = the ten newest .crash files plus notes.txt, which is not a report and is never pruned.
    EXPECT_EQ(left.size(), 11);
    EXPECT_FALSE(left.contains(QStringLiteral("crash-1-0.crash")));
    EXPECT_TRUE(left.contains(QStringLiteral("crash-1-1.crash")));
    EXPECT_TRUE(left.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CrashReporterTest, LaunchSendsOnlyCrashFilesOffTheMainThreadAndRetriesLater)
{
    QDir().mkpath(home.crashFolder());
    // Only a.crash is sent: b.txt is not a report, and c.CRASH shows the extension match is case
    // sensitive.
    for (const char* fileName : {"a.crash", "b.txt", "c.CRASH"}) {
        QFile file(home.crashFolder() + QLatin1Char('/') + QLatin1String(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("Crash Report\nApp: A\nfile ") + fileName);
    }
    useServer();
    Reply silent;
    // The single queued silent reply makes the first upload hit the 0.5 s timeout, so a.crash
    // stays on disk.
    silent.neverAnswer = true;
    server.enqueue(silent);

    CrashReporter::install();
    // The second install starts no second upload; exactly one request arrives.
    CrashReporter::install();
    // The scan waits on a silent server while install() has long returned.
    EXPECT_FALSE(CrashReporter::waitForPendingScan(0));
    ASSERT_TRUE(CrashReporter::waitForPendingScan(30000));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().body.contains("file a.crash"));
    EXPECT_EQ(entries(home.crashFolder()), (QStringList{"a.crash", "b.txt", "c.CRASH"}));

    // The next launch tries the failed file again.
    CrashReporter::uninstall();
    // The queue is empty now, so the server answers with its default reply, and the retried
    // a.crash is removed.
    CrashReporter::install();
    ASSERT_TRUE(CrashReporter::waitForPendingScan(30000));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests().last().body.contains("file a.crash"));
    EXPECT_EQ(entries(home.crashFolder()), (QStringList{"b.txt", "c.CRASH"}));
}

TEST_F(CrashReporterTest, LaunchSendsTheFilesOneAtATime)
{
    QDir().mkpath(home.crashFolder());
    for (const char* fileName : {"a.crash", "b.crash", "c.crash"}) {
        QFile file(home.crashFolder() + QLatin1Char('/') + QLatin1String(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("Crash Report\nApp: A\nfile ") + fileName);
    }
    useServer();
    // Slow answers: uploads running side by side would overlap on the server.
    Reply slow = Reply::json(200, R"({"ok":true})");
    // With a 150 ms delay, any overlapping uploads would show up as a nonzero concurrent count on
    // some request.
    slow.delayMs = 150;
    server.setDefaultReply(slow);

    CrashReporter::install();
    ASSERT_TRUE(CrashReporter::waitForPendingScan(30000));
    const QList<LocalHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const LocalHttpServer::Request& request : requests)
        EXPECT_EQ(request.concurrent, 0) << request.body.constData();
    // All three succeed, so each sent file is deleted.
    EXPECT_EQ(entries(home.crashFolder()), QStringList());
}

TEST_F(CrashReporterTest, WithoutAnEndpointTheFilesStay)
{
    QDir().mkpath(home.crashFolder());
    QFile file(home.crashFolder() + QStringLiteral("/a.crash"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Crash Report\n");
    file.close();
    CrashReporter::install();
    ASSERT_TRUE(CrashReporter::waitForPendingScan(30000));
    EXPECT_EQ(entries(home.crashFolder()), QStringList{"a.crash"});
    EXPECT_TRUE(server.requests().isEmpty());
}

// The exception paths end the process, so they run in a child: this test
// program again, with only the child test selected and told what to do.
struct ChildRun {
    // True only when the child died of SIGABRT, which previousTerminate raises through std::abort.
    bool abortedBySignal = false;
    int status = 0;
    QStringList record;  // "alert" / the alert text / "previous", as they happened
};

ChildRun runChild(const QString& mode, const QString& endpoint, const QString& shot, const DataHome& home)
{
    TestSupport::TempDir scratch;
    const QString record = scratch.file(QStringLiteral("record"));
    QStringList environment;
    for (char** entry = environ; *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        if (!text.startsWith(QLatin1String("HOME=")) && !text.startsWith(QLatin1String("XDG_DATA_HOME=")))
            environment << text;
    }
    // HOME points at scratch so the child stays out of the real home; XDG_DATA_HOME is the
    // parent's data home so the parent can inspect the child's reports; offscreen lets the message
    // box render without a display.
    environment << QStringLiteral("HOME=") + scratch.path() << QStringLiteral("XDG_DATA_HOME=") + home.path()
                << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    const QList<QPair<const char*, QString>> told = {
        {kChildMode, mode}, {kChildEndpoint, endpoint}, {kChildRecord, record}, {kChildShot, shot}};
    for (const auto& [name, value] : told)
        environment << QString::fromLatin1(name) + QLatin1Char('=') + value;
    // storage is filled completely before envp takes pointers into it, so no push_back can move
    // the bytes those pointers refer to.
    std::vector<QByteArray> storage;
    for (const QString& text : environment)
        storage.push_back(text.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& item : storage)
        envp.push_back(item.data());
    envp.push_back(nullptr);
    // On Linux, /proc/self/exe resolves to this test binary.
    QByteArray program = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    QByteArray filter = "--gtest_filter=CrashReporterChild.*";
    // Without this flag gtest would catch the exception itself, and it would never reach
    // std::terminate.
    QByteArray noCatch = "--gtest_catch_exceptions=0";
    char* argv[] = {program.data(), filter.data(), noCatch.data(), nullptr};
    pid_t pid = 0;
    ChildRun run;
    // If spawning fails, the default ChildRun comes back (not aborted, empty record), so the
    // calling test's expectations fail.
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, envp.data()) != 0)
        return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every 20 ms; after 120 s the child is killed and reaped so the test cannot hang.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = status;
    run.abortedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    const QString text = QString::fromUtf8(TestSupport::readFile(record));
    // SkipEmptyParts drops the piece after the trailing separator, so
    // "alert\n--\nX\n--\nprevious\n--\n" splits into three entries.
    run.record = text.split(QStringLiteral("\n--\n"), Qt::SkipEmptyParts);
    return run;
}

void appendRecord(const QString& text)
{
    // Each call reopens the file in append mode, so entries from the alert handler and the
    // terminate handler accumulate in order; if the file cannot be opened, the entry is dropped.
    QFile file(qEnvironmentVariable(kChildRecord));
    if (file.open(QIODevice::Append))
        file.write(text.toUtf8() + "\n--\n");
}

// Set as the terminate handler before CrashReporter::install(); a final "previous" entry in the
// record shows the reporter handed on to it.
[[noreturn]] void previousTerminate()
{
    appendRecord(QStringLiteral("previous"));
    std::abort();
}

MakerEndpoints childEndpoints(const QString& endpoint)
{
    MakerEndpoints endpoints;
    endpoints.crashUploadURL = endpoint;
    endpoints.supportEmail = QString::fromLatin1(kSupport);
    return endpoints;
}

TEST(CrashReporterChild, ThrowsAsTold)
{
    const QString mode = qEnvironmentVariable(kChildMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of the exception tests";
    GuiTest::ensureApplication();
    MakerEndpoints::setForTesting(childEndpoints(qEnvironmentVariable(kChildEndpoint)));
    // A 10 s timeout leaves the child's upload time to reach the parent's server.
    CrashReporter::setUploadTimeoutForTesting(10);
    // Replaces the interactive alert: shows the real box offscreen, saves a screenshot, records
    // "alert" and then "title|text|buttons", and returns 0.
    AlertPresenter::setHandlerForTesting([](const AlertPresenter::Alert& alert) {
        std::unique_ptr<QMessageBox> box(AlertPresenter::makeMessageBox(alert));
        box->show();
        QCoreApplication::processEvents();
        GuiTest::saveScreenshot(*box, qEnvironmentVariable(kChildShot));
        appendRecord(QStringLiteral("alert"));
        appendRecord(alert.title + QLatin1Char('|') + alert.text + QLatin1Char('|') + alert.buttons.join(QLatin1Char(',')));
        return 0;
    });
    std::set_terminate(previousTerminate);
    CrashReporter::install();
    if (mode == QLatin1String("worker"))
        std::thread([] { throw std::runtime_error("boom"); }).join();
    throw std::runtime_error("boom");
}

TEST_F(CrashReporterTest, AnExceptionOnTheMainThreadIsSentShownAndHandedOn)
{
    const QString endpoint = server.url(QStringLiteral("/crash"));
    const ChildRun run = runChild(QStringLiteral("main"), endpoint, QStringLiteral("crash-alert-stored.png"), home);
    EXPECT_TRUE(run.abortedBySignal);
    ASSERT_EQ(server.requests().size(), 1);
    // The upload is JSON, and the report text travels in its crashlog field.
    const QString log = QJsonDocument::fromJson(server.requests().first().body)
                            .object().value(QStringLiteral("crashlog")).toString();
    EXPECT_TRUE(log.contains(QStringLiteral("\nException Type: std::runtime_error\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\nException Reason: boom\n\nCall Stack:\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nSignal: C++ exception\n")));
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("\nTimestamp: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"))));
    // section(..., 1) takes everything after the first "Call Stack:\n"; more than two lines there
    // means real frames were listed.
    EXPECT_GT(log.section(QStringLiteral("Call Stack:\n"), 1).split('\n').size(), 2);

    // The parent uses the same endpoints as the child so alertText builds the same support address
    // into the expected text.
    MakerEndpoints::setForTesting(childEndpoints(endpoint));
    const QString alert = QStringLiteral("Application Error|") + CrashReporter::alertText(Outcome::stored)
        + QStringLiteral("|OK");
    EXPECT_EQ(run.record, (QStringList{"alert", alert, "previous"}));
    // Pins the exact wording of the stored-report alert.
    EXPECT_EQ(CrashReporter::alertText(Outcome::stored),
              QStringLiteral("The application encountered an unexpected error.\n\nThe crash report was received "
                             "and saved by Quorvex.\n\nSend an email to help@example.org if you need help sooner."));
    // The sent file is gone, and the abort wrote no second one.
    EXPECT_EQ(entries(home.crashFolder()), QStringList());
}

TEST_F(CrashReporterTest, AnExceptionOnAWorkerThreadIsWrittenAndSentWithoutAnAlert)
{
    // A 500 reply counts as a failed upload, so the report file must remain.
    server.enqueue(Reply::json(500, "{}"));
    const ChildRun run = runChild(QStringLiteral("worker"), server.url(QStringLiteral("/crash")),
                                  QStringLiteral("unused.png"), home);
    EXPECT_TRUE(run.abortedBySignal) << run.status;
    EXPECT_EQ(server.requests().size(), 1);
    // No alert entry: an exception on a worker thread is reported without showing a box, but still
    // hands on to the previous handler.
    EXPECT_EQ(run.record, QStringList{"previous"});
    const QStringList left = entries(home.crashFolder());
    ASSERT_EQ(left.size(), 1);
    // Reports from exceptions are named exception-<digits>-<digits>.crash, with file mode 0600
    // inside the 0700 folder.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^exception-\\d+-\\d+\\.crash$")).match(left.first()).hasMatch());
    EXPECT_EQ(modeOf(home.crashFolder() + QLatin1Char('/') + left.first()), 0600);
    EXPECT_EQ(modeOf(home.crashFolder()), 0700);
}

TEST_F(CrashReporterTest, WithoutAnEndpointTheAlertPromisesNoLaterSending)
{
    // An empty endpoint means no upload; the alert must say the report was kept only on this
    // computer.
    const ChildRun run = runChild(QStringLiteral("main"), QString(), QStringLiteral("crash-alert-no-endpoint.png"), home);
    EXPECT_TRUE(run.abortedBySignal);
    EXPECT_TRUE(server.requests().isEmpty());
    const QString text = QStringLiteral("The application encountered an unexpected error.\n\nA crash report was saved "
                                        "on this computer.\n\nSend an email to help@example.org if you need help sooner.");
    EXPECT_EQ(run.record, (QStringList{"alert", "Application Error|" + text + "|OK", "previous"}));
    const QStringList left = entries(home.crashFolder());
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().startsWith(QLatin1String("exception-")));
}

TEST_F(CrashReporterTest, WithoutAUsableCrashFolderTheAlertSaysNothingWasSaved)
{
    // A link in the crash folder's place is refused, so no file can be written.
    TestSupport::TempDir elsewhere;
    // The parent directory is created so the link can occupy the crash folder's path.
    QDir().mkpath(QFileInfo(home.crashFolder()).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere.path(), home.crashFolder()));
    const ChildRun run = runChild(QStringLiteral("main"), server.url(QStringLiteral("/crash")),
                                  QStringLiteral("crash-alert-not-saved.png"), home);
    EXPECT_TRUE(run.abortedBySignal);
    // Nothing was written, so nothing is sent, and the symlink's target stays empty.
    EXPECT_TRUE(server.requests().isEmpty());
    const QString text = QStringLiteral("The application encountered an unexpected error.\n\nNo crash report could be "
                                        "saved on this computer.\n\nSend an email to help@example.org if you need "
                                        "help sooner.");
    EXPECT_EQ(run.record, (QStringList{"alert", "Application Error|" + text + "|OK", "previous"}));
    EXPECT_EQ(entries(elsewhere.path()), QStringList());
}

}  // namespace
