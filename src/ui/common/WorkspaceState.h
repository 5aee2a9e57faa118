#pragma once

#include "project/AppProject.h"
#include "ui/common/RightTab.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class AppState;

// The workspace window's own state: what its sheets, fields and tabs show,
// created once with the window and kept for its life. Only
// showChatAssistant outlives the application (it lives in the user
// defaults). Each field has one change signal, emitted only on a change.
class WorkspaceState : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceState(AppState& state, QObject* parent = nullptr);

    AppState& state() const { return *m_state; }

    RightTab rightTab() const { return m_rightTab; }
    void setRightTab(RightTab value);

    const std::optional<AppProject>& projectToRename() const { return m_projectToRename; }
    void setProjectToRename(const std::optional<AppProject>& value);
    const QString& renameText() const { return m_renameText; }
    void setRenameText(const QString& value);
    const std::optional<AppProject>& projectToDelete() const { return m_projectToDelete; }
    void setProjectToDelete(const std::optional<AppProject>& value);
    bool isCreatingProject() const { return m_isCreatingProject; }
    void setIsCreatingProject(bool value);

    // The user default "showChatAssistant", through the shell's settings
    // notifier: true while the key is absent.
    bool showChatAssistant() const;
    void setShowChatAssistant(bool value);

    const QString& chatInput() const { return m_chatInput; }
    void setChatInput(const QString& value);
    bool isStreaming() const { return m_isStreaming; }
    void setIsStreaming(bool value);
    // The running assistant request, kept so it can be cancelled. Every
    // write notifies (futures cannot be compared).
    const std::optional<QFuture<void>>& chatTask() const { return m_chatTask; }
    void setChatTask(const std::optional<QFuture<void>>& value);

    const QString& newProjectName() const { return m_newProjectName; }
    void setNewProjectName(const QString& value);
    bool isAddingPage() const { return m_isAddingPage; }
    void setIsAddingPage(bool value);
    const QString& newPageName() const { return m_newPageName; }
    void setNewPageName(const QString& value);
    bool isDeletingPage() const { return m_isDeletingPage; }
    void setIsDeletingPage(bool value);

    // Flipped on every activation of the application, and on nothing else.
    bool availabilityTick() const { return m_availabilityTick; }
    void flipAvailabilityTick();

    const std::optional<int>& filterSheetRow() const { return m_filterSheetRow; }
    void setFilterSheetRow(const std::optional<int>& value);
    const QString& filterColumnChoice() const { return m_filterColumnChoice; }
    void setFilterColumnChoice(const QString& value);
    const QString& filterValueChoice() const { return m_filterValueChoice; }
    void setFilterValueChoice(const QString& value);

    bool editorSelecting() const { return m_editorSelecting; }
    void setEditorSelecting(bool value);
    bool editorPaletteVisible() const { return m_editorPaletteVisible; }
    void setEditorPaletteVisible(bool value);
    const QSet<QString>& editorSelectedIds() const { return m_editorSelectedIds; }
    void setEditorSelectedIds(const QSet<QString>& value);
    const std::optional<QString>& editorHoveredId() const { return m_editorHoveredId; }
    void setEditorHoveredId(const std::optional<QString>& value);

signals:
    void rightTabChanged();
    void projectToRenameChanged();
    void renameTextChanged();
    void projectToDeleteChanged();
    void isCreatingProjectChanged();
    void showChatAssistantChanged();
    void chatInputChanged();
    void isStreamingChanged();
    void chatTaskChanged();
    void newProjectNameChanged();
    void isAddingPageChanged();
    void newPageNameChanged();
    void isDeletingPageChanged();
    void availabilityTickChanged();
    void filterSheetRowChanged();
    void filterColumnChoiceChanged();
    void filterValueChoiceChanged();
    void editorSelectingChanged();
    void editorPaletteVisibleChanged();
    void editorSelectedIdsChanged();
    void editorHoveredIdChanged();

private:
    AppState* m_state;
    RightTab m_rightTab = RightTab::database;  // a new window opens on Database
    std::optional<AppProject> m_projectToRename;
    QString m_renameText;
    std::optional<AppProject> m_projectToDelete;
    bool m_isCreatingProject = false;
    QString m_chatInput;
    bool m_isStreaming = false;
    std::optional<QFuture<void>> m_chatTask;
    QString m_newProjectName;
    bool m_isAddingPage = false;
    QString m_newPageName;
    bool m_isDeletingPage = false;
    bool m_availabilityTick = false;
    std::optional<int> m_filterSheetRow;
    QString m_filterColumnChoice;
    QString m_filterValueChoice;
    bool m_editorSelecting = false;
    bool m_editorPaletteVisible = false;
    QSet<QString> m_editorSelectedIds;
    std::optional<QString> m_editorHoveredId;
};
