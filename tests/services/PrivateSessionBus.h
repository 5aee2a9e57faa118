#pragma once

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <functional>

// A D-Bus daemon of the test's own (no activatable services, so nothing on
// the machine is started by a call), with connections made on demand.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString config = m_folder.write(
            QStringLiteral("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
                QFile::encodeName(m_folder.file(QStringLiteral("bus"))) +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                "</policy></busconfig>\n");
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateSessionBus()
    {
        // Connections handed out must be let go of before theirs is closed.
        if (m_onClose)
            m_onClose();
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // Runs before the connections close (to clear where the test stored one).
    void onClose(std::function<void()> callback) { m_onClose = std::move(callback); }
    QDBusConnection connect(const QString& name)
    {
        const QString unique = name + QString::number(reinterpret_cast<quintptr>(this));
        m_connections.append(unique);
        return QDBusConnection::connectToBus(m_address, unique);
    }

private:
    TestSupport::TempDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    std::function<void()> m_onClose;
};

// Answers the file manager's ShowItems on a bus and records each call.
class FileManagerRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    struct Call {
        QStringList uris;
        QString startupId;
    };
    QList<Call> calls;

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) { calls.append({uris, startupId}); }
    // Answered in turn with ShowItems: a test's probe that earlier calls have arrived.
    Q_SCRIPTABLE void Ping() {}
};
