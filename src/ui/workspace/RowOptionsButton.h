#pragma once

#include "ui/common/MenuLabelButton.h"
#include "ui/workspace/RowOptionsMenu.h"

class AppState;
class QMenu;
class WorkspaceState;

// The "Options" menu of one row, drawn from the menu tree built for the
// row's stored design. Its label counts the options set.
class RowOptionsButton : public MenuLabelButton {
    Q_OBJECT
public:
    RowOptionsButton(AppState& state, WorkspaceState& workspace, const PageDesign& design, int row,
                     QWidget* parent = nullptr);

private:
    void fill(QMenu* menu, const QList<RowOptionsMenu::Node>& nodes);

    AppState* m_state;
    WorkspaceState* m_workspace;
    int m_row;
};
