#include "project/PHPRuntime.h"

#include "common/ChildProcess.h"
#include "common/Logging.h"
#include "project/PHPRuntimeError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int maxPortsTried = 200;
constexpr int highestPort = 65535;
constexpr int firstPauseMs = 10;

bool passesExecutableTest(const QString& path)
{
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QMutex searchPathMutex;
std::optional<QStringList> searchPathOverride;

// The first `php` in the PATH's folders (or the tests' own), as found there:
// not resolved, so a distribution's alternatives link keeps working.
QString phpOnSearchPath()
{
    std::optional<QStringList> folders;
    {
        QMutexLocker lock(&searchPathMutex);
        folders = searchPathOverride;
    }
    if (folders && folders->isEmpty())
        return {};
    return QStandardPaths::findExecutable(QStringLiteral("php"), folders.value_or(QStringList()));
}

QUrl serverURL(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

bool canBind(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// First port in [from, end) that binds, if any.
std::optional<int> firstBindable(int from, int end)
{
    for (int port = from; port < end && port <= highestPort; ++port) {
        if (canBind(port))
            return port;
    }
    return std::nullopt;
}

// Whether process `pid` itself holds the listening socket on 127.0.0.1:port.
// An answer on the port alone proves nothing: another server (another
// runtime's php, started a moment earlier) may have bound it first.
bool listensOn(long pid, int port)
{
    // Read line by line to its real end: /proc files report a size of 0,
    // which QFile takes for the end after its first buffer.
    std::ifstream table("/proc/net/tcp");
    if (!table)
        return false;
    // The kernel prints the address as the raw 32-bit word in host order.
    const in_addr_t loopback = htonl(INADDR_LOOPBACK);
    const QByteArray local = QByteArray::number(quint32(loopback), 16).rightJustified(8, '0').toUpper() + ':'
        + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    QByteArrayList inodes;
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        const QList<QByteArray> fields = QByteArray::fromStdString(line).simplified().split(' ');
        constexpr qsizetype localField = 1, stateField = 3, inodeField = 9;
        if (fields.size() > inodeField && fields[localField] == local && fields[stateField] == "0A")
            inodes.append("socket:[" + fields[inodeField] + ']');
    }
    if (inodes.isEmpty())
        return false;
    const QByteArray fdFolder = QByteArray("/proc/") + QByteArray::number(qlonglong(pid)) + "/fd";
    DIR* folder = ::opendir(fdFolder.constData());
    if (!folder)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        char target[64];
        const QByteArray link = fdFolder + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && inodes.contains(QByteArray(target, n))) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

}  // namespace

struct PHPRuntime::Start {
    QPromise<QUrl> promise;
    QString phpPath;
    QString folder;
    quint64 generation = 0;
    int firstPort = 0;
    std::shared_ptr<ChildProcess> process;
    int port = 0;
    QDeadlineTimer deadline;
    int pauseMs = 0;  // the next pause after a failed probe
};

PHPRuntime::PHPRuntime(QObject* parent) : PHPRuntime(Timing{}, parent) {}

PHPRuntime::PHPRuntime(const Timing& timing, QObject* parent)
    : QObject(parent), m_timing(timing), m_network(new QNetworkAccessManager(this))
{
    m_network->setProxy(QNetworkProxy::NoProxy);
    // The server must not outlive the application.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PHPRuntime::stop);
}

PHPRuntime::~PHPRuntime() { stop(); }

std::optional<QString> PHPRuntime::phpBinaryPath(const QString& executableDirectory)
{
    const QString beside = executableDirectory + QStringLiteral("/php");
    if (passesExecutableTest(beside))
        return beside;
    const QString custom = Platform::userDefaults()->value(QStringLiteral("customPHPPath")).toString();
    if (passesExecutableTest(custom))
        return custom;
    const QString onPath = phpOnSearchPath();
    if (passesExecutableTest(onPath))
        return onPath;
    return std::nullopt;
}

void PHPRuntime::setSearchPathOverride(std::optional<QStringList> folders)
{
    QMutexLocker lock(&searchPathMutex);
    searchPathOverride = std::move(folders);
}

std::optional<PHPInstallation> PHPRuntime::detectPHP(const QString& executableDirectory, int probeTimeoutMs)
{
    const std::optional<QString> candidate = phpBinaryPath(executableDirectory);
    if (!candidate)
        return std::nullopt;
    std::unique_ptr<ChildProcess> probe;
    try {
        ChildProcess::Options options;
        options.program = *candidate;
        options.arguments = {QStringLiteral("-r"), QStringLiteral("echo PHP_VERSION;")};
        options.output = ChildProcess::Stdio::pipe;
        probe = ChildProcess::launch(options);
    } catch (const ProcessLaunchError&) {
        return std::nullopt;
    }
    // A candidate that hangs counts as none rather than leaving "Checking for
    // PHP…" on screen for ever.
    const ChildProcess::Exchange exchange = probe->communicate({}, probeTimeoutMs);
    if (exchange.timedOut || probe->exitStatus() != 0) {
        qCWarning(lcProject, "%s did not tell its version: %s", qUtf8Printable(*candidate),
                  qUtf8Printable(exchange.timedOut ? QStringLiteral("no answer in time")
                                                   : QStringLiteral("it ended with status %1")
                                                         .arg(probe->exitStatus().value_or(-1))));
        return std::nullopt;
    }
    const QString version = QString::fromUtf8(exchange.output).trimmed();
    if (version.isEmpty())
        return std::nullopt;
    return PHPInstallation{*candidate, version};
}

int PHPRuntime::firstFreePort(int from)
{
    return firstBindable(from, from + maxPortsTried).value_or(from);
}

int PHPRuntime::startPort()
{
    const QVariant preferred = Platform::userDefaults()->value(QStringLiteral("preferredServerPort"));
    // Read through its text, so a huge number or a fraction is refused rather
    // than cut down to something in range (a bool would read as 1).
    if (preferred.typeId() == QMetaType::Bool)
        return defaultStartPort;
    bool whole = false;
    const qlonglong port = preferred.toString().trimmed().toLongLong(&whole);
    return whole && port >= 1 && port <= highestPort ? int(port) : defaultStartPort;
}

std::optional<QUrl> PHPRuntime::baseURL()
{
    if (m_process && m_process->isRunning())
        return serverURL(m_port);
    return std::nullopt;
}

long PHPRuntime::processId() const { return m_process ? m_process->pid() : -1; }

QFuture<QUrl> PHPRuntime::start(const QString& phpPath, const QUrl& projectDirectory)
{
    if (const std::optional<QUrl> url = baseURL(); url && m_projectDirectory == projectDirectory)
        return QtFuture::makeReadyFuture(*url);

    if (m_process)
        m_process->terminate();

    auto start = std::make_shared<Start>();
    start->phpPath = phpPath;
    start->folder = projectDirectory.toLocalFile();
    start->generation = ++m_generation;
    start->firstPort = startPort();
    start->port = firstFreePort(start->firstPort);
    m_projectDirectory = projectDirectory;
    QFuture<QUrl> future = start->promise.future();
    start->promise.start();
    try {
        launch(start);
    } catch (const ProcessLaunchError& error) {
        start->promise.setException(std::make_exception_ptr(error));
        start->promise.finish();
        return future;
    }
    attempt(start);
    return future;
}

void PHPRuntime::launch(const std::shared_ptr<Start>& start)
{
    m_port = start->port;
    m_process.reset();
    ChildProcess::Options options;
    options.program = start->phpPath;
    // No opcode cache: it rechecks a file only every few seconds, so a page
    // saved right after it was served would be served as it was.
    options.arguments = {QStringLiteral("-d"), QStringLiteral("opcache.enable=0"), QStringLiteral("-S"),
                         QStringLiteral("127.0.0.1:%1").arg(start->port), QStringLiteral("router.php")};
    options.workingDirectory = start->folder;
    options.input = ChildProcess::Stdio::inherit;
    m_process = ChildProcess::launch(options);
    start->process = m_process;
    start->deadline = QDeadlineTimer(m_timing.readinessLimitMs, Qt::PreciseTimer);
    start->pauseMs = std::min(firstPauseMs, m_timing.pauseMs);
}

void PHPRuntime::attempt(const std::shared_ptr<Start>& start)
{
    if (start->promise.isCanceled()) {
        start->promise.finish();
        return;
    }
    if (!start->process->isRunning()) {
        // A php that lost its port to someone else between the free-port test
        // and its own bind exits at once: try the next free port. Any other
        // exit, and a process stopped by stop() or by a later start, ends the
        // start now: nothing is left to wait for.
        const std::optional<int> next = start->generation == m_generation && !canBind(start->port)
            ? firstBindable(start->port + 1, start->firstPort + maxPortsTried)
            : std::nullopt;
        if (!next) {
            giveUp(start);
            return;
        }
        start->port = *next;
        try {
            launch(start);
        } catch (const ProcessLaunchError& error) {
            start->promise.setException(std::make_exception_ptr(error));
            start->promise.finish();
            return;
        }
    }
    if (!listensOn(start->process->pid(), start->port)) {
        pauseThenRetry(start);
        return;
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(start->port)));
    request.setTransferTimeout(m_timing.probeTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, start] {
        reply->deleteLater();
        // Any status will do: it came from the php that holds the port.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            start->promise.addResult(serverURL(start->port));
            start->promise.finish();
            return;
        }
        pauseThenRetry(start);
    });
}

void PHPRuntime::pauseThenRetry(const std::shared_ptr<Start>& start)
{
    // A fixed long pause would keep a php that listens soon waiting for most
    // of it; doubling pauses find it soon and probe a slow one seldom.
    const int pauseMs = start->pauseMs;
    start->pauseMs = std::min(pauseMs * 2, m_timing.pauseMs);
    QTimer::singleShot(pauseMs, Qt::PreciseTimer, this, [this, start] {
        if (start->promise.isCanceled()) {
            start->promise.finish();
            return;
        }
        if (start->deadline.hasExpired()) {
            giveUp(start);
            return;
        }
        attempt(start);
    });
}

void PHPRuntime::giveUp(const std::shared_ptr<Start>& start)
{
    // Only the process this start launched: a newer start's server stays.
    start->process->terminate();
    qCWarning(lcProject, "The PHP server on port %d did not answer in time.", start->port);
    start->promise.setException(std::make_exception_ptr(PHPRuntimeError::serverDidNotStart()));
    start->promise.finish();
}

void PHPRuntime::stop()
{
    ++m_generation;
    if (m_process)
        m_process->terminate();
}
