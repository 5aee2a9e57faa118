/*
 * Builds the shared application state and its setters. The constructor makes the sessions, flows,
 * source store and generator, then the controllers, each given references to what it uses;
 * ChatController comes last because it takes the data and edits controllers. Most setters go
 * through assignIfChanged, and a few always emit. Changing an AI setting persists it into the open
 * project and refreshes that project in the list. updateProjectDesign saves the design and
 * debounces a preview reload with a single-shot timer it owns.
 */
#include "state/AppState.h"

#include "ai/VarnelithGenerator.h"
#include "common/Logging.h"
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "project/ProjectManager.h"
#include "state/BuilderInstructions.h"
#include "state/DesignFlow.h"
#include "state/EditorSession.h"
#include "state/Observed.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/StatusText.h"
#include "state/ThumbnailStore.h"
#include "state/chat/ChatController.h"
#include "state/data/DataController.h"
#include "state/editor/EditorController.h"
#include "state/edits/EditsController.h"
#include "state/projects/ProjectsController.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

// Delegates with a generator built from the builder instructions' text.
AppState::AppState(QString executableDirectory, QObject* parent)
    : AppState(std::move(executableDirectory), std::make_unique<VarnelithGenerator>(BuilderInstructions::text()),
               parent)
{
}

// Members are initialised in their declaration order, not in this list's order. The header
// declares the controllers last, so the sessions, flows, store and generator they take references
// to already exist; declaring a controller above any of them would hand it dangling references.
AppState::AppState(QString executableDirectory, std::unique_ptr<VarnelithGenerator> generator, QObject* parent)
    : QObject(parent),
      m_executableDirectory(std::move(executableDirectory)),
      m_preview(new PreviewSession(this)),
      m_editor(new EditorSession(this)),
      m_design(new DesignFlow(this)),
      m_server(new ServerFlow(this)),
      m_sources(new SourceStore(this)),
      m_generator(std::move(generator)),
      m_editorController(new EditorController(*this, *m_editor, *m_preview, *m_sources, this)),
      m_projectsController(new ProjectsController(*this, *m_editorController, *m_generator,
                                                  {*m_server, *m_sources, *m_design, *m_preview, *m_editor},
                                                  m_executableDirectory, this)),
      m_editsController(new EditsController(*this, *m_editorController, *m_generator, *m_server, *m_sources,
                                            *m_preview, this)),
      m_dataController(new DataController(*this, *m_design, m_executableDirectory, this)),
      m_chatController(
          new ChatController(*this, *m_dataController, *m_editsController, *m_generator, *m_design, this))
{
    // Done in the body, once every member exists.
    m_design->setApp(this);
    // chatMessages derives from the open project and the transcripts, so a change to either
    // re-emits chatMessagesChanged; it has no setter of its own.
    connect(this, &AppState::activeProjectChanged, this, &AppState::chatMessagesChanged);
    connect(this, &AppState::chatsByProjectIDChanged, this, &AppState::chatMessagesChanged);
}

AppState::~AppState() = default;

AppState& AppState::shared()
{
    // Leaked on purpose: views and intents may reach it while the process ends.
    static AppState* const instance = [] {
        // Checked in debug builds only: once an application exists, the first call must come from
        // its thread. Before one exists, any thread passes.
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        return new AppState();
    }();
    return *instance;
}

void AppState::setProjects(const QList<AppProject>& value)
{
    assignIfChanged(this, m_projects, value, &AppState::projectsChanged);
}

void AppState::setActiveProject(const std::optional<AppProject>& value)
{
    assignIfChanged(this, m_activeProject, value, &AppState::activeProjectChanged);
}

void AppState::setStatusLine(const QString& value)
{
    assignIfChanged(this, m_statusLine, value, &AppState::statusLineChanged);
}

void AppState::showFailure(const QString& text)
{
    // noquote keeps the text unquoted in the log.
    qCWarning(lcState).noquote() << text;
    setStatusLine(text);
}

void AppState::setPages(const QStringList& value) { assignIfChanged(this, m_pages, value, &AppState::pagesChanged); }

void AppState::setCurrentPage(const QString& value)
{
    assignIfChanged(this, m_currentPage, value, &AppState::currentPageChanged);
}

void AppState::setPendingPreservationChoice(const std::optional<PreservationChoice>& value)
{
    m_pendingPreservationChoice = value;
    emit pendingPreservationChoiceChanged();
}

void AppState::setEditorConvertAttempted(const QSet<QString>& value)
{
    assignIfChanged(this, m_editorConvertAttempted, value, &AppState::editorConvertAttemptedChanged);
}

void AppState::markEditorConvertAttempted(const QString& page)
{
    m_editorConvertAttempted.insert(page);
    emit editorConvertAttemptedChanged();
}

void AppState::setIsRetryingPreservation(bool value)
{
    assignIfChanged(this, m_isRetryingPreservation, value, &AppState::isRetryingPreservationChanged);
}

void AppState::setAiProvider(AIProviderOption value)
{
    assignIfChanged(this, m_aiProvider, value, &AppState::aiProviderChanged);
    // persistProjectAISettings reads m_aiProvider, so the assignment has to come first.
    persistProjectAISettings();
}

void AppState::setCoreAIResourceURL(const std::optional<QUrl>& value)
{
    assignIfChanged(this, m_coreAIResourceURL, value, &AppState::coreAIResourceURLChanged);
    persistProjectAISettings();
    std::optional<QString> extra;
    if (m_coreAIResourceURL)
        extra = m_coreAIResourceURL->toLocalFile();
    // The bundle's local path is passed as an extra place to scan. toLocalFile gives an empty path
    // for a non-file URL, and without a URL no extra place is passed.
    setDiscoveredCoreAIModels(CoreAIModelStore::discoverModels(extra));
}

