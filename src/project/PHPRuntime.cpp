#include "project/PHPRuntime.h"

#include "project/PHPProcess.h"
#include "project/PHPRuntimeError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSettings>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int maxPortsTried = 200;
constexpr int readinessAttempts = 20;
constexpr int readinessPauseMs = 200;
// Qt's requests have no time-out of their own: a server that accepts and
// never answers would hold an attempt for ever.
constexpr int probeRequestTimeoutMs = 3000;

bool passesExecutableTest(const QString& path)
{
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QUrl serverURL(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

}  // namespace

struct PHPRuntime::Start {
    QPromise<QUrl> promise;
    std::shared_ptr<PHPProcess> process;
    int port = 0;
    int counter = 0;
};

PHPRuntime::PHPRuntime(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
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
    return std::nullopt;
}

std::optional<PHPInstallation> PHPRuntime::detectPHP(const QString& executableDirectory, int probeTimeoutMs)
{
    const std::optional<QString> candidate = phpBinaryPath(executableDirectory);
    if (!candidate)
        return std::nullopt;
    std::unique_ptr<PHPProcess> probe;
    try {
        PHPProcess::Options options;
        options.program = *candidate;
        options.arguments = {QStringLiteral("-r"), QStringLiteral("echo PHP_VERSION;")};
        options.output = PHPProcess::Stdio::pipe;
        probe = PHPProcess::launch(options);
    } catch (const ProcessLaunchError&) {
        return std::nullopt;
    }
    // A candidate that hangs counts as none rather than leaving "Checking for
    // PHP…" on screen for ever.
    const PHPProcess::Exchange exchange = probe->communicate({}, probeTimeoutMs);
    if (exchange.timedOut || probe->exitStatus() != 0)
        return std::nullopt;
    const QString version = QString::fromUtf8(exchange.output).trimmed();
    if (version.isEmpty())
        return std::nullopt;
    return PHPInstallation{*candidate, version};
}

int PHPRuntime::firstFreePort(int from)
{
    for (int port = from; port < from + maxPortsTried && port <= 65535; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (bound)
            return port;
    }
    return from;
}

int PHPRuntime::startPort()
{
    const int preferred = Platform::userDefaults()->value(QStringLiteral("preferredServerPort"), 0).toInt();
    return preferred >= 1 && preferred <= 65535 ? preferred : defaultStartPort;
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

    m_port = firstFreePort(startPort());
    m_projectDirectory = projectDirectory;
    m_process.reset();

    auto start = std::make_shared<Start>();
    start->port = m_port;
    QFuture<QUrl> future = start->promise.future();
    start->promise.start();
    try {
        PHPProcess::Options options;
        options.program = phpPath;
        options.arguments = {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                             QStringLiteral("router.php")};
        options.workingDirectory = projectDirectory.toLocalFile();
        options.input = PHPProcess::Stdio::inherit;
        m_process = PHPProcess::launch(options);
    } catch (const ProcessLaunchError& error) {
        start->promise.setException(std::make_exception_ptr(error));
        start->promise.finish();
        return future;
    }
    start->process = m_process;
    attempt(start);
    return future;
}

void PHPRuntime::attempt(const std::shared_ptr<Start>& start)
{
    if (start->promise.isCanceled()) {
        start->promise.finish();
        return;
    }
    // A process stopped by stop() or by a later start gets no more requests.
    if (!start->process->isRunning()) {
        pauseThenRetry(start);
        return;
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(start->port)));
    request.setTransferTimeout(probeRequestTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, start] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.isValid() ? status.toInt() : 0;
        if (reply->error() == QNetworkReply::NoError && code >= 200 && code <= 399) {
            start->promise.addResult(serverURL(start->port));
            start->promise.finish();
            return;
        }
        pauseThenRetry(start);
    });
}

void PHPRuntime::pauseThenRetry(const std::shared_ptr<Start>& start)
{
    QTimer::singleShot(readinessPauseMs, Qt::PreciseTimer, this, [this, start] {
        if (start->promise.isCanceled()) {
            start->promise.finish();
            return;
        }
        if (start->counter == readinessAttempts - 1) {
            start->process->terminate();
            start->promise.setException(std::make_exception_ptr(PHPRuntimeError::serverDidNotStart()));
            start->promise.finish();
            return;
        }
        ++start->counter;
        attempt(start);
    });
}

void PHPRuntime::stop()
{
    if (m_process)
        m_process->terminate();
}
