#include "app/ContentView.h"

#include "state/AppState.h"

QWidget* ContentView::makeWorkspaceFace()
{
    // The place the workspace window fills.
    auto* workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("WorkspaceView"));
    return workspace;
}
