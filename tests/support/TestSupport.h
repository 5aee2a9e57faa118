#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// Shared fixtures for tests that touch real files, php and MariaDB.
namespace TestSupport {

// Makes sure a QCoreApplication exists (timers, queued calls, QProcess
// signals need one); GUI tests create their QApplication before calling this.
void ensureCoreApplication();

// A fresh folder removed when the object dies.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Writes `contents` to `relative` (creating folders); returns the path.
    QString write(const QString& relative, const QByteArray& contents) const;

private:
    QTemporaryDir m_dir;
};

QByteArray readFile(const QString& path);
QString sourceDir();  // the repository root
QString resourcesDir();  // the repository's resources/

// Compares `actual` byte for byte with the committed file at `relative` (from
// the repository root); a mismatch names the file. VARNELITH_WRITE_FIXTURES=1
// writes the file instead, to capture the current output once.
void expectFixture(const QString& relative, const QByteArray& actual);

// The php executable the tests use (VARNELITH_TEST_PHP or /usr/bin/php).
QString phpPath();

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program to completion (stdin fed from `input`); -1 exit when it could not start.
ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                  const QString& workingDirectory = {}, int timeoutMs = 60000);

// Whether process `pid` runs: neither gone nor a zombie waiting to be reaped.
bool isLiving(long pid);

// A free TCP port on 127.0.0.1, below the range outgoing connections use.
int freePort();

// Whether something accepts connections on 127.0.0.1:port.
bool canConnect(int port);

// `php -S 127.0.0.1:<port> [router]` in a folder, in its own process group and
// killed with the test process if it dies; stopped in the destructor.
class PhpServer {
public:
    explicit PhpServer(const QString& documentRoot, const QString& router = {});
    ~PhpServer();
    bool isRunning() const { return m_pid > 0; }
    int port() const { return m_port; }
    QString baseUrl() const;
    void stop();

private:
    long m_pid = -1;
    int m_port = 0;
};

// A plain HTTP GET (or POST with a form body) against 127.0.0.1 through curl;
// `path` is sent as is, dot-segments included.
struct HttpResponse {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};
HttpResponse httpGet(int port, const QString& path);
HttpResponse httpPost(int port, const QString& path, const QByteArray& formBody,
                      const QByteArray& cookieJarPath = {});

// The MariaDB server that scripts/test starts for the run (tests/support/mariadb-fixture).
struct MariaDB {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString user;
    QString password;
    QString database;
};
// The running server, or nothing (the caller then skips loudly).
std::optional<MariaDB> mariaDB();

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);

}  // namespace TestSupport

// Skips the current test with a loud message when MariaDB is not there.
#define REQUIRE_MARIADB(var)                                                                         \
    const auto var##Opt = TestSupport::mariaDB();                                                    \
    if (!var##Opt)                                                                                   \
        GTEST_SKIP() << "*** MariaDB is not running: start the tests through scripts/test ***";      \
    const TestSupport::MariaDB& var = *var##Opt
