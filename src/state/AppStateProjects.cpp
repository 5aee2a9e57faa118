// Projects, pages and the website export: all on the main thread; the
// project operations and the export wait for server starts through
// continuations with the state as context.
#include "state/AppState.h"

#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"
#include "project/ProjectManager.h"
#include "state/DesignFlow.h"
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"

#include <QFutureWatcher>
#include <QUuid>

namespace {

// An already finished future, returned by every early exit here so that callers can always chain
// on the result, even when nothing was started.
QFuture<void> done()
{
    return QtFuture::makeReadyFuture();
}

// Compares by both name and url. An empty optional never matches. The static export uses this to
// tell whether the active project is still the one it was started for.
bool sameProject(const std::optional<AppProject>& open, const AppProject& project)
{
    return open && open->name == project.name && open->url == project.url;
}

// Shown by exportStaticSnapshot when it finds no running server, no preview URL, or a different
// active project. This covers a server start that failed while the export waited for it.
const QString serverNeededText = QStringLiteral("The server couldn't start — export needs it to render the pages.");
const QString exportCancelledText = QStringLiteral("Export cancelled.");

}  // namespace

// Creates the project through ProjectManager, refreshes the list so the new project appears, makes
// it active, opens it, then returns the server start. A failed creation only sets the status line
// and leaves the active project as it was.
QFuture<void> AppState::createProject(const QString& name)
{
    AppProject project;
    try {
        project = ProjectManager::createProject(name);
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        return done();
    }
    setProjects(ProjectManager::listProjects());
    setActiveProject(project);
    openProject(project);
    return startServer();
}

// Checks the target name first, then unindexes the project and flushes any waiting save. It stops
// the server only if this project is active and running, then renames and moves the transcript. An
// active project is reopened; its server restarts only if it was running before.
QFuture<void> AppState::renameProject(const AppProject& project, const QString& newName)
{
    // A refused name changes nothing: the items stay and the server keeps running.
    try {
        ProjectManager::checkRenameTarget(project, newName);
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        return done();
    }
    SpotlightIndex::removeProject(project);
    // Matched by name alone, unlike sameProject.
    const bool wasActive = activeProject() && activeProject()->name == project.name;
    const bool wasRunning = server().serverRunning();
    // A save left waiting would otherwise land in a new folder under the old name.
    flushPendingEditorSave();
    // Another project's server is left running. An active project whose server was already off
    // stays off.
    if (wasActive && wasRunning) {
        server().stop();
        setStatusLine(QStringLiteral("Server stopped."));
    }
    AppProject renamed;
    try {
        renamed = ProjectManager::renameProject(project, newName);
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        return done();
    }
    // The transcript moves only when the name really changed. Anything already stored under the
    // new name is dropped first, so renaming "a" to "b" leaves "b" holding only a's lines.
    if (renamed.name != project.name) {
        QHash<QString, QList<ChatMessage>> chats = chatsByProjectID();
        chats.remove(renamed.name);
        if (chats.contains(project.name))
            chats.insert(renamed.name, chats.take(project.name));
        setChatsByProjectID(chats);
    }
    setProjects(ProjectManager::listProjects());
    const QString renamedText = QStringLiteral("Renamed to “") + newName + QStringLiteral("”.");
    // A project that was not active is neither reopened nor re-indexed here. Its folder is
    // renamed, and only the list and the status line change.
    if (!wasActive) {
        setStatusLine(renamedText);
        return done();
    }
    setActiveProject(renamed);
    openProject(renamed);
    // Indexes every page except "index", then sets the rename text last so it is the line that
    // stays.
    const auto finish = [this, renamed, renamedText] {
        QStringList indexed = pages();
        indexed.removeAll(QStringLiteral("index"));
        SpotlightIndex::indexPages(renamed, indexed);
        setStatusLine(renamedText);
    };
    // The server was off before the rename, so it is not started. Indexing and the status text
    // happen right away.
    if (!wasRunning) {
        finish();
        return done();
    }
    // The returned future is this promise rather than the start itself. This way the caller waits
    // until the restart has settled and finish has run.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    // The server's start lists the pages and goes to the first; the user
    // stays on the page they were on, which the rename kept.
    const QString page = currentPage();
    const QFuture<void> started = startServer();
    if (page != currentPage() && pages().contains(page)) {
        setCurrentPage(page);
        convertCurrentPageForEditing();
    }
    // Ties the returned operation to the server start before the continuation is attached.
    StateAsync::forwardCancellation(this, operation, started);
    // The settled future is not inspected. finish runs after success and failure alike, and its
    // status text replaces whatever the start reported.
    StateAsync::whenSettled(this, started, [promise, finish](QFuture<void>) {
        finish();
        promise->finish();
    });
    return operation;
}

