/*
 * Turns the plain menu tree from RowOptionsMenu::build into a live QMenu under a labelled button.
 * The constructor sets the label from the count of stored options and fills the menu once. After
 * that, each action copies the row index and does one of two things. A filter action opens the
 * filter sheet through the workspace. A choice action passes its change to
 * RowOptionsMenu::updateRowOptions.
 */
#include "ui/workspace/RowOptionsButton.h"

#include "data/PageDesign.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/common/WorkspaceState.h"

#include <QMenu>

namespace {

// The look of the options button: a small slider symbol placed before the label text.
MenuLabelButton::Look optionsLook()
{
    MenuLabelButton::Look look;
    look.leadingSymbol = QStringLiteral("slider.horizontal.3");
    look.leadingSymbolSize = 11;
    look.spacing = 4;
    return look;
}

}  // namespace

RowOptionsButton::RowOptionsButton(AppState& state, WorkspaceState& workspace, const PageDesign& design, int row,
                                   QWidget* parent)
    : MenuLabelButton(optionsLook(), parent), m_state(&state), m_workspace(&workspace), m_row(row)
{
    setObjectName(QStringLiteral("rowOptions"));
    setToolTip(RowOptionsMenu::toolTip);
    // The label and the menu are fixed here; they show later option changes only when a new button
    // is built.
    setLabelText(RowOptionsMenu::label(RowOptionsMenu::activeOptionCount(design.options)));
    // Parented to the button, so the menu is deleted along with it.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowOptionsMenu"));
    fill(menu, RowOptionsMenu::build(state.design().projectDatabase(), design, row));
    setMenu(menu);
}

// Recursive: a submenu node descends into its children. Filter and choice nodes become actions
// connected with this button as context, so the connections end when the button is destroyed.
void RowOptionsButton::fill(QMenu* menu, const QList<RowOptionsMenu::Node>& nodes)
{
    // Menus keep item tooltips to themselves unless asked.
    menu->setToolTipsVisible(true);
    using Kind = RowOptionsMenu::Node::Kind;
    for (const RowOptionsMenu::Node& node : nodes) {
        switch (node.kind) {
        case Kind::submenu: {
            QMenu* sub = menu->addMenu(node.title);
            sub->menuAction()->setToolTip(node.toolTip);
            fill(sub, node.children);
            break;
        }
        case Kind::filter: {
            QAction* item = menu->addAction(node.title);
            item->setToolTip(node.toolTip);
            const int row = m_row;
            connect(item, &QAction::triggered, this, [this, row] { m_workspace->setFilterSheetRow(row); });
            break;
        }
        case Kind::choice: {
            QAction* item = menu->addAction(node.title);
            const int row = m_row;
            // The change function is copied into the lambda because the node list passed in from
            // the constructor is a temporary.
            const auto change = node.change;
            connect(item, &QAction::triggered, this,
                    [this, row, change] { RowOptionsMenu::updateRowOptions(*m_state, row, change); });
            break;
        }
        }
    }
}