void AppState::setDiscoveredCoreAIModels(const QList<CoreAIModelDescriptor>& value)
{
    assignIfChanged(this, m_discoveredCoreAIModels, value, &AppState::discoveredCoreAIModelsChanged);
}

void AppState::setVarnelithCorePrepared(bool value)
{
    assignIfChanged(this, m_varnelithCorePrepared, value, &AppState::varnelithCorePreparedChanged);
}

void AppState::setChatsByProjectID(const QHash<QString, QList<ChatMessage>>& value)
{
    assignIfChanged(this, m_chatsByProjectID, value, &AppState::chatsByProjectIDChanged);
}

QList<ChatMessage> AppState::chatMessages() const
{
    if (!m_activeProject)
        return {};
    // Transcripts are keyed by project name; a project with no messages yet gets an empty list
    // from value.
    return m_chatsByProjectID.value(m_activeProject->name);
}

void AppState::appendChatMessage(const ChatMessage& message)
{
    if (!m_activeProject)
        return;
    // operator[] creates the project's list on its first message.
    m_chatsByProjectID[m_activeProject->name].append(message);
    emit chatsByProjectIDChanged();
}

void AppState::appendChatMessageToProject(const QString& projectName, const ChatMessage& message)
{
    const bool listed = std::any_of(m_projects.cbegin(), m_projects.cend(),
                                    [&](const AppProject& project) { return project.name == projectName; });
    if (!listed)
        return;
    m_chatsByProjectID[projectName].append(message);
    emit chatsByProjectIDChanged();
}

void AppState::setProjectDesign(const DesignSystem& value)
{
    assignIfChanged(this, m_projectDesign, value, &AppState::projectDesignChanged);
}

void AppState::updateProjectDesign(const DesignSystem& design)
{
    if (!m_activeProject)
        return;
    // The in-memory design is set before the save, so it stays even when the save throws.
    setProjectDesign(design);
    QString notice;
    try {
        notice = DesignSystem::saveProjectDesign(design, *m_activeProject);
    } catch (const std::exception& error) {
        // An earlier reload stays scheduled: the saves before this one stand.
        showFailure(StatusText::errorDescription(error));
        return;
    }
    if (!notice.isEmpty())
        setStatusLine(notice);  // the save writes no status text of its own
    // Deleting the waiting timer cancels its reload. Edits 100 ms apart therefore give one reload
    // 350 ms after the last of them.
    delete m_designReloadTask;
    auto* task = new QTimer(this);
    task->setSingleShot(true);
    // PreciseTimer keeps the delay to the millisecond, where a coarse timer may drift by a few
    // percent.
    task->setTimerType(Qt::PreciseTimer);
    connect(task, &QTimer::timeout, this, [this, task] {
        // Clears the pointer first, so hasDesignReloadTask is already false when the reload runs.
        // The timer is still emitting, hence deleteLater.
        setDesignReloadTask(nullptr);
        task->deleteLater();
        m_preview->requestReload();
    });
    setDesignReloadTask(task);
    task->start(designReloadDelayMs);
}

void AppState::setDesignReloadTask(QTimer* task)
{
    if (m_designReloadTask == task)
        return;
    m_designReloadTask = task;
    emit designReloadTaskChanged();
}

// Takes ownership; any previous store is destroyed here.
void AppState::setThumbnailCapture(std::unique_ptr<ThumbnailStore> store) { m_thumbnailCapture = std::move(store); }

void AppState::clearThumbnailImages()
{
    if (m_thumbnailCapture)
        m_thumbnailCapture->clearImages();
}

void AppState::setMysqlSource(const std::optional<MySQLConnectionConfig>& value)
{
    assignIfChanged(this, m_mysqlSource, value, &AppState::mysqlSourceChanged);
}

void AppState::setIsConnectingMySQL(bool value)
{
    assignIfChanged(this, m_isConnectingMySQL, value, &AppState::isConnectingMySQLChanged);
}

void AppState::setMysqlTestResult(const std::optional<QString>& value)
{
    assignIfChanged(this, m_mysqlTestResult, value, &AppState::mysqlTestResultChanged);
}

void AppState::setEditorNotice(const std::optional<EditorNotice>& value)
{
    assignIfChanged(this, m_editorNotice, value, &AppState::editorNoticeChanged);
}

void AppState::setShowPreviewInWorkspace(std::function<void()> action)
{
    m_showPreviewInWorkspace = std::move(action);
    emit showPreviewInWorkspaceChanged();
}

void AppState::setRestoringProjectAISettings(bool value)
{
    assignIfChanged(this, m_restoringProjectAISettings, value, &AppState::restoringProjectAISettingsChanged);
}

void AppState::persistProjectAISettings()
{
    // Skipped while settings are being restored from a project, and when no project is open.
    if (m_restoringProjectAISettings || !m_activeProject)
        return;
    std::optional<QString> path;
    if (m_coreAIResourceURL)
        path = m_coreAIResourceURL->toLocalFile();
    AppProject saved;
    try {
        // setAISettings returns the project as saved. When it throws, the in-memory project and
        // list stay as they were and the error goes to the status line.
        saved = ProjectManager::setAISettings(*m_activeProject, m_aiProvider, path);
    } catch (const std::exception& error) {
        showFailure(StatusText::errorDescription(error));
        return;
    }
    // The open project and its entry in the list are both replaced by the saved one, so the two
    // stay equal. Each setter emits only when its value differs.
    setActiveProject(saved);
    QList<AppProject> projects = m_projects;
    for (AppProject& project : projects) {
        if (project.name == saved.name)
            project = saved;
    }
    setProjects(projects);
}
