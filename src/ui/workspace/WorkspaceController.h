#pragma once

#include "ui/common/RightTab.h"
#include "ui/workspace/TabContent.h"

#include <QObject>
#include <QString>

class AppState;
class WorkspaceState;

// The decisions of the workspace window that need no widget: what the
// chosen tab shows, whether the chat panel is there, what entering a tab
// does, the page-change rule of the Editor tab, the activation handler and
// the Preview action the Database tab installs.
class WorkspaceController : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceController(WorkspaceState& workspace, QObject* parent = nullptr);

    WorkspaceState& workspace() const { return *m_workspace; }
    AppState& state() const;

    // The content of the selected tab under the current state.
    TabContent::Kind currentContent() const;
    TabContent::Inputs inputs() const;

    // The system model as last read: at creation, on every activation and
    // whenever its folder appears or goes.
    bool systemModelAvailable() const { return m_systemModelAvailable; }
    bool chatPanelShown() const;

    // The application became active: flips the availability tick and reads
    // the system model's availability again.
    void applicationDidBecomeActive();

    // A tab's content was built: Editor converts the current page, Source
    // re-reads the current page's file when it is the one shown.
    void tabEntered(RightTab tab);
    // The current page changed while the Editor tab is shown: selection,
    // then hover, are dropped, then the new page is converted.
    void editorPageChanged();

    // The database view was shown: from now on the state's Preview action
    // brings this window's Preview tab forward.
    void installPreviewAction();
    // The window closed: the action it installed does nothing from now on.
    void windowClosed() { m_windowOpen = false; }
    void windowOpened() { m_windowOpen = true; }
    // What the installed action does.
    void showPreview();

    // The database view's regenerate request: only with an open project.
    void regenerate(const QString& table, bool includeEditorPages);

signals:
    void chatPanelShownChanged();
    // A state input of the content choice changed (not the tab itself).
    void contentChanged();

private:
    void readAvailability();

    WorkspaceState* m_workspace;
    bool m_systemModelAvailable = false;
    bool m_chatPanelShown = false;
    bool m_windowOpen = true;
};
