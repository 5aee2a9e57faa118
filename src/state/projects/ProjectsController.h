#pragma once

#include "project/PHPInstallation.h"
#include "project/WebsiteExport.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class AppState;
class DesignFlow;
class EditorController;
class EditorSession;
class PreviewSession;
class ServerFlow;
class SourceStore;
class VarnelithGenerator;
struct AppProject;

// Start-up, opening projects, the preview server, the project and page
// operations and the website export. Everything runs on the main thread;
// php detection and the export alone run on pool threads, and the waits for
// server starts are continuations with the controller as context.
class ProjectsController : public QObject {
    Q_OBJECT
public:
    // The sub-states and sessions a project's opening fills or clears.
    struct Parts {
        ServerFlow& server;
        SourceStore& sources;
        DesignFlow& design;
        PreviewSession& preview;
        EditorSession& editorSession;
    };

    // `executableDirectory` is where php detection looks for the php beside the program.
    ProjectsController(AppState& state, EditorController& editor, VarnelithGenerator& generator, Parts parts,
                       QString executableDirectory, QObject* parent = nullptr);

    // --- Start-up and opening (ProjectsControllerStartup.cpp) ---
    void start();
    void phpDidBecomeAvailable(const PHPInstallation& installation);
    // Makes `project` the open one: stores it, loads its own state and, when
    // `serve`, starts its server. The one way a project becomes current; the
    // future finishes with the server's start (at once without it).
    QFuture<void> makeProjectCurrent(const AppProject& project, bool serve = true);
    void openProject(const AppProject& project);
    void ensureSiteChrome(const AppProject& project);
    void prepareLocalModelIfPresent();
    QFuture<void> startServer();
    QFuture<void> startupFinished() const { return m_startup->future(); }
    void openSourceFile(const QString& path);
    void previewDidNavigate(const QUrl& url);

    // --- Projects, pages and the export (ProjectsController.cpp) ---
    // The PHP source of a blank page: a new project's welcome page for
    // "index", the project store's empty page otherwise.
    static QString welcomePageSource(const QString& page, const QString& projectName);
    QFuture<void> createProject(const QString& name);
    QFuture<void> renameProject(const AppProject& project, const QString& newName);
    QFuture<void> deleteProject(const AppProject& project);
    void addPage(const QString& name);
    void deleteCurrentPage();
    QFuture<void> exportWebsite(WebsiteExportKind kind, const QString& destination);

private:
    void finishStartup(const std::optional<PHPInstallation>& php);
    void openFirstProject();
    // What a deleted open project leaves: nothing of it shown or held.
    void clearProjectState();
    void exportStaticSnapshot(const AppProject& project, const QString& destination,
                              const std::shared_ptr<QPromise<void>>& promise);
    // Reports a running export's progress and outcome through `promise`.
    void followExport(QFuture<QString> exported, const std::shared_ptr<QPromise<void>>& promise);
    static std::shared_ptr<QPromise<void>> startedPromise();

    AppState& m_state;
    EditorController& m_editor;
    VarnelithGenerator& m_generator;
    Parts m_parts;
    const QString m_executableDirectory;
    std::shared_ptr<QPromise<void>> m_startup = startedPromise();
};
