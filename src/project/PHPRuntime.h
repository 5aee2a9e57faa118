#pragma once

#include "common/Platform.h"
#include "project/PHPInstallation.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class ChildProcess;
class QNetworkAccessManager;

// Runs PHP's built-in web server for one project folder at a time and finds
// the php executable everything else uses. Lives on the main thread: the
// server is launched from here because the kernel's parent-death signal fires
// when the launching thread ends, and that must be the application's end.
class PHPRuntime : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultStartPort = 8961;

    // How long readiness may take: the whole wait while php runs (php alone
    // can take seconds to listen on a busy machine), the longest pause after
    // a failed probe (the first pauses are shorter: php mostly listens within
    // a few tens of milliseconds), and each probe request's own limit (Qt's
    // requests have none, and a router that accepts and never answers would
    // hold a probe for ever).
    struct Timing {
        int readinessLimitMs = 30000;
        int pauseMs = 200;
        int probeTimeoutMs = 3000;
    };

    explicit PHPRuntime(QObject* parent = nullptr);
    explicit PHPRuntime(const Timing& timing, QObject* parent = nullptr);
    ~PHPRuntime() override;

    // The php beside the executable, else the user's `customPHPPath`, when
    // it passes the executable test, else the first `php` on the PATH (an
    // installed or copied program has no link beside it). Runs nothing.
    static std::optional<QString> phpBinaryPath(const QString& executableDirectory = Platform::executableDirectory());
    // That candidate with the version it reports; nothing when there is no
    // candidate or it does not answer `php -r 'echo PHP_VERSION;'` in time.
    // Blocks until the probe has ended.
    static std::optional<PHPInstallation> detectPHP(
        const QString& executableDirectory = Platform::executableDirectory(), int probeTimeoutMs = 15000);
    // Tests: the folders searched in place of the PATH (an empty list finds
    // nothing); nothing restores the PATH.
    static void setSearchPathOverride(std::optional<QStringList> folders);
    // First port from `from` (at most 200, never above 65535) that binds on
    // 127.0.0.1, or `from` itself. Only tests: php binds it a moment later.
    static int firstFreePort(int from);
    // `preferredServerPort` when it is a whole number in 1...65535, else 8961.
    static int startPort();

    // "http://127.0.0.1:<port>" while the last launched server runs.
    std::optional<QUrl> baseURL();
    // Makes sure a server for the folder runs and resolves to its base URL once
    // that very server answers with any HTTP status (what "/" answers is the
    // site's business); a php that finds its port taken meanwhile is started
    // again on the next free one. Fails with ProcessLaunchError, or with
    // PHPRuntimeError as soon as php exits or once the readiness limit has
    // passed; a cancelled future stops the probes and leaves the server running.
    QFuture<QUrl> start(const QString& phpPath, const QUrl& projectDirectory);
    // Stops the running server (its whole process group) and waits for it.
    void stop();

    int port() const { return m_port; }
    std::optional<QUrl> projectDirectory() const { return m_projectDirectory; }
    // Process id of the last launched server, or -1.
    long processId() const;

private:
    struct Start;
    void attempt(const std::shared_ptr<Start>& start);
    void pauseThenRetry(const std::shared_ptr<Start>& start);
    void giveUp(const std::shared_ptr<Start>& start);
    void launch(const std::shared_ptr<Start>& start);

    std::shared_ptr<ChildProcess> m_process;
    std::optional<QUrl> m_projectDirectory;
    int m_port = 0;
    // Changes with every start and stop: an older start never relaunches.
    quint64 m_generation = 0;
    Timing m_timing;
    QNetworkAccessManager* m_network = nullptr;
};
