/*
 * Draws the current page's rows from the stored designs. `redraw` reads the page's primary design
 * and its extra designs from `DesignFlow`, asks `PageRows::rows` how the rows look, and builds one
 * horizontal strip per row into a fresh content widget. Each control calls a static `PageRows`
 * action with its row index; the design signal that action causes runs `redraw` again, which
 * replaces every control. The pointers in `m_rows` are valid only until the next `redraw`, and
 * `m_drawCount` rises by one on each.
 */
#include "ui/workspace/PageRowsView.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/common/Divider.h"
#include "ui/common/MenuLabelButton.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/workspace/RowOptionsButton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

PageRowsView::PageRowsView(AppState& state, WorkspaceState& workspace, QWidget* parent)
    : QWidget(parent), m_state(&state), m_workspace(&workspace)
{
    setObjectName(QStringLiteral("pageRows"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // Redraws come only from these signals, plus the queued redraw after a table pick, so the view
    // never edits its own rows in place.
    DesignFlow& design = state.design();
    connect(&design, &DesignFlow::pageDesignsChanged, this, &PageRowsView::redraw);
    connect(&design, &DesignFlow::pageExtraDesignsChanged, this, &PageRowsView::redraw);
    connect(&design, &DesignFlow::projectDatabaseChanged, this, &PageRowsView::redraw);
    connect(&state, &AppState::currentPageChanged, this, &PageRowsView::redraw);
    redraw();
}

// `window()` is the top-level ancestor, so the attribute is set on the whole window each time this
// view is shown.
void PageRowsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Disabled controls explain themselves by their tooltips, also while another window is in front.
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
}

// Hiding the old content removes it from the layout's space at once, so old and new rows are never
// shown together while the old ones wait for deletion.
void PageRowsView::redraw()
{
    // The old controls may be the ones whose action led here: they go later.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // The old `RowWidgets` pointers are dropped before building, so `rowWidgets()` never mixes two
    // draws.
    m_rows.clear();
    ++m_drawCount;

    const QString page = m_state->currentPage();
    const DesignFlow& design = m_state->design();
    // The primary design is set only when the page has a stored entry, so a page without one gets
    // an empty optional rather than a default-built design that would look real.
    std::optional<PageDesign> primary;
    if (design.pageDesigns().contains(page))
        primary = design.pageDesigns().value(page);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("pageRowsContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // `value()` gives an empty list for a page without extras, which leaves only the primary row.
    for (const PageRows::Row& row : PageRows::rows(primary, design.pageExtraDesigns().value(page))) {
        // The divider goes before each extra row, so it appears between rows and never above the
        // first.
        if (!row.isPrimary)
            column->addWidget(makeDivider());
        RowWidgets widgets = buildRow(row);
        column->addWidget(widgets.row);
        m_rows << widgets;
    }
    m_layout->addWidget(m_content);
}

PageRowsView::RowWidgets PageRowsView::buildRow(const PageRows::Row& row)
{
    RowWidgets widgets;
    widgets.row = new QWidget;
    // The name carries the row's index: `pageRow0` for the primary row, `pageRow1` for the first
    // extra row.
    widgets.row->setObjectName(QStringLiteral("pageRow%1").arg(row.index));
    auto* layout = new QHBoxLayout(widgets.row);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(spacing);

    auto* title = new QLabel(PageRows::title(row));
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setFont(TextStyle::semibold(TextStyle::caption(title->font())));
    // The primary row's title uses the normal text colour; extra rows use the fainter placeholder
    // colour.
    title->setForegroundRole(row.isPrimary ? QPalette::WindowText : QPalette::PlaceholderText);
    title->setToolTip(PageRows::titleToolTip(row));
    widgets.title = title;
    layout->addWidget(title, 0, Qt::AlignVCenter);

    layout->addWidget(TextStyle::secondaryCaption(QStringLiteral("Table to use")), 0, Qt::AlignVCenter);

    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("tablePicker"));
    picker->setFixedWidth(tablePickerWidth);
    picker->setFont(TextStyle::caption(picker->font()));
    picker->setToolTip(PageRows::tablePickerToolTip);
    const QString stored = row.design ? row.design->table : QString();
    {
        // Filling the picker is drawing, not choosing: no row action may run.
        const QSignalBlocker quiet(picker);
        // Items keep the order of `tableChoices`, and each item's data holds the choice's value,
        // which `findData` and the handler read back.
        for (const PageRows::Choice& choice : PageRows::tableChoices(m_state->design().projectDatabase()))
            picker->addItem(choice.title, choice.value);
        // A stored table that is not offered (excluded, no fields, gone) shows no entry.
        picker->setCurrentIndex(picker->findData(stored));
    }
    const int index = row.index;
    // `chosen` is -1 when the picker is cleared; no table action runs then, but the redraw is
    // still queued. It is queued so it runs after this handler returns. When the choice does
    // change a design, the design signal redraws directly and the queued call redraws once more.
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, index](int chosen) {
        if (chosen >= 0)
            PageRows::chooseTable(*m_state, index, picker->itemData(chosen).toString());
        // An ignored or refused choice changes no design, so nothing redraws
        // by itself; the picker must still go back to what is stored.
        QMetaObject::invokeMethod(this, &PageRowsView::redraw, Qt::QueuedConnection);
    });
    widgets.tablePicker = picker;
    layout->addWidget(picker, 0, Qt::AlignVCenter);

    layout->addWidget(TextStyle::secondaryCaption(QStringLiteral("Style")), 0, Qt::AlignVCenter);

    MenuLabelButton::Look look;
    look.semibold = false;
    look.spacing = 4;
    auto* style = new MenuLabelButton(look);
    style->setObjectName(QStringLiteral("styleMenu"));
    style->setLabelText(row.styleTitle);
    style->textLabel()->setFont(TextStyle::caption(style->textLabel()->font()));
    auto* menu = new QMenu(style);
    // Each menu item captures its own view type and the row index, so the action targets that row
    // whatever is drawn later.
    for (const PageRows::Choice& choice : PageRows::styleChoices(row.isPrimary)) {
        QAction* item = menu->addAction(choice.title);
        item->setData(choice.value);
        const QString viewType = choice.value;
        connect(item, &QAction::triggered, this, [this, index, viewType] { PageRows::chooseStyle(*m_state, index, viewType); });
    }
    style->setMenu(menu);
    // Without a table the style menu is shown but disabled, and its tooltip from
    // `PageRows::styleToolTip` remains readable.
    style->setEnabled(row.hasTable);
    style->setToolTip(PageRows::styleToolTip(row));
    widgets.styleMenu = style;
    layout->addWidget(style, 0, Qt::AlignVCenter);

    // The options button is built only when the row asks for options and has a design to build it
    // from.
    if (row.showsOptions && row.design) {
        widgets.optionsMenu = new RowOptionsButton(*m_state, *m_workspace, *row.design, row.index);
        layout->addWidget(widgets.optionsMenu, 0, Qt::AlignVCenter);
    }

    // The stretch pushes the remove and add buttons to the trailing edge of the row.
    layout->addStretch(1);

    auto* remove = makeSymbolButton(QStringLiteral("removeRowButton"), QStringLiteral("trash"),
                                    TextStyle::destructiveColor());
    // The primary row cannot be removed; its button is shown disabled with its own tooltip.
    remove->setEnabled(!row.isPrimary);
    remove->setToolTip(PageRows::removeToolTip(row));
    connect(remove, &QToolButton::clicked, this, [this, index] { PageRows::removeRow(*m_state, index); });
    widgets.removeButton = remove;
    layout->addWidget(remove, 0, Qt::AlignVCenter);

    // Only the last row gets the add button, so a page shows at most one.
    if (row.isLast) {
        auto* add = makeSymbolButton(QStringLiteral("addRowButton"), QStringLiteral("plus.circle"));
        add->setToolTip(PageRows::addToolTip);
        connect(add, &QToolButton::clicked, this, [this] { PageRows::addRow(*m_state); });
        widgets.addButton = add;
        layout->addWidget(add, 0, Qt::AlignVCenter);
    }
    return widgets;
}
