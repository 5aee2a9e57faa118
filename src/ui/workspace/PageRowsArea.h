#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class PageRowsView;
class QVBoxLayout;
class WorkspaceState;

// The strip holding the current page's rows. The rows are made anew on
// every page change, so open menus and pickers of the last page go with them.
class PageRowsArea : public QWidget {
    Q_OBJECT
public:
    PageRowsArea(AppState& state, WorkspaceState& workspace, QWidget* parent = nullptr);

    PageRowsView* pageRows() const;

private:
    void rebuild();

    AppState* m_state;
    WorkspaceState* m_workspace;
    QVBoxLayout* m_layout;
    QPointer<PageRowsView> m_rows;
};
