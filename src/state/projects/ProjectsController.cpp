/*
 * Creates, renames and deletes projects, adds and deletes pages, and exports the website, all on
 * the main thread. Each operation first changes the project on disk through ProjectManager, then
 * refreshes AppState and the parts (server, sources, design, preview and editor session) to match.
 * Any operation that moves or deletes files flushes the editor's waiting save before it touches
 * the disk. Operations that wait on the server or an export return a QFuture that StateAsync
 * continuations settle; operations that finish at once return a ready future. Failures are shown
 * through the state's showFailure.
 */
#include "state/projects/ProjectsController.h"

#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"
#include "project/ProjectManager.h"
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

#include <QFutureWatcher>
#include <QUuid>

namespace {

QFuture<void> done()
{
    // Lets the paths that end synchronously hand back an already finished future, so callers can
    // always await the result.
    return QtFuture::makeReadyFuture();
}

bool sameProject(const std::optional<AppProject>& open, const AppProject& project)
{
    // Compares both the name and the URL. No open project never matches.
    return open && open->name == project.name && open->url == project.url;
}

const QString serverNeededText = QStringLiteral("The server couldn't start — export needs it to render the pages.");
const QString exportCancelledText = QStringLiteral("Export cancelled.");

}  // namespace

// The executable directory is moved in; the other dependencies are kept as given.
ProjectsController::ProjectsController(AppState& state, EditorController& editor, VarnelithGenerator& generator,
                                       Parts parts, QString executableDirectory, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_editor(editor),
      m_generator(generator),
      m_parts(parts),
      m_executableDirectory(std::move(executableDirectory))
{
}

// "index" gets the template's index.php. Every other slug gets the store's empty page source.
QString ProjectsController::welcomePageSource(const QString& page, const QString& projectName)
{
    // The project store's own texts, so a reset page is exactly what a new
    // project or a new page starts with.
    if (page == QLatin1String("index"))
        return ProjectManager::templateFiles(projectName).value(QStringLiteral("index.php"));
    return ProjectManager::emptyPageSource(page);
}

QFuture<void> ProjectsController::createProject(const QString& name)
{
    AppProject project;
    try {
        // When creation fails, the project list and the open project stay as they were.
        project = ProjectManager::createProject(name);
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        return done();
    }
    // The list is refreshed before the project is made current, so the new project is already
    // listed when it opens.
    m_state.setProjects(ProjectManager::listProjects());
    return makeProjectCurrent(project);
}

QFuture<void> ProjectsController::renameProject(const AppProject& project, const QString& newName)
{
    // A refused name changes nothing: the items stay and the server keeps running.
    try {
        ProjectManager::checkRenameTarget(project, newName);
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        return done();
    }
    // Index entries under the old name are removed up front. finish() indexes the pages again
    // under the new name.
    SpotlightIndex::removeProject(project);
    // Compared by name, so the open project counts as the renamed one even if other fields differ.
    const bool wasActive = m_state.activeProject() && m_state.activeProject()->name == project.name;
    const bool wasRunning = m_parts.server.serverRunning();
    // A save left waiting would otherwise land in a new folder under the old name.
    m_editor.flushPendingEditorSave();
    // The server is stopped only when it serves this project. makeProjectCurrent restarts it below
    // when it was running.
    if (wasActive && wasRunning) {
        m_parts.server.stop();
        m_state.setStatusLine(QStringLiteral("Server stopped."));
    }
    AppProject renamed;
    try {
        renamed = ProjectManager::renameProject(project, newName);
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        return done();
    }
    // Any chat already stored under the new name is dropped, then the old name's chat takes its
    // place. For example, renaming "Shop" to "Store" discards chats["Store"] and moves
    // chats["Shop"] there.
    if (renamed.name != project.name) {
        QHash<QString, QList<ChatMessage>> chats = m_state.chatsByProjectID();
        chats.remove(renamed.name);
        if (chats.contains(project.name))
            chats.insert(renamed.name, chats.take(project.name));
        m_state.setChatsByProjectID(chats);
    }
    m_state.setProjects(ProjectManager::listProjects());
    const QString renamedText = QStringLiteral("Renamed to “") + newName + QStringLiteral("”.");
    if (!wasActive) {
        m_state.setStatusLine(renamedText);
        return done();
    }
    // The server's start lists the pages and goes to the first; the user
    // stays on the page they were on, which the rename kept.
    const QString page = m_state.currentPage();
    const QFuture<void> started = makeProjectCurrent(renamed, wasRunning);
    const auto finish = [this, renamed, renamedText] {
        // The index page is never indexed on its own.
        QStringList indexed = m_state.pages();
        indexed.removeAll(QStringLiteral("index"));
        SpotlightIndex::indexPages(renamed, indexed);
        m_state.setStatusLine(renamedText);
    };
    // Without a server there is nothing to wait for, and makeProjectCurrent's future is not
    // awaited.
    if (!wasRunning) {
        finish();
        return done();
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    // Restores the earlier page right away, but only when the renamed project still lists it.
    if (page != m_state.currentPage() && m_state.pages().contains(page)) {
        m_state.setCurrentPage(page);
        m_editor.convertCurrentPageForEditing();
    }
    StateAsync::forwardCancellation(this, operation, started);
    // finish runs whether the start succeeded, failed or was cancelled.
    StateAsync::whenSettled(this, started, [promise, finish](QFuture<void>) {
        finish();
        promise->finish();
    });
    return operation;
}

QFuture<void> ProjectsController::deleteProject(const AppProject& project)
{
    // The index entries and the waiting save are handled before the folder goes away.
    SpotlightIndex::removeProject(project);
    // A save left waiting would otherwise bring the deleted folder back.
    m_editor.flushPendingEditorSave();
    const bool wasActive = m_state.activeProject() && m_state.activeProject()->name == project.name;
    if (wasActive) {
        m_parts.server.stop();
        m_state.setStatusLine(QStringLiteral("Server stopped."));
    }
    try {
        ProjectManager::deleteProject(project);
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        return done();
    }
    // Chats are removed only after the disk delete succeeded; a failed delete returns earlier and
    // keeps them.
    QHash<QString, QList<ChatMessage>> chats = m_state.chatsByProjectID();
    chats.remove(project.name);
    m_state.setChatsByProjectID(chats);
    m_state.setProjects(ProjectManager::listProjects());
    if (wasActive)
        clearProjectState();
    // When the deleted project was not the open one, the open project stays. Otherwise the first
    // remaining project opens, and with none left nothing opens.
    if (m_state.activeProject())
        return done();
    if (m_state.projects().isEmpty())
        return done();
    return makeProjectCurrent(m_state.projects().first());
}

void ProjectsController::clearProjectState()
{
    // Resets every piece of per-project state held by the parts, so nothing of the removed project
    // stays visible.
    m_state.setActiveProject(std::nullopt);
    m_parts.sources.setSelectedSource(std::nullopt);
    m_parts.sources.setSourceContent(QString());
    m_parts.sources.setSourceFiles({});
    m_parts.design.setProjectDatabase(DatabaseSchema::empty());
    m_parts.design.setPageDesigns({});
    m_parts.design.setPageExtraDesigns({});
    m_parts.preview.setExpectSlug(std::nullopt);
    m_parts.preview.setExpectSelectors({});
    m_state.setProjectDesign(DesignSystem());
    m_state.setMysqlSource(std::nullopt);
    m_state.setMysqlTestResult(std::nullopt);
    m_parts.editorSession.reset();
    m_state.clearThumbnailImages();
}

void ProjectsController::addPage(const QString& name)
{
    const std::optional<AppProject> open = m_state.activeProject();
    if (!open)
        return;
    const AppProject project = *open;
    QString slug;
    try {
        slug = ProjectManager::addPage(name, project);
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        return;
    }
    // Pages are listed again before selectPage, which acts only on a slug that is one of the
    // pages.
    m_state.setPages(ProjectManager::pages(project));

    // A deleted page of this slug left its row designs behind.
    QMap<QString, PageDesign> designs = m_parts.design.pageDesigns();
    designs.remove(slug);
    QMap<QString, QList<PageDesign>> rows = m_parts.design.pageExtraDesigns();
    rows.remove(slug);
    m_parts.design.setPageDesigns(designs);
    m_parts.design.setPageExtraDesigns(rows);
    // Notices from both saves are joined. If the first save throws, the second is not attempted.
    QString notices;
    std::optional<QString> failure;
    try {
        notices = StatusText::withNotice(notices, PageDesign::savePageDesigns(designs, project));
        notices = StatusText::withNotice(notices, PageDesign::savePageRows(rows, project));
    } catch (const std::exception& error) {
        failure = QStringLiteral("Couldn’t clear the new page’s design state: ") + StatusText::errorDescription(error);
    }

    // The new page is selected and indexed even when clearing its design state failed.
    m_editor.selectPage(slug);
    SpotlightIndex::indexPage(project, slug);
    const QString added = QStringLiteral("Added page “") + slug + QStringLiteral("”. Describe it in the chat to build it.");
    if (failure) {
        // After the success text, so the failure stays visible.
        m_state.setStatusLine(added);
        m_state.showFailure(StatusText::withNotice(*failure, notices));
    } else {
        m_state.setStatusLine(StatusText::withNotice(added, notices));
    }
}

void ProjectsController::deleteCurrentPage()
{
    const std::optional<AppProject> open = m_state.activeProject();
    // The index page cannot be deleted, so the call does nothing for it.
    if (!open || m_state.currentPage() == QLatin1String("index"))
        return;
    const AppProject project = *open;
    const QString page = m_state.currentPage();
    // A save left waiting would otherwise write the deleted page back.
    m_editor.flushPendingEditorSave();
    try {
        ProjectManager::deletePage(page, project);
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        return;
    }
    SpotlightIndex::removePage(project, page);
    const QStringList listed = ProjectManager::pages(project);
    m_state.setPages(listed);
    // "index" when it remains or nothing is listed, otherwise the first page; for example [about]
    // gives "about".
    m_state.setCurrentPage(listed.isEmpty() || listed.contains(QStringLiteral("index")) ? QStringLiteral("index")
                                                                                : listed.first());
    m_parts.preview.setReloadID(QUuid::createUuid());
    // Loads the newly current page into the editor after the preview reload was requested.
    m_editor.convertCurrentPageForEditing();
    m_state.setStatusLine(QStringLiteral("Page deleted."));
}

QFuture<void> ProjectsController::exportWebsite(WebsiteExportKind kind, const QString& destination)
{
    const std::optional<AppProject> open = m_state.activeProject();
    if (!open)
        return done();
    const AppProject project = *open;
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    // The export's progress values in 0..1000 are forwarded to this range by followExport.
    promise->setProgressRange(0, 1000);
    // A PHP source export needs no server.
    if (kind == WebsiteExportKind::php) {
        followExport(WebsiteExport::exportPHPSource(project, destination), promise);
        return operation;
    }
    if (m_parts.server.serverRunning()) {
        exportStaticSnapshot(project, destination, promise);
        return operation;
    }
    // A static export renders pages through the server, so the export waits for it to start.
    const QFuture<void> started = startServer();
    StateAsync::forwardCancellation(this, operation, started);
    StateAsync::whenSettled(this, started, [this, project, destination, promise](QFuture<void>) {
        // Cancelling while the server starts ends the export there. A start that failed is caught
        // by exportStaticSnapshot's check.
        if (promise->isCanceled()) {
            m_state.setStatusLine(exportCancelledText);
            promise->finish();
            return;
        }
        exportStaticSnapshot(project, destination, promise);
    });
    return operation;
}

void ProjectsController::exportStaticSnapshot(const AppProject& project, const QString& destination,
                                    const std::shared_ptr<QPromise<void>>& promise)
{
    // Read before the check, and used only when the server is running for this same project.
    const std::optional<QUrl> base = m_parts.server.previewURL();
    // The server running now may be another project's, opened while this one's started.
    if (!m_parts.server.serverRunning() || !base || !sameProject(m_state.activeProject(), project)) {
        m_state.showFailure(serverNeededText);
        promise->finish();
        return;
    }
    followExport(WebsiteExport::exportStaticHTML(project, m_state.pages(), *base, destination), promise);
}

void ProjectsController::followExport(QFuture<QString> exported, const std::shared_ptr<QPromise<void>>& promise)
{
    // Cancelling the operation's future cancels the export.
    StateAsync::forwardCancellation(this, promise->future(), exported);
    // The watcher is parented to this controller and deletes itself when the export finishes; its
    // only job is forwarding progress.
    auto* progress = new QFutureWatcher<QString>(this);
    connect(progress, &QFutureWatcherBase::progressValueChanged, this,
            [promise](int value) { promise->setProgressValue(value); });
    connect(progress, &QFutureWatcherBase::finished, progress, &QObject::deleteLater);
    progress->setFuture(exported);
    StateAsync::whenSettled(this, exported, [this, promise](QFuture<QString> finished) {
        // A cancellation reads as a plain status; any other error is shown as a failure.
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            try {
                std::rethrow_exception(error);
            } catch (const CancellationError&) {
                m_state.setStatusLine(exportCancelledText);
            } catch (...) {
                m_state.showFailure(QStringLiteral("Export failed: ") + StatusText::errorDescription(error));
            }
        } else {
            m_state.setStatusLine(finished.result());
        }
        // Every outcome finishes the promise, so awaiting callers never hang.
        promise->finish();
    });
}
