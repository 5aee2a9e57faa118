// Start-up, project opening and the preview server: everything here runs on
// the main thread; php detection alone runs on a pool thread.
#include "state/AppState.h"

#include "ai/AIWorker.h"
#include "ai/VarnelithCoreModel.h"
#include "ai/VarnelithGenerator.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "data/PageDesign.h"
#include "project/PHPRuntime.h"
#include "project/ProjectManager.h"
#include "project/SiteChromeSettings.h"
#include "state/DesignFlow.h"
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"
#include "surface/SurfacePageReaders.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

void AppState::start()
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
    if (coreAIResourceURL())
        extra = coreAIResourceURL()->toLocalFile();
    setDiscoveredCoreAIModels(CoreAIModelStore::discoverModels(extra));
    prepareLocalModelIfPresent();
}

std::shared_ptr<QPromise<void>> AppState::startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

void AppState::finishStartup(const std::optional<PHPInstallation>& php)
{
    // A second start (another window's progress face) ends with the first.
    if (server().phpChecked())
        return;
    // php first: the root view switches on phpChecked and then reads php.
    server().setPhp(php);
    server().setPhpChecked(true);
    if (!php) {
        m_startup->finish();
        return;
    }
    openFirstProject();
}

void AppState::phpDidBecomeAvailable(const PHPInstallation& installation)
{
    server().setPhp(installation);
    server().setPhpChecked(true);
    if (!projects().isEmpty())
        return;
    openFirstProject();
}

void AppState::openFirstProject()
{
    setProjects(ProjectManager::listProjects());
    setActiveProject(projects().isEmpty() ? std::nullopt : std::optional<AppProject>(projects().first()));
    const std::optional<AppProject> project = activeProject();
    if (!project) {
        m_startup->finish();
        return;
    }
    openProject(*project);
    ensureSiteChrome(*project);
    StateAsync::whenSettled(this, startServer(), [startup = m_startup](QFuture<void>) { startup->finish(); });
}

void AppState::openProject(const AppProject& project)
{
    setRestoringProjectAISettings(true);
    setAiProvider(project.aiProvider);
    std::optional<QUrl> resource;
    if (project.coreAIResourcePath)
        resource = QUrl::fromLocalFile(*project.coreAIResourcePath);
    setCoreAIResourceURL(resource);  // rescans the model bundles with it
    setRestoringProjectAISettings(false);

    ProjectManager::upgradeLegacyHelpers(project);
    ProjectManager::refreshLibraryAssets(project);
    ProjectManager::refreshProjectTemplates(project);
    ensureSiteChrome(project);

    setProjectDesign(DesignSystem::loadProjectDesign(project));
    design().setProjectDatabase(DatabaseSchema::load(project).schema);
    design().setPageDesigns(PageDesign::loadPageDesigns(project));
    design().setPageExtraDesigns(PageDesign::loadPageRows(project));
    preview().setExpectSlug(std::nullopt);
    preview().setExpectSelectors({});
    setMysqlSource(MySQLSource::loadConnection(project));
    setMysqlTestResult(std::nullopt);
    setRestoringProjectAISettings(false);

    // The editor keeps its page while the slug stays ("index" everywhere), so
    // after a switch it would go on showing, and saving into, the previous
    // project. A waiting save still goes to the project it was made on.
    flushPendingEditorSave();
    const std::optional<AppProject>& held = editorSurfaceProject();
    if (held && (held->name != project.name || held->url != project.url))
        loadEditorSurface(true);
}

void AppState::ensureSiteChrome(const AppProject& project)
{
    if (QFileInfo::exists(project.path() + QStringLiteral("/assets/site-chrome.json")))
        return;
    try {
        SiteChrome::save(SiteChromeSettings::defaults(project.name), project);
    } catch (const std::exception&) {
        // The next open tries again.
    }
}

void AppState::prepareLocalModelIfPresent()
{
    if (!VarnelithCoreModel::modelDirectory())
        return;
    setStatusLine(QStringLiteral("Loading VarnelithCore (local model)…"));
    StateAsync::whenSettled(this, generator().prepareVarnelithCore(), [this](QFuture<void> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            setStatusLine(QStringLiteral("VarnelithCore preparation failed: ") + StatusText::errorDescription(error));
            return;
        }
        setVarnelithCorePrepared(true);
        setStatusLine(QStringLiteral("VarnelithCore is ready."));
    });
}

QFuture<void> AppState::startServer()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    const std::optional<PHPInstallation> php = server().php();
    const std::optional<AppProject> project = activeProject();
    if (!php || !project) {
        promise->finish();
        return operation;
    }
    setStatusLine(QStringLiteral("Starting server…"));
    try {
        ProjectManager::installLibraryAssets(project->path() + QStringLiteral("/assets"));
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        promise->finish();
        return operation;
    }
    ProjectManager::refreshProjectTemplates(*project);
    ensureSiteChrome(*project);
    // Before the server starts, so a failed start still shows the new list.
    const QStringList listed = ProjectManager::pages(*project);
    setPages(listed);
    setCurrentPage(listed.isEmpty() ? QStringLiteral("index") : listed.first());

    const QFuture<QUrl> awaited = server().start(php->path, *project);
    StateAsync::forwardCancellation(this, operation, awaited);
    StateAsync::whenSettled(this, awaited, [this, promise, project = *project](QFuture<QUrl> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            setStatusLine(StatusText::errorDescription(error));
            promise->finish();
            return;
        }
        server().setPreviewURL(finished.result());
        const std::optional<QUrl> url = server().previewURL();
        setStatusLine(QStringLiteral("Running at ") + (url ? url->toString() : QString()));
        // Whichever project is open by now gets its source list.
        if (const std::optional<AppProject> open = activeProject())
            sources().reload(*open);
        QStringList indexed = pages();
        indexed.removeAll(QStringLiteral("index"));
        SpotlightIndex::indexPages(project, indexed);
        promise->finish();
    });
    return operation;
}

void AppState::openSourceFile(const QString& path)
{
    const std::optional<AppProject> project = activeProject();
    if (!project)
        return;
    sources().open(path, *project);
    // Only read: an edit whose save was refused stays in the editor.
    if (path == SurfacePage::pageFileName(currentPage()))
        loadEditorSurface(true);
}

void AppState::previewDidNavigate(const QUrl& url)
{
    const std::optional<QUrl> base = server().previewURL();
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
    if (!pages().contains(slug) || slug == currentPage())
        return;
    setCurrentPage(slug);
    // The preview has navigated already: no reload.
    convertCurrentPageForEditing();
}
