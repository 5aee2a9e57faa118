/*
 * Turns the application state into the Editor tab's choices: four flags are read, ranked into one
 * kind of content, mapped to placeholder texts and, for the editor itself, expanded into the
 * editor's inputs. content() and placeholder() depend only on their arguments, so a caller runs
 * them again after any change to the flags.
 */
#include "ui/workspace/EditorTab.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/PreviewTab.h"

namespace {
const QString editorSymbol = QStringLiteral("pencil.and.outline");
}  // namespace

// A snapshot of four booleans; it does not follow later changes to the state.
EditorTab::Inputs EditorTab::inputs(const AppState& state)
{
    return {state.activeProject().has_value(), state.editor().surface().has_value(), state.server().serverRunning(),
            state.server().previewURL().has_value()};
}

EditorTab::Content EditorTab::content(const Inputs& inputs)
{
    // Order matters: with no project, a stopped server is never reported. Example: project and
    // surface present, server running but no preview URL yet, gives previewStopped.
    if (!inputs.hasProject)
        return Content::noProject;
    if (!inputs.hasSurface)
        return Content::cannotConvert;
    if (inputs.serverRunning && inputs.hasPreviewURL)
        return Content::editor;
    return Content::previewStopped;
}

TabContent::Placeholder EditorTab::placeholder(Content content, const QString& currentPage)
{
    switch (content) {
    case Content::noProject:
        return {QStringLiteral("No project selected"), editorSymbol,
                QStringLiteral("Select a project to edit its pages visually.")};
    case Content::cannotConvert:
        return {QStringLiteral("Page can’t be edited visually"), editorSymbol,
                QStringLiteral("“") + currentPage
                    + QStringLiteral("” couldn’t be converted to a generated page — edit it in the Source tab.")};
    case Content::previewStopped:
        return {QStringLiteral("Preview is stopped"), editorSymbol,
                QStringLiteral("The server couldn’t start — the status line below says why.")};
    case Content::editor:
        break;
    }
    // Reached for the editor: a default placeholder with empty texts.
    return {};
}

SurfaceEditorView::Inputs EditorTab::editorInputs(AppState& state, WorkspaceState& workspace)
{
    AppState* app = &state;
    WorkspaceState* ws = &workspace;
    SurfaceEditorView::Inputs in;
    // Without a surface the getter hands the editor an empty JSON object rather than nothing.
    in.surface = {[app] { return app->editor().surface().value_or(nlohmann::json::object()); },
                  [app](const nlohmann::json& surface) { app->editor().setSurface(surface); }};
    in.selectedIds = {[ws] { return ws->editorSelectedIds(); },
                      [ws](const QSet<QString>& ids) { ws->setEditorSelectedIds(ids); }};
    in.hoveredNodeId = {[ws] { return ws->editorHoveredId(); },
                        [ws](const std::optional<QString>& id) { ws->setEditorHoveredId(id); }};
    in.isSelecting = {[ws] { return ws->editorSelecting(); }, [ws](const bool& on) { ws->setEditorSelecting(on); }};
    in.paletteVisible = {[ws] { return ws->editorPaletteVisible(); },
                         [ws](const bool& shown) { ws->setEditorPaletteVisible(shown); }};
    const std::optional<QUrl> base = state.server().previewURL();
    // No preview URL gives an empty QUrl; otherwise the current page's address under that base.
    in.previewURL = base ? PreviewTab::pageUrl(state.currentPage(), *base) : QUrl();
    // These four fields are copied now and do not follow the state, so the view has to build fresh
    // inputs when any of them changes.
    in.reloadID = state.preview().reloadID();
    in.surfaceRefreshID = state.preview().surfaceRefreshID();
    in.boundIds = state.editor().boundIds();
    in.schema = state.design().projectDatabase();
    // The form's own id is not needed: the page and the table say where the binding goes.
    in.onBind = [app](const QString&, const QString& table, const QMap<QString, QString>& map) {
        app->bindForm(app->currentPage(), table, map);
    };
    in.pageTitle = state.currentPage();
    // Selecting in the preview replaces the whole selection with that single id.
    in.onSelectInPreview = [ws](const QString& id) { ws->setEditorSelectedIds({id}); };
    in.onInlineTextEdited = [app](const QString& id, const QString& text) { app->applyInlineTextEdit(id, text); };
    in.onNavigate = [app](const QUrl& url) { app->previewDidNavigate(url); };
    // Both commits do nothing while the editor holds no surface.
    in.onCommit = [app] {
        if (const std::optional<nlohmann::json>& surface = app->editor().surface())
            app->editorSurfaceDidChange(*surface);
    };
    in.onSettledCommit = [app] {
        if (const std::optional<nlohmann::json>& surface = app->editor().surface())
            app->editorSurfaceDidSettle(*surface);
    };
    in.chromeComponents = std::nullopt;
    return in;
}
