#pragma once

#include "project/AIProviderOption.h"
#include "ai/ChatIntent.h"
#include "ai/CoreAIModelStore.h"
#include "common/Platform.h"
#include "data/MySQLConnectionConfig.h"
#include "project/AppProject.h"
#include "project/DesignSystem.h"
#include "project/PHPInstallation.h"
#include "project/WebsiteExport.h"
#include "state/ChatMessage.h"
#include "state/chat/DesignRequestParser.h"
#include "state/PreservationChoice.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <optional>

class ChatController;
class DataController;
class DesignFlow;
class EditorController;
class EditorSession;
class EditsController;
class PreviewSession;
class ProjectsController;
class QTimer;
class ServerFlow;
class SourceStore;
class ThumbnailStore;
class VarnelithGenerator;

// The one record every view, tab and intent reads and calls. It lives on the
// main thread; every property has its own change signal, emitted only when a
// write changes the value, except where a comment says otherwise. The
// operations that start from the user belong to a controller per feature
// (projects/, editor/, edits/, chat/, data/), which the state composes and
// calls on; each controller is handed what it works with when it is made.
class AppState : public QObject {
    Q_OBJECT
public:
    // The preview reload after a design change waits this long after the last one.
    static constexpr int designReloadDelayMs = 350;

    // `executableDirectory` is where php detection and the MySQL runners look
    // for the php beside the program.
    explicit AppState(QString executableDirectory = Platform::executableDirectory(), QObject* parent = nullptr);
    // With a generator of the caller's, for tests that script the models.
    AppState(QString executableDirectory, std::unique_ptr<VarnelithGenerator> generator, QObject* parent = nullptr);
    ~AppState() override;

    // The application's instance: made on first use, on the main thread, and
    // never released. Tests make their own.
    static AppState& shared();

    const QString& executableDirectory() const { return m_executableDirectory; }

    // The projects found in the projects folder.
    const QList<AppProject>& projects() const { return m_projects; }
    void setProjects(const QList<AppProject>& value);
    // The open project.
    const std::optional<AppProject>& activeProject() const { return m_activeProject; }
    void setActiveProject(const std::optional<AppProject>& value);

    PreviewSession& preview() const { return *m_preview; }
    EditorSession& editor() const { return *m_editor; }

    // The outcome of the last operation.
    const QString& statusLine() const { return m_statusLine; }
    void setStatusLine(const QString& value);
    // Shows a failure on the status line and logs it: the line keeps only
    // the latest outcome, the log keeps every failure.
    void showFailure(const QString& text);
    // Page slugs of the open project.
    const QStringList& pages() const { return m_pages; }
    void setPages(const QStringList& value);
    const QString& currentPage() const { return m_currentPage; }
    void setCurrentPage(const QString& value);

    // A proposed full replacement waiting for the user. Every write notifies;
    // writing none drops it without a status text.
    const std::optional<PreservationChoice>& pendingPreservationChoice() const { return m_pendingPreservationChoice; }
    void setPendingPreservationChoice(const std::optional<PreservationChoice>& value);

    // Pages already offered to the visual-editor conversion in this run.
    const QSet<QString>& editorConvertAttempted() const { return m_editorConvertAttempted; }
    void setEditorConvertAttempted(const QSet<QString>& value);
    // The conversion's own bookkeeping: always notifies.
    void markEditorConvertAttempted(const QString& page);

    bool isRetryingPreservation() const { return m_isRetryingPreservation; }
    void setIsRetryingPreservation(bool value);

    // The model AI edits use. Every write, equal or not, then writes the
    // project's AI settings; only a change notifies.
    AIProviderOption aiProvider() const { return m_aiProvider; }
    void setAiProvider(AIProviderOption value);
    // The project's own model bundle. Every write writes the AI settings and
    // then scans for model bundles again (also while restoring).
    const std::optional<QUrl>& coreAIResourceURL() const { return m_coreAIResourceURL; }
    void setCoreAIResourceURL(const std::optional<QUrl>& value);
    const QList<CoreAIModelDescriptor>& discoveredCoreAIModels() const { return m_discoveredCoreAIModels; }
    void setDiscoveredCoreAIModels(const QList<CoreAIModelDescriptor>& value);
    bool varnelithCorePrepared() const { return m_varnelithCorePrepared; }
    void setVarnelithCorePrepared(bool value);

