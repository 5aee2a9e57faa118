// Start-up, project opening and the preview server: everything here runs on
// the main thread; php detection alone runs on a pool thread.
#include "state/projects/ProjectsController.h"

#include "ai/AIWorker.h"
#include "ai/VarnelithCoreModel.h"
#include "ai/VarnelithGenerator.h"
#include "common/Logging.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "data/PageDesign.h"
#include "project/PHPRuntime.h"
#include "project/ProjectManager.h"
#include "project/SiteChromeSettings.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"
#include "state/editor/EditorController.h"
#include "surface/SurfacePageReaders.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

void ProjectsController::start()
{
    // The probe blocks until php answers or times out; the result is dropped
    // when the state is gone by then.
    QtConcurrent::run([directory = m_executableDirectory] {
        // Run folders a crashed copy left behind; a listing of the temporary folder, off the main thread.
        AIWorker::removeStaleRunFolders();
        return PHPRuntime::detectPHP(directory);
    })
        .then(this, [this](const std::optional<PHPInstallation>& php) { finishStartup(php); });
    std::optional<QString> extra;
    if (m_state.coreAIResourceURL())
        extra = m_state.coreAIResourceURL()->toLocalFile();
    m_state.setDiscoveredCoreAIModels(CoreAIModelStore::discoverModels(extra));
    prepareLocalModelIfPresent();
}

std::shared_ptr<QPromise<void>> ProjectsController::startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

void ProjectsController::finishStartup(const std::optional<PHPInstallation>& php)
{
    // A second start (another window's progress face) ends with the first.
    if (m_parts.server.phpChecked())
        return;
    // php first: the root view switches on phpChecked and then reads php.
    m_parts.server.setPhp(php);
    m_parts.server.setPhpChecked(true);
    if (!php) {
        m_startup->finish();
        return;
    }
    openFirstProject();
}

void ProjectsController::phpDidBecomeAvailable(const PHPInstallation& installation)
{
    m_parts.server.setPhp(installation);
    m_parts.server.setPhpChecked(true);
    if (!m_state.projects().isEmpty())
        return;
    openFirstProject();
}

void ProjectsController::openFirstProject()
{
    m_state.setProjects(ProjectManager::listProjects());
    if (m_state.projects().isEmpty()) {
        m_state.setActiveProject(std::nullopt);
        m_startup->finish();
        return;
    }
    StateAsync::whenSettled(this, makeProjectCurrent(m_state.projects().first()),
                            [startup = m_startup](QFuture<void>) { startup->finish(); });
}

QFuture<void> ProjectsController::makeProjectCurrent(const AppProject& project, bool serve)
{
    // A copy: callers may pass an entry of the project list, which opening may replace.
    const AppProject opened = project;
    m_state.setActiveProject(opened);
    openProject(opened);
    return serve ? startServer() : QtFuture::makeReadyFuture();
}

void ProjectsController::openProject(const AppProject& project)
{
    m_state.setRestoringProjectAISettings(true);
    m_state.setAiProvider(project.aiProvider);
    std::optional<QUrl> resource;
    if (project.coreAIResourcePath)
        resource = QUrl::fromLocalFile(*project.coreAIResourcePath);
    m_state.setCoreAIResourceURL(resource);  // rescans the model bundles with it
    m_state.setRestoringProjectAISettings(false);

    ProjectManager::upgradeLegacyHelpers(project);
    ProjectManager::refreshLibraryAssets(project);
    ProjectManager::refreshProjectTemplates(project);
    ensureSiteChrome(project);

    m_state.setProjectDesign(DesignSystem::loadProjectDesign(project));
    m_parts.design.setProjectDatabase(DatabaseSchema::load(project).schema);
    m_parts.design.setPageDesigns(PageDesign::loadPageDesigns(project));
    m_parts.design.setPageExtraDesigns(PageDesign::loadPageRows(project));
    m_parts.preview.setExpectSlug(std::nullopt);
    m_parts.preview.setExpectSelectors({});
    m_state.setMysqlSource(MySQLSource::loadConnection(project));
    m_state.setMysqlTestResult(std::nullopt);
    m_state.setRestoringProjectAISettings(false);

    // The editor keeps its page while the slug stays ("index" everywhere), so
    // after a switch it would go on showing, and saving into, the previous
    // project. A waiting save still goes to the project it was made on.
    m_editor.flushPendingEditorSave();
    const std::optional<AppProject>& held = m_editor.editorSurfaceProject();
    if (held && (held->name != project.name || held->url != project.url))
        m_editor.loadEditorSurface(true);
}