// Unlike rename, this stops the server whenever the deleted project is active, without checking
// whether it runs. A deletion failure leaves the server stopped and the project still listed.
QFuture<void> AppState::deleteProject(const AppProject& project)
{
    SpotlightIndex::removeProject(project);
    // A save left waiting would otherwise bring the deleted folder back.
    flushPendingEditorSave();
    const bool wasActive = activeProject() && activeProject()->name == project.name;
    if (wasActive) {
        server().stop();
        setStatusLine(QStringLiteral("Server stopped."));
    }
    try {
        ProjectManager::deleteProject(project);
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        return done();
    }
    // The transcript is dropped only after the folder was deleted successfully.
    QHash<QString, QList<ChatMessage>> chats = chatsByProjectID();
    chats.remove(project.name);
    setChatsByProjectID(chats);
    setProjects(ProjectManager::listProjects());
    // clearProjectState sets the active project to none, so the check below falls through and
    // opens another project.
    if (wasActive)
        clearProjectState();
    // Deleting a project that was not active leaves the open project and its server untouched.
    if (activeProject())
        return done();
    // The next project is the first one listed. With no projects left, nothing is active and no
    // server starts.
    setActiveProject(projects().isEmpty() ? std::nullopt : std::optional<AppProject>(projects().first()));
    const std::optional<AppProject> next = activeProject();
    if (!next)
        return done();
    openProject(*next);
    ensureSiteChrome(*next);
    return startServer();
}

// Empties every per-project value the views read (source, designs, preview expectations, design
// system, MySQL settings, editor, thumbnails). It does not touch the project list, the transcripts
// or the server.
void AppState::clearProjectState()
{
    setActiveProject(std::nullopt);
    sources().setSelectedSource(std::nullopt);
    sources().setSourceContent(QString());
    sources().setSourceFiles({});
    design().setProjectDatabase(DatabaseSchema::empty());
    design().setPageDesigns({});
    design().setPageExtraDesigns({});
    preview().setExpectSlug(std::nullopt);
    preview().setExpectSelectors({});
    setProjectDesign(DesignSystem());
    setMysqlSource(std::nullopt);
    setMysqlTestResult(std::nullopt);
    editor().reset();
    clearThumbnailImages();
}

// Does nothing without an active project. The slug used afterwards is the one ProjectManager
// returns, which need not be the name as typed.
void AppState::addPage(const QString& name)
{
    const std::optional<AppProject> open = activeProject();
    if (!open)
        return;
    const AppProject project = *open;
    QString slug;
    try {
        slug = ProjectManager::addPage(name, project);
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        return;
    }
    setPages(ProjectManager::pages(project));

    // A deleted page of this slug left its row designs behind.
    QMap<QString, PageDesign> designs = design().pageDesigns();
    designs.remove(slug);
    QMap<QString, QList<PageDesign>> rows = design().pageExtraDesigns();
    rows.remove(slug);
    design().setPageDesigns(designs);
    design().setPageExtraDesigns(rows);
    // notices gathers the kept-copy notices of both saves. A thrown save is recorded rather than
    // returned on, so the page is still selected and indexed.
    QString notices;
    std::optional<QString> failure;
    try {
        // If the first save throws, the second is skipped and notices holds only what ran.
        notices = StatusText::withNotice(notices, PageDesign::savePageDesigns(designs, project));
        notices = StatusText::withNotice(notices, PageDesign::savePageRows(rows, project));
    } catch (const std::exception& error) {
        failure = QStringLiteral("Couldn’t clear the new page’s design state: ") + StatusText::errorDescription(error);
    }

    selectPage(slug);
    SpotlightIndex::indexPage(project, slug);
    const QString added = QStringLiteral("Added page “") + slug + QStringLiteral("”. Describe it in the chat to build it.");
    if (failure) {
        // After the success text, so the failure stays visible.
        setStatusLine(added);
        setStatusLine(StatusText::withNotice(*failure, notices));
    } else {
        setStatusLine(StatusText::withNotice(added, notices));
    }
}

