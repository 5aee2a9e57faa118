#pragma once

#include "ui/common/RightTab.h"
#include "ui/sidebar/ProjectOperations.h"
#include "ui/workspace/TabContent.h"

#include <QPointer>
#include <QWidget>

class AppState;
class DialogAttachments;
class QAbstractButton;
class QButtonGroup;
class QSplitter;
class QVBoxLayout;
class WorkspaceController;
class WorkspaceState;

// The main window's content once php is known: a split view of the project
// sidebar and a detail column holding the tab bar over the optional chat
// panel and the selected tab's content. It owns no project data; every
// section reads the application state and calls its operations.
class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    // Narrow enough that at the main window's default size the Editor's page
    // view keeps its preferred width beside the chat panel.
    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaximumWidth = 520;
    static constexpr int tabBarMaximumWidth = 680;
    static constexpr int tabBarMargin = 12;

    explicit WorkspaceView(AppState& state, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    WorkspaceState& workspaceState() const { return *m_workspace; }
    WorkspaceController& controller() const { return *m_controller; }

    // The sections, for the code that fills them and for tests.
    QSplitter* splitView() const { return m_split; }
    QWidget* sidebarColumn() const { return m_sidebarColumn; }
    QWidget* projectSidebar() const { return m_projectSidebar; }
    QWidget* detailColumn() const { return m_detailColumn; }
    QWidget* tabBar() const { return m_tabBar; }
    QAbstractButton* tabButton(RightTab tab) const;
    QWidget* mainArea() const { return m_mainArea; }
    QWidget* chatPanel() const { return m_chatPanel; }
    QWidget* assistantPanel() const { return m_assistantPanel; }
    // The selected tab's content as built last (a new object on every entry).
    QWidget* tabContent() const { return m_content; }
    TabContent::Kind tabContentKind() const { return m_contentKind; }

    // The state operations the sidebar and the dialogs start; tests may
    // replace them before using the window.
    ProjectOperations& projectOperations() { return m_projectOperations; }
    DialogAttachments* dialogs() const { return m_dialogs; }

    // The application became active (also called by tests directly).
    void applicationDidBecomeActive();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSidebarColumn();
    void buildDetailColumn();
    void showSelectedTab();
    void rebuildContent();
    void contentInputsChanged();
    void updateChatPanel();
    QWidget* makeContent(TabContent::Kind kind);

    WorkspaceState* m_workspace;
    WorkspaceController* m_controller;
    ProjectOperations m_projectOperations;
    DialogAttachments* m_dialogs = nullptr;

    QSplitter* m_split = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    QWidget* m_projectSidebar = nullptr;
    QWidget* m_detailColumn = nullptr;
    QWidget* m_tabBar = nullptr;
    QButtonGroup* m_tabButtons = nullptr;
    QWidget* m_mainArea = nullptr;
    QWidget* m_chatPanel = nullptr;
    QWidget* m_chatDivider = nullptr;
    QWidget* m_assistantPanel = nullptr;
    QWidget* m_contentHost = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_content;
    TabContent::Kind m_contentKind = TabContent::Kind::databasePlaceholder;
    QPointer<QWidget> m_watchedWindow;
};
