#pragma once

#include "ui/editor/SurfaceEditorView.h"
#include "ui/workspace/TabContent.h"

#include <QString>

class AppState;
class WorkspaceState;

// The Editor tab's decisions, read from the application state alone.
namespace EditorTab {

// What fills the tab under the page bar; the first that applies wins.
enum class Content { noProject, cannotConvert, editor, previewStopped };

struct Inputs {
    bool hasProject = false;
    bool hasSurface = false;
    bool serverRunning = false;
    bool hasPreviewURL = false;
};

Inputs inputs(const AppState& state);
Content content(const Inputs& inputs);
// The placeholder's texts; empty for the editor itself.
TabContent::Placeholder placeholder(Content content, const QString& currentPage);
// The page bar and rows stand over the content only while the server runs.
inline bool showsPageBar(const Inputs& inputs) { return inputs.serverRunning; }

// The editor's inputs: bindings and callbacks that read the state when they
// run, so one made before a page change acts on the page shown after it.
SurfaceEditorView::Inputs editorInputs(AppState& state, WorkspaceState& workspace);

}  // namespace EditorTab
