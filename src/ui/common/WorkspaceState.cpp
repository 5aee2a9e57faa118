/*
 * Stores the workspace window's fields, and most setters go through assignIfChanged with the
 * owner, the member, the new value and that field's signal. showChatAssistant is not stored here:
 * reads and writes go to the shared settings notifier, and the notifier's change signal is relayed
 * as this object's own. chatTask and availabilityTick signal on every call instead.
 */
#include "ui/common/WorkspaceState.h"

#include "state/Observed.h"
#include "ui/common/SettingsNotifier.h"

// m_state keeps the address of the given AppState, so that object must outlive this one, since
// state() dereferences it.
WorkspaceState::WorkspaceState(AppState& state, QObject* parent) : QObject(parent), m_state(&state)
{
    // Every window and the menu toggle write through the one notifier, so a
    // change shows in all of them at once.
    connect(&SettingsNotifier::shared(), &SettingsNotifier::showChatAssistantChanged, this,
            &WorkspaceState::showChatAssistantChanged);
}

void WorkspaceState::setRightTab(RightTab value) { assignIfChanged(this, m_rightTab, value, &WorkspaceState::rightTabChanged); }

void WorkspaceState::setProjectToRename(const std::optional<AppProject>& value)
{
    assignIfChanged(this, m_projectToRename, value, &WorkspaceState::projectToRenameChanged);
}

void WorkspaceState::setRenameText(const QString& value)
{
    assignIfChanged(this, m_renameText, value, &WorkspaceState::renameTextChanged);
}

void WorkspaceState::setProjectToDelete(const std::optional<AppProject>& value)
{
    assignIfChanged(this, m_projectToDelete, value, &WorkspaceState::projectToDeleteChanged);
}

void WorkspaceState::setIsCreatingProject(bool value)
{
    assignIfChanged(this, m_isCreatingProject, value, &WorkspaceState::isCreatingProjectChanged);
}

// Nothing is cached here, so the value is whatever the notifier holds, including after another
// window changed it.
bool WorkspaceState::showChatAssistant() const { return SettingsNotifier::shared().showChatAssistant(); }

// Emits nothing itself; showChatAssistantChanged reaches this object only through the notifier's
// signal relayed in the constructor.
void WorkspaceState::setShowChatAssistant(bool value) { SettingsNotifier::shared().setShowChatAssistant(value); }

void WorkspaceState::setChatInput(const QString& value)
{
    assignIfChanged(this, m_chatInput, value, &WorkspaceState::chatInputChanged);
}

void WorkspaceState::setIsStreaming(bool value)
{
    assignIfChanged(this, m_isStreaming, value, &WorkspaceState::isStreamingChanged);
}

// Assigned and signalled unconditionally, even when the same future or nullopt is written twice in
// a row.
void WorkspaceState::setChatTask(const std::optional<QFuture<void>>& value)
{
    m_chatTask = value;
    emit chatTaskChanged();
}

void WorkspaceState::setNewProjectName(const QString& value)
{
    assignIfChanged(this, m_newProjectName, value, &WorkspaceState::newProjectNameChanged);
}

void WorkspaceState::setIsAddingPage(bool value)
{
    assignIfChanged(this, m_isAddingPage, value, &WorkspaceState::isAddingPageChanged);
}

void WorkspaceState::setNewPageName(const QString& value)
{
    assignIfChanged(this, m_newPageName, value, &WorkspaceState::newPageNameChanged);
}

void WorkspaceState::setIsDeletingPage(bool value)
{
    assignIfChanged(this, m_isDeletingPage, value, &WorkspaceState::isDeletingPageChanged);
}

// Observers react to the signal rather than the value, which simply alternates false, true, false
// across calls.
void WorkspaceState::flipAvailabilityTick()
{
    m_availabilityTick = !m_availabilityTick;
    emit availabilityTickChanged();
}

void WorkspaceState::setFilterSheetRow(const std::optional<int>& value)
{
    assignIfChanged(this, m_filterSheetRow, value, &WorkspaceState::filterSheetRowChanged);
}

void WorkspaceState::setFilterColumnChoice(const QString& value)
{
    assignIfChanged(this, m_filterColumnChoice, value, &WorkspaceState::filterColumnChoiceChanged);
}

void WorkspaceState::setFilterValueChoice(const QString& value)
{
    assignIfChanged(this, m_filterValueChoice, value, &WorkspaceState::filterValueChoiceChanged);
}

void WorkspaceState::setEditorSelecting(bool value)
{
    assignIfChanged(this, m_editorSelecting, value, &WorkspaceState::editorSelectingChanged);
}

void WorkspaceState::setEditorPaletteVisible(bool value)
{
    assignIfChanged(this, m_editorPaletteVisible, value, &WorkspaceState::editorPaletteVisibleChanged);
}

void WorkspaceState::setEditorSelectedIds(const QSet<QString>& value)
{
    assignIfChanged(this, m_editorSelectedIds, value, &WorkspaceState::editorSelectedIdsChanged);
}

void WorkspaceState::setEditorHoveredId(const std::optional<QString>& value)
{
    assignIfChanged(this, m_editorHoveredId, value, &WorkspaceState::editorHoveredIdChanged);
}
