#pragma once

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

namespace TestSupport {

// `python3 -m http.server` serving a folder on 127.0.0.1, as a visitor's
// plain static host would; its request log is read back once the browser is done.
class StaticFileServer {
public:
    // Waits until the folder's `probe` file is served.
    explicit StaticFileServer(const QString& folder, const QString& probe = QStringLiteral("/README.txt"))
        : m_port(freePort())
    {
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(m_port),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
        m_process.waitForStarted();
        const QDeadlineTimer deadline(30000);
        while (httpGet(m_port, probe).status != 200 && !deadline.hasExpired())
            QThread::msleep(100);
    }
    ~StaticFileServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    StaticFileServer(const StaticFileServer&) = delete;
    StaticFileServer& operator=(const StaticFileServer&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    // Everything the server logged so far.
    QString log()
    {
        m_process.waitForReadyRead(500);
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Each GET as "<path> <status>", the favicon aside.
    QStringList requests()
    {
        QStringList out;
        static const QRegularExpression request(QStringLiteral("\"GET ([^ ]+) HTTP/[0-9.]+\" (\\d+)"));
        for (auto it = request.globalMatch(log()); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(1) != QStringLiteral("/favicon.ico"))
                out << match.captured(1) + QLatin1Char(' ') + match.captured(2);
        }
        return out;
    }

private:
    QProcess m_process;
    int m_port;
    QString m_log;
};

}  // namespace TestSupport