    // Transcripts by project name, in memory only.
    const QHash<QString, QList<ChatMessage>>& chatsByProjectID() const { return m_chatsByProjectID; }
    void setChatsByProjectID(const QHash<QString, QList<ChatMessage>>& value);
    // The open project's transcript; empty without one. chatMessagesChanged
    // follows the open project and the transcripts.
    QList<ChatMessage> chatMessages() const;
    // Appends to the open project's transcript; dropped without an open project.
    void appendChatMessage(const ChatMessage& message);
    // Appends to the transcript of the listed project named `projectName`,
    // open or not: a reply belongs to the project it was asked in. Dropped
    // when no listed project has that name (deleted or renamed since).
    void appendChatMessageToProject(const QString& projectName, const ChatMessage& message);

    // The open project's design; views edit it, then call updateProjectDesign.
    const DesignSystem& projectDesign() const { return m_projectDesign; }
    void setProjectDesign(const DesignSystem& value);
    // Stores and saves the open project's design, then reloads the preview
    // once the design has been still for designReloadDelayMs.
    void updateProjectDesign(const DesignSystem& design);
    // Whether a design reload is waiting to fire.
    bool hasDesignReloadTask() const { return m_designReloadTask != nullptr; }

    // The page thumbnails; none until the GUI hands its store in.
    ThumbnailStore* thumbnailCapture() const { return m_thumbnailCapture.get(); }
    void setThumbnailCapture(std::unique_ptr<ThumbnailStore> store);
    // Empties the thumbnails, when there is a store.
    void clearThumbnailImages();

    // The open project's live MySQL source.
    const std::optional<MySQLConnectionConfig>& mysqlSource() const { return m_mysqlSource; }
    void setMysqlSource(const std::optional<MySQLConnectionConfig>& value);
    bool isConnectingMySQL() const { return m_isConnectingMySQL; }
    void setIsConnectingMySQL(bool value);
    const std::optional<QString>& mysqlTestResult() const { return m_mysqlTestResult; }
    void setMysqlTestResult(const std::optional<QString>& value);

    // Installed by the workspace window: brings its preview forward. Every
    // write notifies (actions cannot be compared).
    const std::function<void()>& showPreviewInWorkspace() const { return m_showPreviewInWorkspace; }
    void setShowPreviewInWorkspace(std::function<void()> action);

    DesignFlow& design() const { return *m_design; }
    ServerFlow& server() const { return *m_server; }
    SourceStore& sources() const { return *m_sources; }
    VarnelithGenerator& generator() const { return *m_generator; }

    ProjectsController& projectsController() const { return *m_projectsController; }
    EditorController& editorController() const { return *m_editorController; }
    EditsController& editsController() const { return *m_editsController; }
    ChatController& chatController() const { return *m_chatController; }
    DataController& dataController() const { return *m_dataController; }

    // While set, AI-setting changes are not written to the manifest.
    bool restoringProjectAISettings() const { return m_restoringProjectAISettings; }
    void setRestoringProjectAISettings(bool value);

    // Writes aiProvider and coreAIResourceURL into the open project's app.json.
    void persistProjectAISettings();

signals:
    void projectsChanged();
    void activeProjectChanged();
    void statusLineChanged();
    void pagesChanged();
    void currentPageChanged();
    void pendingPreservationChoiceChanged();
    void editorConvertAttemptedChanged();
    void isRetryingPreservationChanged();
    void aiProviderChanged();
    void coreAIResourceURLChanged();
    void discoveredCoreAIModelsChanged();
    void varnelithCorePreparedChanged();
    void chatsByProjectIDChanged();
    void chatMessagesChanged();
    void projectDesignChanged();
    void mysqlSourceChanged();
    void isConnectingMySQLChanged();
    void mysqlTestResultChanged();
    void showPreviewInWorkspaceChanged();
    void designReloadTaskChanged();
    void restoringProjectAISettingsChanged();

private:
    void setDesignReloadTask(QTimer* task);

