#pragma once

#include "project/PHPInstallation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ChildProcess;
class QSocketNotifier;
class QTimer;

// What the PHP installation view shows and does, without any widget: the
// installer's streamed output, whether it runs, and the installation found.
class PHPInstallModel : public QObject {
    Q_OBJECT
public:
    // The installer: the distribution's package manager through pkexec.
    struct InstallCommand {
        QString program;
        QStringList arguments;
        QString display;     // what "$ …" shows
        QString tool;        // named in "Could not start <tool>: …"
        bool available = true;  // false: the view shows `manual` instead of a button
        QString manual;      // the command to run by hand
    };
    static InstallCommand packageManagerCommand();

    // One read of installer output as entries: split at line feeds (a CR LF
    // stays inside its entry), empty pieces dropped, invalid UTF-8 replaced.
    static QStringList splitRead(const QByteArray& bytes);

    explicit PHPInstallModel(QObject* parent = nullptr);
    ~PHPInstallModel() override;

    // Tests point these at folders without the php link and at stand-in commands.
    void setExecutableDirectory(const QString& directory) { m_executableDirectory = directory; }
    void setInstallCommand(const InstallCommand& command) { m_command = command; }
    void setOnInstalled(std::function<void(const PHPInstallation&)> action) { m_onInstalled = std::move(action); }

    const InstallCommand& installCommand() const { return m_command; }
    const QStringList& output() const { return m_output; }
    bool installing() const { return m_installing; }
    const std::optional<PHPInstallation>& detected() const { return m_detected; }

    // The view appeared: detect again (blocks while the version probe runs).
    void appear();
    void runInstall();
    // The user picked `path` in the open panel; empty when they cancelled.
    void chooseBinary(const QString& path);

signals:
    void changed();

private:
    void setDetected(std::optional<PHPInstallation> installation);
    void callOnInstalled(const PHPInstallation& installation);
    void readAvailable();
    void checkFinished();
    void finishInstall();

    QString m_executableDirectory;
    InstallCommand m_command;
    std::function<void(const PHPInstallation&)> m_onInstalled;
    QStringList m_output;
    bool m_installing = false;
    std::optional<PHPInstallation> m_detected;

    std::unique_ptr<ChildProcess> m_process;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_exitPoll = nullptr;
};