// Returns without effect when no project is open or the current page is "index", so "index" can
// never be deleted here.
void AppState::deleteCurrentPage()
{
    const std::optional<AppProject> open = activeProject();
    if (!open || currentPage() == QLatin1String("index"))
        return;
    const AppProject project = *open;
    const QString page = currentPage();
    // A save left waiting would otherwise write the deleted page back.
    flushPendingEditorSave();
    try {
        ProjectManager::deletePage(page, project);
    } catch (const std::exception& error) {
        setStatusLine(StatusText::errorDescription(error));
        return;
    }
    SpotlightIndex::removePage(project, page);
    // The current page falls back to "index" when it is listed or the list is empty; otherwise it
    // is the first listed. For example, ["about", "blog"] gives "about".
    const QStringList listed = ProjectManager::pages(project);
    setPages(listed);
    setCurrentPage(listed.isEmpty() || listed.contains(QStringLiteral("index")) ? QStringLiteral("index")
                                                                                : listed.first());
    // A fresh random reload id for the preview, since the shown page no longer exists.
    preview().setReloadID(QUuid::createUuid());
    convertCurrentPageForEditing();
    setStatusLine(QStringLiteral("Page deleted."));
}

// Returns one operation for both kinds of export. The PHP source export needs no server. The
// static HTML export needs this project's server running, and starts it first when it is off.
QFuture<void> AppState::exportWebsite(WebsiteExportKind kind, const QString& destination)
{
    const std::optional<AppProject> open = activeProject();
    if (!open)
        return done();
    const AppProject project = *open;
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    // followExport passes the export's progress values on unchanged, so they are read against this
    // 0 to 1000 range.
    promise->setProgressRange(0, 1000);
    if (kind == WebsiteExportKind::php) {
        followExport(WebsiteExport::exportPHPSource(project, destination), promise);
        return operation;
    }
    // exportStaticSnapshot still checks that the running server belongs to this project.
    if (server().serverRunning()) {
        exportStaticSnapshot(project, destination, promise);
        return operation;
    }
    const QFuture<void> started = startServer();
    StateAsync::forwardCancellation(this, operation, started);
    // After the start settles, a cancelled export stops here. A failed start is left for
    // exportStaticSnapshot to report, as it then finds no running server.
    StateAsync::whenSettled(this, started, [this, project, destination, promise](QFuture<void>) {
        if (promise->isCanceled()) {
            setStatusLine(exportCancelledText);
            promise->finish();
            return;
        }
        exportStaticSnapshot(project, destination, promise);
    });
    return operation;
}

// Finishes the promise itself on a refusal. Otherwise followExport finishes it.
void AppState::exportStaticSnapshot(const AppProject& project, const QString& destination,
                                    const std::shared_ptr<QPromise<void>>& promise)
{
    const std::optional<QUrl> base = server().previewURL();
    // The server running now may be another project's, opened while this one's started.
    if (!server().serverRunning() || !base || !sameProject(activeProject(), project)) {
        setStatusLine(serverNeededText);
        promise->finish();
        return;
    }
    // Exports the page list as it stands at this moment.
    followExport(WebsiteExport::exportStaticHTML(project, pages(), *base, destination), promise);
}

// Links the promise to the export, copies progress through a watcher owned by the state, and sets
// the status line when the export settles. The promise is finished on every outcome.
void AppState::followExport(QFuture<QString> exported, const std::shared_ptr<QPromise<void>>& promise)
{
    StateAsync::forwardCancellation(this, promise->future(), exported);
    auto* progress = new QFutureWatcher<QString>(this);
    connect(progress, &QFutureWatcherBase::progressValueChanged, this,
            [promise](int value) { promise->setProgressValue(value); });
    // The watcher deletes itself after each export, so repeated exports leave none behind.
    connect(progress, &QFutureWatcherBase::finished, progress, &QObject::deleteLater);
    progress->setFuture(exported);
    StateAsync::whenSettled(this, exported, [this, promise](QFuture<QString> finished) {
        // Rethrowing tells a cancellation apart from other errors. Only the other errors get the
        // "Export failed: " prefix.
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            try {
                std::rethrow_exception(error);
            } catch (const CancellationError&) {
                setStatusLine(exportCancelledText);
            } catch (...) {
                setStatusLine(QStringLiteral("Export failed: ") + StatusText::errorDescription(error));
            }
        } else {
            // On success, the string the export returned becomes the status line.
            setStatusLine(finished.result());
        }
        promise->finish();
    });
}
