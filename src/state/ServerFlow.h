#pragma once

#include "project/PHPInstallation.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class PHPRuntime;
struct AppProject;

// The php executable and the open project's preview server. Its runtime is
// the application's only server runner: a start for another project stops
// the one that ran.
class ServerFlow : public QObject {
    Q_OBJECT
public:
    explicit ServerFlow(QObject* parent = nullptr);

    std::optional<PHPInstallation> php() const { return m_php; }
    void setPhp(const std::optional<PHPInstallation>& value);
    // PHP detection has finished (or PHP was installed).
    bool phpChecked() const { return m_phpChecked; }
    void setPhpChecked(bool value);
    bool serverRunning() const { return m_serverRunning; }
    void setServerRunning(bool value);
    // "http://127.0.0.1:<port>", no path, while a server runs.
    std::optional<QUrl> previewURL() const { return m_previewURL; }
    void setPreviewURL(const std::optional<QUrl>& value);

    PHPRuntime& runtime() const { return *m_runtime; }

    // Starts (or finds running) the project's server and resolves to its base
    // URL. Fails with the runtime's error; cancelling stops the waiting.
    QFuture<QUrl> start(const QString& phpPath, const AppProject& project);
    // Stops the server and waits for it; both flags are cleared in any case.
    void stop();

    // The page's address under `base`: the base itself for "index", else
    // the base with the path "/<slug>"; none without a usable base.
    static std::optional<QUrl> pageURL(const QString& slug, const std::optional<QUrl>& base);

signals:
    void phpChanged();
    void phpCheckedChanged();
    void serverRunningChanged();
    void previewURLChanged();

private:
    std::optional<PHPInstallation> m_php;
    bool m_phpChecked = false;
    bool m_serverRunning = false;
    std::optional<QUrl> m_previewURL;
    PHPRuntime* m_runtime;  // child: stopped and reaped with the flow
};
