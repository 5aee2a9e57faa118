/*
 * Gathers the helpers tests share: a lazily made application object, temporary folders and file
 * reading, fixture comparison, child processes with timeouts, loopback port choice, a PHP built-in
 * server run in its own process group, curl requests, MariaDB discovery from the environment and a
 * polling wait that keeps the event loop running. A global test environment also points the page
 * search index at a file of each test program's own before any test runs.
 */
#include "support/TestSupport.h"

#include "state/SpotlightIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace TestSupport {

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "varnelith-test";
    static char* argv[] = {name, nullptr};
    // Never deleted; it lasts until the process ends.
    new QCoreApplication(argc, argv);
}

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/varnelith-test-XXXXXX")) {}

QString TempDir::write(const QString& relative, const QByteArray& contents) const
{
    const QString path = file(relative);
    // Missing parent folders are made; if the open fails nothing is written, yet the path is still
    // returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so absence and emptiness look alike.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sourceDir() { return QStringLiteral(VARNELITH_SOURCE_DIR); }
QString resourcesDir() { return sourceDir() + QStringLiteral("/resources"); }

void expectFixture(const QString& relative, const QByteArray& actual)
{
    const QString path = sourceDir() + QLatin1Char('/') + relative;
    // With the variable at 1 the actual bytes replace the fixture and the check passes.
    if (qEnvironmentVariableIntValue("VARNELITH_WRITE_FIXTURES") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(actual);
        return;
    }
    ASSERT_TRUE(QFileInfo::exists(path)) << "missing fixture " << relative.toStdString();
    const QByteArray expected = readFile(path);
    if (actual == expected)
        return;
    // The first line that differs, rather than two whole pages.
    const QList<QByteArray> got = actual.split('\n');
    const QList<QByteArray> want = expected.split('\n');
    qsizetype line = 0;
    while (line < got.size() && line < want.size() && got[line] == want[line])
        ++line;
    // When one text is a prefix of the other, the side that ran out shows (end).
    ADD_FAILURE() << relative.toStdString() << " differs at line " << line + 1 << "\n  fixture: "
                  << (line < want.size() ? want[line].toStdString() : "(end)")
                  << "\n  actual:  " << (line < got.size() ? got[line].toStdString() : "(end)");
}

QString phpPath()
{
    const QByteArray env = qgetenv("VARNELITH_TEST_PHP");
    return env.isEmpty() ? QStringLiteral("/usr/bin/php") : QString::fromLocal8Bit(env);
}

ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input,
                  const QString& workingDirectory, int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // A program that fails to start gives the result as default-constructed, with no output.
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Closing stdin lets programs that read to the end of their input go on.
    process.closeWriteChannel();
    // A timeout kills and reaps the process and gives -2; a crash gives -3; otherwise the
    // program's own exit code.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.exitCode = -2;
    } else {
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    }
    // Read only after exit, so both channels come back whole.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool isLiving(long pid)
{
    // The state letter follows the last closing parenthesis, as the command name in parentheses
    // may hold one; zombie (Z), dead (X) or an unreadable file count as not living.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    return addr;
}

// Whether a listening server could take the port now.
bool bindable(int port)
{
    // Binds without listening and closes at once, only to test whether the port is taken.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The first port the system hands to outgoing connections.
int ephemeralPortsStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    bool ok = false;
    // The file holds the first and last port; simplified collapses the whitespace between them.
    const int first = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
    return ok ? first : 32768;
}

}  // namespace

bool canConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int freePort()
{
    // Any outgoing connection may take a port of the ephemeral range as its own
    // end, and a server started on it then cannot listen: ports come from below
    // that range, at random, so test programs side by side rarely meet.
    constexpr int lowest = 20000;
    const int end = ephemeralPortsStart();
    // Needs at least 1000 ports below the range, then tries up to 200 random picks in [20000,
    // end): with a range starting at 32768 they fall in 20000 to 32767.
    if (end - lowest >= 1000) {
        for (int tries = 0; tries < 200; ++tries) {
            const int port = lowest + int(QRandomGenerator::global()->bounded(end - lowest));
            if (bindable(port))
                return port;
        }
    }
    // No such range here: whatever port the system gives.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 binds to a port the system picks, which getsockname reports; 0 is returned if either
    // call fails.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

PhpServer::PhpServer(const QString& documentRoot, const QString& router)
{
    m_port = freePort();
    const QByteArray php = QFile::encodeName(phpPath());
    const QByteArray address = QByteArray("127.0.0.1:") + QByteArray::number(m_port);
    const QByteArray root = QFile::encodeName(documentRoot);
    const QByteArray routerBytes = QFile::encodeName(router);
    // Taken before fork so the child can tell whether its parent already died.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // In the child: its own process group lets stop signal the server and its children together;
    // PDEATHSIG kills it when the test process dies, and the getppid check covers a parent that
    // died before prctl took effect.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        // Failures here exit with 1 and a failed exec with 127; the parent only sees the port
        // never answer.
        if (::chdir(root.constData()) != 0)
            ::_exit(1);
        // The standard streams go to /dev/null so the server's log stays out of test output.
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        // As the application serves: the built-in server caches compiled files
        // and, once they are older than two seconds, misses their rewrites.
        if (routerBytes.isEmpty())
            ::execl(php.constData(), php.constData(), "-d", "opcache.enable=0", "-S", address.constData(), "-t", ".",
                    nullptr);
        else
            ::execl(php.constData(), php.constData(), "-d", "opcache.enable=0", "-S", address.constData(), "-t", ".",
                    routerBytes.constData(), nullptr);
        ::_exit(127);
    }
    if (pid < 0)
        return;
    ::setpgid(pid, pid);
    m_pid = pid;
    // Waits up to about 5 seconds (200 times 25 ms) for the port to accept; no error if it never
    // does.
    for (int i = 0; i < 200 && !canConnect(m_port); ++i)
        QThread::msleep(25);
}

