#pragma once

#include "services/QuorvexDiskImageDownloadSession.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

// What the download tests share: a Downloads folder of their own, named the
// way the desktop names it (user-dirs.dirs in the config folder), and a
// record of everything a session announces.
namespace DownloadTesting {

class DownloadsFolder {
public:
    // `create` false leaves the named folder missing.
    explicit DownloadsFolder(bool create = true)
        : m_savedConfig(qgetenv("XDG_CONFIG_HOME")), m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        m_path = m_root.file(QStringLiteral("home/Downloads"));
        if (create)
            QDir().mkpath(m_path);
        m_root.write(QStringLiteral("config/user-dirs.dirs"),
                     "XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(m_path) + "\"\n");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.file(QStringLiteral("config"))));
    }
    ~DownloadsFolder()
    {
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    DownloadsFolder(const DownloadsFolder&) = delete;
    DownloadsFolder& operator=(const DownloadsFolder&) = delete;

    QString path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // Everything in the folder (hidden and partial files, links included), sorted.
    QStringList entries() const
    {
        return QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // The folder above Downloads, where a name with "../" would have landed.
    QStringList homeEntries() const
    {
        return QDir(m_root.file(QStringLiteral("home"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                                   QDir::Name);
    }

private:
    TestSupport::TempDir m_root;
    QString m_path;
    QByteArray m_savedConfig;
    bool m_hadConfig;
};

// Every phase and progress change in the order announced.
class Announcements {
public:
    explicit Announcements(QuorvexDiskImageDownloadSession& session)
    {
        QObject::connect(&session, &QuorvexDiskImageDownloadSession::phaseChanged, &m_context,
                         [this](const QuorvexDiskImageDownloadSession::Phase& phase) {
                             m_phases.append(phase.debugText());
                             m_events.append(QStringLiteral("phase"));
                         });
        QObject::connect(&session, &QuorvexDiskImageDownloadSession::progressChanged, &m_context,
                         [this](double progress) {
                             m_progress.append(progress);
                             m_events.append(QStringLiteral("progress"));
                         });
    }
    QStringList phases() const { return m_phases; }
    QList<double> progress() const { return m_progress; }
    QStringList events() const { return m_events; }

private:
    QObject m_context;
    QStringList m_phases;
    QList<double> m_progress;
    QStringList m_events;
};

inline QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Reproducible bytes that no two offsets share by accident.
inline QByteArray archiveBytes(qsizetype size, quint32 seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// A reply that sends `body` in chunks of `chunkSize` bytes, `delayMs` apart.
inline LocalHttpServer::Reply slowReply(const QByteArray& body, qsizetype chunkSize, int delayMs,
                                        QList<QPair<QByteArray, QByteArray>> headers = {})
{
    LocalHttpServer::Reply reply;
    reply.headers = std::move(headers);
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/gzip")));
    for (qsizetype offset = 0; offset < body.size(); offset += chunkSize)
        reply.chunks.append(body.mid(offset, chunkSize));
    reply.chunkDelayMs = delayMs;
    return reply;
}

inline LocalHttpServer::Reply wholeReply(const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    LocalHttpServer::Reply reply;
    reply.headers = std::move(headers);
    reply.body = body;
    return reply;
}

}  // namespace DownloadTesting
