/*
 * Derives the workspace window's decisions from AppState and WorkspaceState: which content the
 * selected tab shows, whether the chat column appears, and what entering a tab or changing page
 * does. The constructor wires state signals into two outputs. contentChanged fires on any input of
 * the content choice, while chatPanelShownChanged fires only when the cached m_chatPanelShown
 * flips. System model availability comes from the shared SystemModelWatch, read at creation and
 * again whenever the availability tick changes. The view reports window opening and closing so the
 * installed Preview action acts only while the window is open.
 */
#include "ui/workspace/WorkspaceController.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/ChatPanelRule.h"
#include "ui/workspace/SystemModelWatch.h"

#include <QPointer>

WorkspaceController::WorkspaceController(WorkspaceState& workspace, QObject* parent)
    : QObject(parent), m_workspace(&workspace)
{
    AppState& appState = state();
    // Fires on every input change; the view compares content kinds itself before rebuilding.
    const auto contentInputsChanged = [this] { emit contentChanged(); };
    connect(&appState, &AppState::activeProjectChanged, this, contentInputsChanged);
    connect(&appState.server(), &ServerFlow::serverRunningChanged, this, contentInputsChanged);
    connect(&appState.server(), &ServerFlow::previewURLChanged, this, contentInputsChanged);
    connect(&appState.sources(), &SourceStore::sourceFilesChanged, this, contentInputsChanged);

    const auto chatInputsChanged = [this] {
        const bool shown = chatPanelShown();
        // Comparing with the cached value keeps the signal quiet when an input moved but the
        // answer stayed the same.
        if (shown != m_chatPanelShown) {
            m_chatPanelShown = shown;
            emit chatPanelShownChanged();
        }
    };
    connect(m_workspace, &WorkspaceState::showChatAssistantChanged, this, chatInputsChanged);
    connect(m_workspace, &WorkspaceState::availabilityTickChanged, this, [this, chatInputsChanged] {
        readAvailability();
        chatInputsChanged();
    });
    connect(&SystemModelWatch::shared(), &SystemModelWatch::availableChanged, this,
            [this, chatInputsChanged](bool available) {
                m_systemModelAvailable = available;
                chatInputsChanged();
            });
    // Availability is read before the first cached answer, which would otherwise rest on the
    // default false.
    readAvailability();
    m_chatPanelShown = chatPanelShown();

    // The status line tells how the last operation ended, whichever tab it
    // was started in; moving to another tab leaves it behind. A stopped
    // server's reason stays: the Preview and Editor placeholders point at it.
    connect(m_workspace, &WorkspaceState::rightTabChanged, this, [this] {
        if (state().server().serverRunning())
            state().setStatusLine(QString());
    });
}

AppState& WorkspaceController::state() const { return m_workspace->state(); }

TabContent::Inputs WorkspaceController::inputs() const
{
    const AppState& appState = state();
    TabContent::Inputs in;
    in.hasProject = appState.activeProject().has_value();
    in.serverRunning = appState.server().serverRunning();
    in.hasPreviewURL = appState.server().previewURL().has_value();
    in.hasSourceFiles = !appState.sources().sourceFiles().isEmpty();
    return in;
}

TabContent::Kind WorkspaceController::currentContent() const
{
    return TabContent::choose(m_workspace->rightTab(), inputs());
}

bool WorkspaceController::chatPanelShown() const
{
    return ChatPanelRule::isShown(m_systemModelAvailable, m_workspace->showChatAssistant());
}

void WorkspaceController::readAvailability()
{
    // The watch sees folders come and go while the application is in front;
    // an activation reads them again all the same.
    SystemModelWatch& watch = SystemModelWatch::shared();
    // refresh comes first, so isAvailable reflects the folders as they are now rather than as of
    // the last change seen.
    watch.refresh();
    m_systemModelAvailable = watch.isAvailable();
}

// The re-read happens in the constructor's availabilityTickChanged handler, not here.
void WorkspaceController::applicationDidBecomeActive() { m_workspace->flipAvailabilityTick(); }

void WorkspaceController::tabEntered(RightTab tab)
{
    if (tab == RightTab::editor)
        state().convertCurrentPageForEditing();
    else if (tab == RightTab::source)
        state().refreshCurrentPageSource();
}

void WorkspaceController::editorPageChanged()
{
    // Selection and hover belong to the old page, so they are cleared before the new one is
    // converted.
    m_workspace->setEditorSelectedIds({});
    m_workspace->setEditorHoveredId(std::nullopt);
    state().convertCurrentPageForEditing();
}

void WorkspaceController::installPreviewAction()
{
    // Weakly held: a caller after this window is gone or closed changes nothing.
    QPointer<WorkspaceController> self(this);
    state().setShowPreviewInWorkspace([self] {
        if (self)
            self->showPreview();
    });
}

void WorkspaceController::showPreview()
{
    // m_windowOpen covers a window that is closed but not yet destroyed, which the QPointer alone
    // cannot tell.
    if (m_windowOpen)
        m_workspace->setRightTab(RightTab::preview);
}

void WorkspaceController::regenerate(const QString& table, bool includeEditorPages)
{
    const std::optional<AppProject> project = state().activeProject();
    if (!project)
        return;
    state().design().regeneratePages(*project, table, includeEditorPages);
}