    const QString m_executableDirectory;
    QList<AppProject> m_projects;
    std::optional<AppProject> m_activeProject;
    PreviewSession* m_preview;
    EditorSession* m_editor;
    QString m_statusLine;
    QStringList m_pages{QStringLiteral("index")};
    QString m_currentPage = QStringLiteral("index");
    std::optional<PreservationChoice> m_pendingPreservationChoice;
    QSet<QString> m_editorConvertAttempted;
    bool m_isRetryingPreservation = false;
    AIProviderOption m_aiProvider = AIProviderOption::foundation;
    std::optional<QUrl> m_coreAIResourceURL;
    QList<CoreAIModelDescriptor> m_discoveredCoreAIModels;
    bool m_varnelithCorePrepared = false;
    QHash<QString, QList<ChatMessage>> m_chatsByProjectID;
    DesignSystem m_projectDesign;
    std::unique_ptr<ThumbnailStore> m_thumbnailCapture;
    std::optional<MySQLConnectionConfig> m_mysqlSource;
    bool m_isConnectingMySQL = false;
    std::optional<QString> m_mysqlTestResult;
    std::function<void()> m_showPreviewInWorkspace;
    QTimer* m_designReloadTask = nullptr;  // child: cancelled by deleting it, gone with the state
    DesignFlow* m_design;
    ServerFlow* m_server;
    SourceStore* m_sources;
    std::unique_ptr<VarnelithGenerator> m_generator;
    bool m_restoringProjectAISettings = false;

    // --- The controllers' operations, passed on to them (AppStateOperations.cpp) ---
public:
    // The PHP source of a blank page: a new project's welcome page for
    // "index", the project store's empty page otherwise.
    static QString welcomePageSource(const QString& page, const QString& projectName);

    // -- The visual editor and form binding (editor/EditorController) --
    // Makes `slug` current when it is one of the pages: clears the preview's
    // expectation, reloads the preview and prepares the page for the editor.
    void selectPage(const QString& slug);
    // Converts the current page once per run when it has no surface, then
    // loads it into the editor, unless the editor already holds it.
    void convertCurrentPageForEditing();
    // Saves a save still waiting for its debounce, now. Call it before page
    // files or project folders are written, moved or deleted elsewhere.
    void flushPendingEditorSave();
    // Flushes, then reads the current page's surface and bound ids.
    void reloadEditorSurface();
    // Reads the current page's file again when the source tab shows it.
    void refreshCurrentPageSource();
    void applyInlineTextEdit(const QString& id, const QString& text);
    // Every committed edit: validated at once, saved after the debounce.
    void editorSurfaceDidChange(const nlohmann::json& surface);
    // A committed edit the editor already waited for (a property row commits
    // once the user pauses): saved at once, with a save still waiting, and
    // checked once, by the save; refused as editorSurfaceDidChange refuses.
    void editorSurfaceDidSettle(const nlohmann::json& surface);
    void saveEditorSurface(const QString& page);
    // Binds the form of `page`, as the editor holds it, to `table`; fieldMap
    // maps input names to column names.
    void bindForm(const QString& page, const QString& table, const QMap<QString, QString>& fieldMap);

    // How many full checks of the editor's surface against the component
    // catalog this state has caused, its own and its page saves', for
    // measurements.
    int editorValidations() const;

    // The project the editor's surface was loaded from (its save goes there).
    const std::optional<AppProject>& editorSurfaceProject() const;

    // What the Editor tab shows beside the page: why the page's last edit was
    // not saved (until a save of it succeeds), or how binding its form ended.
    struct EditorNotice {
        QString text;
        bool failed = true;
        bool operator==(const EditorNotice&) const = default;
    };
    const std::optional<EditorNotice>& editorNotice() const { return m_editorNotice; }
    void setEditorNotice(const std::optional<EditorNotice>& value);

signals:
    void editorNoticeChanged();

public:
    // -- Start-up, project opening and the preview server (projects/ProjectsController) --
    // Detects php off the main thread (then lists the projects, opens the
    // first and starts its server), scans the model bundles and starts
    // loading the local model when its folder exists. Returns at once.
    void start();
    // The installation the user installed or chose; lists and opens the
    // projects when none are listed yet.
    void phpDidBecomeAvailable(const PHPInstallation& installation);
    // Makes `project` the open project: activeProject, then openProject,
    // then, when `serve`, startServer, whose future it returns (a finished
    // one without). Every way of opening a project goes through it.
    QFuture<void> makeProjectCurrent(const AppProject& project, bool serve = true);
    // Loads the project's own state: AI settings (never written back), file
    // upgrades, site chrome and its five record files. makeProjectCurrent
    // sets activeProject first and starts the server afterwards.
    void openProject(const AppProject& project);
    // Writes the default header and footer when the project has none.
    void ensureSiteChrome(const AppProject& project);
    // When the local model's folder exists: loads it, with status texts.
    void prepareLocalModelIfPresent();
    // Library files, page list, current page, server, source list and search
    // items of the active project. Finishes after its last step; the outcome
    // goes to the status line.
    QFuture<void> startServer();
    // Finishes once start() has ended: php checked and, with php and a
    // project, that project's server started or failed.
    QFuture<void> startupFinished() const;
    // The source tab picked `path` (relative to the project folder).
    void openSourceFile(const QString& path);
    // The preview went to `url`: a listed page of this server becomes current.
    void previewDidNavigate(const QUrl& url);

