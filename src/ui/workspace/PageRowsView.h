#pragma once

#include "ui/workspace/PageRows.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppState;
class QComboBox;
class QToolButton;
class QVBoxLayout;
class MenuLabelButton;
class WorkspaceState;

// The current page's dynamic content rows: the primary row, then a divider
// and each extra row. Drawn from the stored designs each time they, the
// schema or the page change; every control calls its row action at once.
class PageRowsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 5;
    static constexpr int spacing = 8;
    static constexpr int tablePickerWidth = 150;

    PageRowsView(AppState& state, WorkspaceState& workspace, QWidget* parent = nullptr);

    // The controls of one drawn row, for the code around and for tests.
    struct RowWidgets {
        QWidget* row = nullptr;
        QWidget* title = nullptr;
        QComboBox* tablePicker = nullptr;
        MenuLabelButton* styleMenu = nullptr;
        MenuLabelButton* optionsMenu = nullptr;  // only with a table and a view
        QToolButton* removeButton = nullptr;
        QToolButton* addButton = nullptr;  // only on the last row
    };
    const QList<RowWidgets>& rowWidgets() const { return m_rows; }
    // How often the rows were drawn.
    int drawCount() const { return m_drawCount; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    RowWidgets buildRow(const PageRows::Row& row);

    AppState* m_state;
    WorkspaceState* m_workspace;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    QList<RowWidgets> m_rows;
    int m_drawCount = 0;
};