void ProjectsController::ensureSiteChrome(const AppProject& project)
{
    if (QFileInfo::exists(project.path() + QStringLiteral("/assets/site-chrome.json")))
        return;
    try {
        SiteChrome::save(SiteChromeSettings::defaults(project.name), project);
    } catch (const std::exception& error) {
        // The next open tries again.
        qCWarning(lcState) << "Writing the site chrome of" << project.name
                           << "failed:" << StatusText::errorDescription(error);
    }
}

void ProjectsController::prepareLocalModelIfPresent()
{
    if (!VarnelithCoreModel::modelDirectory())
        return;
    m_state.setStatusLine(QStringLiteral("Loading VarnelithCore (local model)…"));
    StateAsync::whenSettled(this, m_generator.prepareVarnelithCore(), [this](QFuture<void> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            m_state.showFailure(QStringLiteral("VarnelithCore preparation failed: ") + StatusText::errorDescription(error));
            return;
        }
        m_state.setVarnelithCorePrepared(true);
        m_state.setStatusLine(QStringLiteral("VarnelithCore is ready."));
    });
}

QFuture<void> ProjectsController::startServer()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    const std::optional<PHPInstallation> php = m_parts.server.php();
    const std::optional<AppProject> project = m_state.activeProject();
    if (!php || !project) {
        promise->finish();
        return operation;
    }
    m_state.setStatusLine(QStringLiteral("Starting server…"));
    try {
        ProjectManager::installLibraryAssets(project->path() + QStringLiteral("/assets"));
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        promise->finish();
        return operation;
    }
    ProjectManager::refreshProjectTemplates(*project);
    ensureSiteChrome(*project);
    // Before the server starts, so a failed start still shows the new list.
    const QStringList listed = ProjectManager::pages(*project);
    m_state.setPages(listed);
    m_state.setCurrentPage(listed.isEmpty() ? QStringLiteral("index") : listed.first());

    const QFuture<QUrl> awaited = m_parts.server.start(php->path, *project);
    StateAsync::forwardCancellation(this, operation, awaited);
    StateAsync::whenSettled(this, awaited, [this, promise, project = *project](QFuture<QUrl> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            m_state.showFailure(StatusText::errorDescription(error));
            promise->finish();
            return;
        }
        m_parts.server.setPreviewURL(finished.result());
        const std::optional<QUrl> url = m_parts.server.previewURL();
        m_state.setStatusLine(QStringLiteral("Running at ") + (url ? url->toString() : QString()));
        // Whichever project is open by now gets its source list.
        if (const std::optional<AppProject> open = m_state.activeProject())
            m_parts.sources.reload(*open);
        QStringList indexed = m_state.pages();
        indexed.removeAll(QStringLiteral("index"));
        SpotlightIndex::indexPages(project, indexed);
        promise->finish();
    });
    return operation;
}

void ProjectsController::openSourceFile(const QString& path)
{
    const std::optional<AppProject> project = m_state.activeProject();
    if (!project)
        return;
    m_parts.sources.open(path, *project);
    // Only read: an edit whose save was refused stays in the editor.
    if (path == SurfacePage::pageFileName(m_state.currentPage()))
        m_editor.loadEditorSurface(true);
}

void ProjectsController::previewDidNavigate(const QUrl& url)
{
    const std::optional<QUrl> base = m_parts.server.previewURL();
    if (!base)
        return;
    // An absent host reads as "", so two absent hosts match and one does not.
    if (url.host() != base->host())
        return;
    if (url.port(80) != base->port(80))
        return;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.endsWith(QLatin1String(".php")))
        path.chop(4);
    const QString slug = path.isEmpty() || path == QLatin1String("/") ? QStringLiteral("index") : path.mid(1);
    if (!m_state.pages().contains(slug) || slug == m_state.currentPage())
        return;
    m_state.setCurrentPage(slug);
    // The preview has navigated already: no reload.
    m_editor.convertCurrentPageForEditing();
}