    // -- Projects, pages and the website export (projects/ProjectsController) --
    // Creates the project, makes it current and starts its server.
    QFuture<void> createProject(const QString& name);
    // Renames the project; the open one is reopened, and served again when
    // it was served. Its transcript follows the new name.
    QFuture<void> renameProject(const AppProject& project, const QString& newName);
    // Deletes the project; when it was open, the first remaining one opens.
    QFuture<void> deleteProject(const AppProject& project);
    // Adds a page to the open project and makes it current.
    void addPage(const QString& name);
    // Deletes the current page, never "index".
    void deleteCurrentPage();
    // Exports the open project into the folder `destination` on a thread of
    // its own; the outcome goes to the status line. The future's progress
    // runs from 0 to 1000; cancelling it stops the export, which then leaves
    // nothing of itself in the destination.
    QFuture<void> exportWebsite(WebsiteExportKind kind, const QString& destination);

    // -- AI edits and the full-replacement decision (edits/EditsController) --
    // The status line's name of a provider in "Generating with <label>…".
    static QString providerLabel(AIProviderOption provider);
    // A free-form edit of the open project, for the project and page open
    // when it starts. Never fails: every outcome, a cancel included, is a
    // reply. Cancelling the future stops the model.
    QFuture<QString> generateEdit(const QString& prompt, ChatIntent intent);
    // Writes the pending proposal into the project it was made for. Both
    // decisions take the choice by value: callers pass the pending one, which
    // they drop first.
    void applyPreservationChoice(PreservationChoice choice);
    // Asks again with preservation, for the choice's project and page;
    // returns at once with the retry's future.
    QFuture<void> retryWithPreservation(PreservationChoice choice);
    void cancelPreservationChoice();

    // -- The MySQL source of the database tab (data/DataController) --
    // Tests `config` off the main thread; the outcome goes to mysqlTestResult
    // only. Returns at once; the future ends after the last state change.
    QFuture<void> testMySQLConnection(const MySQLConnectionConfig& config);
    // Connects the project open at the call to `config` and imports its
    // tables as that project's schema. The open project's fields change only
    // while it is still open when the import ends. Returns at once.
    QFuture<void> connectMySQL(const MySQLConnectionConfig& config);

    // -- Data pages from a chat request (data/DataController) --
    // Turns a recognised data-page request into the primary row of a new or
    // the current page and regenerates it; returns the chat reply.
    QString buildPageFromRequest(const DesignRequestParser::Request& request);

    // -- The chat router and questions (chat/ChatController) --
    // The reply to messages about pages, dashboards, charts or tables.
    static const QString& chatHelpText();
    // The edit prompt of a message whose lower-cased text starts with "ai "
    // or "ai:": the message as typed without those two letters and the
    // blanks and colons after them. None for any other message.
    static std::optional<QString> aiEditPrompt(const QString& message);
    // Whether the router takes `message` as a change of the project (a data
    // page or an AI edit) rather than a question.
    bool chatMessageChangesProject(const QString& message) const;
    // The whole reply to one chat message, from any thread: the routing runs
    // on the state's thread. Cancelling the future cancels what the path
    // waits for (the model's worker or turn); nothing is added for it.
    QFuture<QString> respond(const QString& message);
    // The router: a data page, an AI edit, the help text or a question, in
    // that order. On the state's thread.
    QFuture<QString> routeChatMessage(const QString& message);
    // Answers from the live MySQL source or from the current page; changes
    // no file. Never fails: every outcome is a reply.
    QFuture<QString> answerQuestion(const QString& question);

private:
    std::optional<EditorNotice> m_editorNotice;
    // Children, made in the order they depend on each other.
    EditorController* m_editorController;
    ProjectsController* m_projectsController;
    EditsController* m_editsController;
    DataController* m_dataController;
    ChatController* m_chatController;
};