PhpServer::~PhpServer() { stop(); }

void PhpServer::stop()
{
    // m_pid is reset below, so a destructor after an explicit stop does nothing.
    if (m_pid <= 0)
        return;
    ::kill(-pid_t(m_pid), SIGTERM);
    ::kill(pid_t(m_pid), SIGTERM);
    int status = 0;
    // Polls for up to about 2 seconds (100 times 20 ms); at round 51 the whole group gets SIGKILL.
    // Any non-zero waitpid result ends the wait.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_t(m_pid), &status, WNOHANG) != 0)
            break;
        QThread::msleep(20);
        if (i == 50)
            ::kill(-pid_t(m_pid), SIGKILL);
    }
    m_pid = -1;
}

QString PhpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

namespace {

HttpResponse curl(QStringList arguments)
{
    // Headers and body go to files in a folder removed on return; stdout carries only the status
    // code printed by -w.
    TempDir dir;
    const QString headers = dir.file(QStringLiteral("headers"));
    const QString body = dir.file(QStringLiteral("body"));
    // --path-as-is sends dot segments unchanged; -m 30 caps each request at 30 seconds.
    arguments << QStringLiteral("-s") << QStringLiteral("--path-as-is") << QStringLiteral("-m")
              << QStringLiteral("30") << QStringLiteral("-D") << headers << QStringLiteral("-o") << body
              << QStringLiteral("-w") << QStringLiteral("%{http_code}");
    const ProcessResult r = run(QStringLiteral("curl"), arguments);
    HttpResponse response;
    // When no response arrives curl prints 000, which becomes status 0.
    response.status = r.out.trimmed().toInt();
    response.headers = readFile(headers);
    response.body = readFile(body);
    return response;
}

}  // namespace

HttpResponse httpGet(int port, const QString& path)
{
    return curl({QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
}

HttpResponse httpPost(int port, const QString& path, const QByteArray& formBody, const QByteArray& cookieJarPath)
{
    QStringList args{QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path), QStringLiteral("--data-binary"),
                     QString::fromUtf8(formBody)};
    // One jar is both read and written, so cookies carry over between calls.
    if (!cookieJarPath.isEmpty())
        args << QStringLiteral("-b") << QString::fromLocal8Bit(cookieJarPath) << QStringLiteral("-c")
             << QString::fromLocal8Bit(cookieJarPath);
    return curl(args);
}

std::optional<MariaDB> mariaDB()
{
    const QByteArray port = qgetenv("VARNELITH_TEST_MYSQL_PORT");
    // No port set means no server; the other values may be empty.
    if (port.isEmpty())
        return std::nullopt;
    MariaDB db;
    db.port = port.toInt();
    db.user = QString::fromLocal8Bit(qgetenv("VARNELITH_TEST_MYSQL_USER"));
    db.password = QString::fromLocal8Bit(qgetenv("VARNELITH_TEST_MYSQL_PASSWORD"));
    db.database = QString::fromLocal8Bit(qgetenv("VARNELITH_TEST_MYSQL_DATABASE"));
    // A server counts as running only if something accepts on loopback at that port.
    if (!canConnect(db.port))
        return std::nullopt;
    return db;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before each wait, so one already true returns at once; each wait
    // runs the event loop for 20 ms.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace TestSupport

namespace {

// Every test program keeps the page search index in a file of its own, so
// programs running side by side never read each other's items.
class PageIndexFile : public ::testing::Environment {
public:
    // Runs once before the first test; the folder lives as long as the environment.
    void SetUp() override
    {
        m_dir = std::make_unique<TestSupport::TempDir>();
        SpotlightIndex::useFile(m_dir->file(QStringLiteral("page-index.json")));
    }

private:
    std::unique_ptr<TestSupport::TempDir> m_dir;
};

// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// the environment from here on.
[[maybe_unused]] const ::testing::Environment* const pageIndexFile =
    ::testing::AddGlobalTestEnvironment(new PageIndexFile);

}  // namespace
