/*
 * Runs the PHP installer as a child process and tracks whether a usable PHP installation is
 * detected. runInstall starts the command with stderr merged into one pipe, makes that pipe
 * non-blocking and watches it with a socket notifier; each read is split into entries and appended
 * to the output. A 50 ms timer polls for the installer's exit, drains what is left and calls
 * finishInstall, which tears down the notifier and timer and detects again. setDetected stores
 * each detection result and emits changed; when an installation first appears it also queues the
 * on-installed action for a later event-loop turn.
 */
#include "ui/php/PHPInstallModel.h"

#include "common/ChildProcess.h"
#include "common/Logging.h"
#include "common/Platform.h"
#include "project/PHPRuntime.h"

#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Space-separated package names, appended to both the pkexec script and the manual command so the
// two always install the same set.
const QString packages = QStringLiteral("php-cli php-sqlite3 php-mysql php-mbstring");

}  // namespace

PHPInstallModel::InstallCommand PHPInstallModel::packageManagerCommand()
{
    // pkexec clears the environment, so the non-interactive front end is set
    // inside the call.
    const QString script = QStringLiteral("apt-get update && apt-get install -y ") + packages;
    InstallCommand command;
    command.program = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    command.arguments = {QStringLiteral("env"), QStringLiteral("DEBIAN_FRONTEND=noninteractive"),
                         QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
    command.display = QStringLiteral("pkexec env DEBIAN_FRONTEND=noninteractive /bin/sh -c '%1'").arg(script);
    command.tool = QStringLiteral("pkexec");
    // A button can only work when both pkexec and apt-get are found on the search path; if either
    // is missing the view falls back to the manual command.
    command.available = !command.program.isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty();
    command.manual = QStringLiteral("sudo apt-get update && sudo apt-get install -y ") + packages;
    return command;
}

QStringList PHPInstallModel::splitRead(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QStringList lines;
    QString piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // CR LF is one character to the splitter: it stays inside the entry.
        if (c == QLatin1Char('\n') && !(i > 0 && text.at(i - 1) == QLatin1Char('\r'))) {
            // Consecutive line feeds leave empty pieces, which are dropped: "a\n\nb" gives two
            // entries. A line cut across two reads becomes two entries.
            if (!piece.isEmpty())
                lines.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    // The last piece is kept even without a trailing line feed.
    if (!piece.isEmpty())
        lines.append(piece);
    return lines;
}

PHPInstallModel::PHPInstallModel(QObject* parent)
    : QObject(parent), m_executableDirectory(Platform::executableDirectory()), m_command(packageManagerCommand())
{
}

PHPInstallModel::~PHPInstallModel() = default;

void PHPInstallModel::appear()
{
    setDetected(PHPRuntime::detectPHP(m_executableDirectory));
}

void PHPInstallModel::setDetected(std::optional<PHPInstallation> installation)
{
    // True only on a change from no installation to one, so a repeated detection of an already
    // known installation queues nothing.
    const bool appears = installation && !m_detected;
    m_detected = std::move(installation);
    emit changed();
    // The confirmation line calls the action once it is on screen.
    if (appears) {
        const PHPInstallation found = *m_detected;
        // The result is captured by value, so the queued call sees this detection even if
        // m_detected changes first; with `this` as context, the call is dropped if the model is
        // destroyed before it runs.
        QTimer::singleShot(0, this, [this, found] { callOnInstalled(found); });
    }
}

void PHPInstallModel::callOnInstalled(const PHPInstallation& installation)
{
    if (m_onInstalled)
        m_onInstalled(installation);
}

void PHPInstallModel::runInstall()
{
    // A second request while an installer runs is ignored.
    if (m_installing)
        return;
    m_installing = true;
    // Each run starts the output afresh with the echoed command.
    m_output = {QStringLiteral("$ ") + m_command.display};
    emit changed();
    try {
        ChildProcess::Options options;
        options.program = m_command.program;
        options.arguments = m_command.arguments;
        options.output = ChildProcess::Stdio::pipe;
        options.errorIntoOutput = true;
        m_process = ChildProcess::launch(options);
    } catch (const ProcessLaunchError& error) {
        // The reason comes from the launch error's errno; finishInstall still runs, so detection
        // happens even when nothing started.
        m_output.append(QStringLiteral("Could not start %1: %2")
                            .arg(m_command.tool, QString::fromLocal8Bit(std::strerror(error.errorNumber()))));
        finishInstall();
        return;
    }
    const int fd = m_process->outputFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PHPInstallModel::readAvailable);
    // The stream ends when the installer exits, even if a child of it still
    // holds the pipe open.
    m_exitPoll = new QTimer(this);
    m_exitPoll->setInterval(50);
    connect(m_exitPoll, &QTimer::timeout, this, &PHPInstallModel::checkFinished);
    m_exitPoll->start();
}

void PHPInstallModel::readAvailable()
{
    if (!m_process || m_process->outputFd() < 0)
        return;
    QByteArray bytes;
    char buffer[16384];
    bool ended = false;
    for (;;) {
        // Loops until the pipe has nothing more to give, collecting everything into one buffer.
        const ssize_t n = ::read(m_process->outputFd(), buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream is EOF (n == 0) or any error other than EAGAIN; EAGAIN only means no data
        // for now.
        ended = n == 0 || errno != EAGAIN;
        break;
    }
    // Teardown happens once: afterwards m_notifier is null, and the closed output stops further
    // reads.
    if (ended && m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
        m_process->closeOutput();
    }
    const QStringList lines = splitRead(bytes);
    if (!lines.isEmpty()) {
        m_output.append(lines);
        emit changed();
    }
}

void PHPInstallModel::checkFinished()
{
    if (!m_process || m_process->isRunning())
        return;
    // Output still in the pipe when the process exits is read before finishInstall tears down the
    // notifier.
    readAvailable();
    finishInstall();
}

void PHPInstallModel::finishInstall()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_exitPoll) {
        m_exitPoll->stop();
        m_exitPoll->deleteLater();
        m_exitPoll = nullptr;
    }
    // The process is released before detection, so a new runInstall can start as soon as
    // installing is false.
    m_process.reset();
    m_installing = false;
    // Success is judged by detection alone, not by the installer's exit status.
    const std::optional<PHPInstallation> found = PHPRuntime::detectPHP(m_executableDirectory);
    setDetected(found);
    if (found)
        callOnInstalled(*found);
    else
        qCWarning(lcUI, "No PHP was found after running %s.", qUtf8Printable(m_command.tool));
}

void PHPInstallModel::chooseBinary(const QString& path)
{
    if (path.isEmpty())
        return;
    // Stored even when it turns out not to work: the user chose it.
    Platform::userDefaults()->setValue(QStringLiteral("customPHPPath"), path);
    // When nothing is found, m_detected stays as it was and changed is not emitted.
    if (const std::optional<PHPInstallation> found = PHPRuntime::detectPHP(m_executableDirectory)) {
        setDetected(found);
        callOnInstalled(*found);
    }
}
