#pragma once

#include <QString>
#include <QWidget>

class AppState;
class MenuLabelButton;
class QMenu;
class QToolButton;
class WorkspaceState;
struct DatabaseSchema;

// The strip over the preview and editor tabs naming the page every control
// below acts on: the page switcher, a warning while the project has no
// tables, and the new-page and delete-page buttons. It keeps no state; it
// follows the pages, the current page and the schema as they change.
class PageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 6;
    static constexpr int spacing = 8;

    PageBar(AppState& state, WorkspaceState& workspace, QWidget* parent = nullptr);

    // The switcher's item for a page: the home page is marked as such.
    static QString switcherItemTitle(const QString& slug);
    static QString deleteToolTip(const QString& currentPage);
    // Only a schema without any table, included or not, warns.
    static bool showsDatabaseWarning(const DatabaseSchema& schema);

    MenuLabelButton* switcher() const { return m_switcher; }
    QMenu* switcherMenu() const { return m_menu; }
    QWidget* databaseWarning() const { return m_warning; }
    QToolButton* newPageButton() const { return m_newPage; }
    QToolButton* deletePageButton() const { return m_deletePage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshPages();
    void fillSwitcherMenu();
    void refreshWarning();

    AppState* m_state;
    WorkspaceState* m_workspace;
    MenuLabelButton* m_switcher;
    QMenu* m_menu;
    QWidget* m_warning;
    QToolButton* m_newPage;
    QToolButton* m_deletePage;
};
