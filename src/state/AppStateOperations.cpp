// The state's face for the views: each operation is its controller's.
#include "state/AppState.h"

#include "state/chat/ChatController.h"
#include "state/data/DataController.h"
#include "state/editor/EditorController.h"
#include "state/edits/EditsController.h"
#include "state/projects/ProjectsController.h"

// Called on the class itself, so it does not go through m_projectsController.
QString AppState::welcomePageSource(const QString& page, const QString& projectName)
{
    return ProjectsController::welcomePageSource(page, projectName);
}

// Each editor operation forwards to m_editorController, dereferenced without a check, so the
// controller must exist before any view calls in.
void AppState::selectPage(const QString& slug) { m_editorController->selectPage(slug); }
void AppState::convertCurrentPageForEditing() { m_editorController->convertCurrentPageForEditing(); }
void AppState::flushPendingEditorSave() { m_editorController->flushPendingEditorSave(); }
void AppState::reloadEditorSurface() { m_editorController->reloadEditorSurface(); }
void AppState::refreshCurrentPageSource() { m_editorController->refreshCurrentPageSource(); }
void AppState::applyInlineTextEdit(const QString& id, const QString& text)
{
    m_editorController->applyInlineTextEdit(id, text);
}
// Change and settle hand the same surface JSON to the controller; telling them apart is left to
// the controller.
void AppState::editorSurfaceDidChange(const nlohmann::json& surface)
{
    m_editorController->editorSurfaceDidChange(surface);
}
void AppState::editorSurfaceDidSettle(const nlohmann::json& surface)
{
    m_editorController->editorSurfaceDidSettle(surface);
}
void AppState::saveEditorSurface(const QString& page) { m_editorController->saveEditorSurface(page); }
void AppState::bindForm(const QString& page, const QString& table, const QMap<QString, QString>& fieldMap)
{
    m_editorController->bindForm(page, table, fieldMap);
}
int AppState::editorValidations() const { return m_editorController->editorValidations(); }
// Returns a reference held by the controller, valid only while the controller lives and until it
// replaces the value.
const std::optional<AppProject>& AppState::editorSurfaceProject() const
{
    return m_editorController->editorSurfaceProject();
}

// Startup goes to the projects controller; startupFinished below hands back the future that
// reports when it is done.
void AppState::start() { m_projectsController->start(); }
void AppState::phpDidBecomeAvailable(const PHPInstallation& installation)
{
    m_projectsController->phpDidBecomeAvailable(installation);
}
// The serve flag is passed through unchanged, and the returned future is the controller's own.
QFuture<void> AppState::makeProjectCurrent(const AppProject& project, bool serve)
{
    return m_projectsController->makeProjectCurrent(project, serve);
}
void AppState::openProject(const AppProject& project) { m_projectsController->openProject(project); }
void AppState::ensureSiteChrome(const AppProject& project) { m_projectsController->ensureSiteChrome(project); }
void AppState::prepareLocalModelIfPresent() { m_projectsController->prepareLocalModelIfPresent(); }
QFuture<void> AppState::startServer() { return m_projectsController->startServer(); }
QFuture<void> AppState::startupFinished() const { return m_projectsController->startupFinished(); }
void AppState::openSourceFile(const QString& path) { m_projectsController->openSourceFile(path); }
void AppState::previewDidNavigate(const QUrl& url) { m_projectsController->previewDidNavigate(url); }
QFuture<void> AppState::createProject(const QString& name) { return m_projectsController->createProject(name); }
QFuture<void> AppState::renameProject(const AppProject& project, const QString& newName)
{
    return m_projectsController->renameProject(project, newName);
}
QFuture<void> AppState::deleteProject(const AppProject& project) { return m_projectsController->deleteProject(project); }
void AppState::addPage(const QString& name) { m_projectsController->addPage(name); }
void AppState::deleteCurrentPage() { m_projectsController->deleteCurrentPage(); }
// The export kind and destination are passed through unchanged, and the export's completion is the
// controller's future.
QFuture<void> AppState::exportWebsite(WebsiteExportKind kind, const QString& destination)
{
    return m_projectsController->exportWebsite(kind, destination);
}

// Like welcomePageSource, this goes to the class rather than to m_editsController.
QString AppState::providerLabel(AIProviderOption provider) { return EditsController::providerLabel(provider); }
QFuture<QString> AppState::generateEdit(const QString& prompt, ChatIntent intent)
{
    return m_editsController->generateEdit(prompt, intent);
}
// The by-value choice is moved into the controller, so this wrapper keeps no copy of it.
void AppState::applyPreservationChoice(PreservationChoice choice)
{
    m_editsController->applyPreservationChoice(std::move(choice));
}
// Retrying also moves the choice and returns the controller's future for the retried edit.
QFuture<void> AppState::retryWithPreservation(PreservationChoice choice)
{
    return m_editsController->retryWithPreservation(std::move(choice));
}
void AppState::cancelPreservationChoice() { m_editsController->cancelPreservationChoice(); }

QFuture<void> AppState::testMySQLConnection(const MySQLConnectionConfig& config)
{
    return m_dataController->testMySQLConnection(config);
}
QFuture<void> AppState::connectMySQL(const MySQLConnectionConfig& config)
{
    return m_dataController->connectMySQL(config);
}
QString AppState::buildPageFromRequest(const DesignRequestParser::Request& request)
{
    return m_dataController->buildPageFromRequest(request);
}

// Returns the chat controller's text by reference, without copying it.
const QString& AppState::chatHelpText() { return ChatController::chatHelpText(); }
// Decided by the class alone, without the per-state chat controller.
std::optional<QString> AppState::aiEditPrompt(const QString& message) { return ChatController::aiEditPrompt(message); }
// Const here; the chat controller reports whether handling the message would change the project.
bool AppState::chatMessageChangesProject(const QString& message) const
{
    return m_chatController->chatMessageChangesProject(message);
}
// The three chat entry points each return the controller's future of the reply text.
QFuture<QString> AppState::respond(const QString& message) { return m_chatController->respond(message); }
QFuture<QString> AppState::routeChatMessage(const QString& message) { return m_chatController->routeChatMessage(message); }
QFuture<QString> AppState::answerQuestion(const QString& question) { return m_chatController->answerQuestion(question); }
