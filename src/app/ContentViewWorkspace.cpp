#include "app/ContentView.h"

#include "state/AppState.h"
#include "ui/workspace/WorkspaceView.h"

QWidget* ContentView::makeWorkspaceFace()
{
    return new WorkspaceView(m_state);
}
