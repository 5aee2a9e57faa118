/*
 * Shows the outline model's visible rows inside a scroll area, or an "Empty page" notice when
 * there are none, as two pages of a stacked layout. One RowStack paints every row and turns mouse,
 * drag, context-menu and tooltip events into calls on the view's model. After each edit or
 * gesture, refresh reads the rows from the model again and records the inputs it drew from.
 * setInputs skips the redraw when those inputs are unchanged. Row menus are built from the model's
 * RowMenu data, and each item runs through the model's perform and then refreshes.
 */
#include "ui/editor/SurfaceOutlineView.h"

#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTreeIds.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/editor/SurfaceDragPreview.h"
#include "ui/editor/SurfaceSelection.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleOptionMenuItem>
#include <QTextDocument>
#include <QToolTip>

#include <utility>

namespace {

// Draws the actions marked destructive in the destructive red, as the
// confirmation dialogs draw their destructive button.
class OutlineMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    // Only enabled actions whose "destructive" property is set are recoloured; disabled ones keep
    // the style's disabled look. rowMenu sets that property.
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override
    {
        QMenu::initStyleOption(option, action);
        if (!action || !action->property("destructive").toBool() || !action->isEnabled())
            return;
        const QColor red = TextStyle::destructiveColor();
        // The Text, WindowText and ButtonText roles in both active and inactive groups are set, so
        // the red holds whichever role the style paints with.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                option->palette.setColor(group, role, red);
    }
};

// Tooltips take markup when the text looks like it; row texts are the user's own.
QString plainToolTip(const QString& text)
{
    // Markup-looking text is escaped inside a paragraph so it shows literally: "<b>x</b>" is
    // displayed as typed, not in bold.
    return Qt::mightBeRichText(text) ? QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()) : text;
}

}  // namespace

// All rows painted on one widget: a widget per row would make a refresh of a
// long page cost more than a frame.
class SurfaceOutlineView::RowStack : public QWidget {
public:
    explicit RowStack(SurfaceOutlineView* view) : QWidget(view), m_view(view)
    {
        // Mouse tracking gives move events without a button held, which hover needs.
        setMouseTracking(true);
        // NoFocus keeps keyboard focus on the outline view, where Delete is handled.
        setFocusPolicy(Qt::NoFocus);
        // Opaque is correct because paintEvent fills its whole update rect first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAcceptDrops(true);
    }

    void setRows(std::vector<SurfaceOutlineModel::VisibleRow> rows)
    {
        m_rows = std::move(rows);
        // The height grows with the rows, so the resizable scroll area can scroll them; 50 rows at
        // a row height of 28 give 1400 pixels.
        setMinimumHeight(static_cast<int>(m_rows.size()) * rowHeight);
        update();
    }
    const std::vector<SurfaceOutlineModel::VisibleRow>& rows() const { return m_rows; }

    // The row under a point of this widget: from the document as it is now
    // for what edits or selects, from the rows on screen for what only looks.
    std::optional<SurfaceOutlineModel::VisibleRow> rowAt(const QPoint& point, bool fresh = true) const
    {
        if (point.y() < 0)
            return std::nullopt;
        // Integer division: with a row height of 28, y = 60 gives row 2.
        const size_t index = static_cast<size_t>(point.y() / rowHeight);
        if (!fresh)
            return index < m_rows.size() ? std::optional(m_rows[index]) : std::nullopt;
        // Fresh rows make a click or menu act on the row now at that place, even when the document
        // changed since the last refresh.
        std::vector<SurfaceOutlineModel::VisibleRow> rows = m_view->m_model.visibleRows();
        if (index >= rows.size())
            return std::nullopt;
        return std::move(rows[index]);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QPalette& pal = palette();
        // Fills before the empty check, so a stack with no rows paints plain Base.
        painter.fillRect(event->rect(), pal.color(QPalette::Base));
        if (m_rows.empty())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        const SurfaceOutlineModel& model = m_view->m_model;
        // The selection is compared in comparison form, matching idKey below.
        const QSet<QString> selected = SurfaceSelection::keys(model.inputs().selectedIds());
        QColor selection = pal.color(QPalette::Highlight);
        selection.setAlphaF(selectionOpacity);
        const QColor accent = pal.color(QPalette::Highlight);
        const QColor secondary = pal.color(QPalette::PlaceholderText);
        const std::optional<OutlineDropTarget>& target = model.dropTarget();
        // Only the rows meeting the update rect are painted; with a row height of 28, a rect from
        // y 60 to 100 paints rows 2 and 3.
        const int first = qMax(0, event->rect().top() / rowHeight);
        const int last = qMin(static_cast<int>(m_rows.size()) - 1, event->rect().bottom() / rowHeight);
        for (int i = first; i <= last; ++i) {
            const SurfaceOutlineModel::VisibleRow& row = m_rows[size_t(i)];
            const QRect rect = rowRect(i, width());
            if (selected.contains(SurfaceTree::idKey(row.id))) {
                QPainterPath shape;
                shape.addRoundedRect(QRectF(rect.adjusted(selectionInset, 0, -selectionInset, 0)), selectionRadius,
                                     selectionRadius);
                painter.fillPath(shape, selection);
            }
            const QRect disclosure = disclosureRect(i, row.depth);
            if (row.hasChildren)
                painter.drawPixmap(disclosure, symbol(model.isCollapsed(row.id) ? QStringLiteral("chevron.right")
                                                                                 : QStringLiteral("chevron.down"),
                                                      disclosureSize, secondary));
            const QString type = SurfaceOutlineModel::typeOf(row.node);
            // The symbol starts after the disclosure slot whether or not a chevron is drawn, so
            // icons line up across rows of one depth.
            const QRect symbolRect(disclosure.right() + 1 + contentSpacing, rect.top() + (rowHeight - symbolWidth) / 2,
                                   symbolWidth, symbolWidth);
            painter.drawPixmap(symbolRect, symbol(SurfaceComponentSpec::symbolName(type), symbolWidth, accent));
            const int textLeft = symbolRect.right() + 1 + contentSpacing;
            const QRect textRect(textLeft, rect.top(), rect.right() - trailingPadding - textLeft + 1, rowHeight);
            // Titles come from documents users and models write: drawn as plain text, never as markup.
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(model.title(row.node), Qt::ElideRight, textRect.width()));
            // The drop indicator is drawn on the row whose id matches the model's target in
            // comparison form.
            if (target && SurfaceTree::idKey(target->id) == SurfaceTree::idKey(row.id))
                paintDropIndicator(painter, rect, target->zone, accent);
        }
    }

    // A click acts on release, so that a press that turns into a drag leaves
    // the selection as it was.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // The row is taken fresh from the document at the press.
        m_pressPos = event->position().toPoint();
        m_pressRow = rowAt(m_pressPos);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !m_pressRow)
            return QWidget::mouseReleaseEvent(event);
        // Clearing the pressed row means a second release does nothing.
        const SurfaceOutlineModel::VisibleRow row = *std::exchange(m_pressRow, std::nullopt);
        // The index comes from the press position, so the gesture acts on the row that was
        // pressed.
        const int index = m_pressPos.y() / rowHeight;
        // A click on the chevron toggles the row without touching the selection. It refreshes
        // directly, not through afterGesture, so focus is not taken.
        if (row.hasChildren && disclosureRect(index, row.depth).contains(m_pressPos)) {
            m_view->m_model.toggleCollapsed(row.id);
            m_view->refresh();
            return;
        }
        m_view->m_model.handleClick(row.id, event->modifiers());
        m_view->afterGesture();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint point = event->position().toPoint();
        // The drag starts once the pointer moves the platform's drag distance with the button
        // held. Clearing the pressed row stops the later release from also clicking.
        if (m_pressRow && event->buttons().testFlag(Qt::LeftButton) &&
            (point - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const SurfaceOutlineModel::VisibleRow row = *std::exchange(m_pressRow, std::nullopt);
            auto* drag = new QDrag(this);
            drag->setMimeData(m_view->dragData(row.id));
            const QPixmap preview = m_view->dragPreview(row);
            drag->setPixmap(preview);
            // The hot spot is 12 pixels in from the preview's left edge and at its vertical
            // middle.
            drag->setHotSpot(QPoint(12, preview.deviceIndependentSize().toSize().height() / 2));
            // exec runs until the drag ends; move is the default action and copy is also allowed.
            drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
            return;
        }
        // Hover only looks, so it uses the rows on screen rather than rebuilding them.
        const auto row = rowAt(point, false);
        hover(row ? std::optional<QString>(row->id) : std::nullopt);
        QWidget::mouseMoveEvent(event);
    }

    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Any text is accepted here; whether it means anything is decided by decode on drop.
        if (!event->mimeData()->hasText())
            return event->ignore();
        // setDropActive must come first: trackDropHover does nothing until it is set, and it also
        // stops hover reaching the host.
        m_view->m_model.setDropActive(true);
        m_view->m_model.trackDropHover(event->position().y());
        update();
        event->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!event->mimeData()->hasText())
            return event->ignore();
        m_view->m_model.trackDropHover(event->position().y());
        // Scrolls when the pointer nears the viewport's top or bottom edge, then repaints the
        // indicator.
        autoScroll(event->position().toPoint());
        update();
        event->acceptProposedAction();
    }

    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        // Leaving ends the drag state and clears the indicator.
        m_view->m_model.setDropActive(false);
        update();
        event->accept();
    }

    void dropEvent(QDropEvent* event) override
    {
        // Only the first text is decoded by the model, so one is enough.
        const QStringList texts = event->mimeData()->hasText() ? QStringList{event->mimeData()->text()} : QStringList{};
        const bool accepted = m_view->m_model.handleListDrop(texts, event->position().y());
        // Refreshes in every case, because handleListDrop has already reset the drag state.
        m_view->refresh();
        // A refused drop is not accepted, so the source sees no move.
        if (accepted)
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void leaveEvent(QEvent* event) override
    {
        // Leaving the stack clears the host's hovered id if it still names the last row.
        hover(std::nullopt);
        QWidget::leaveEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Fresh, so the menu's actions name the row now under the pointer.
        const auto row = rowAt(event->pos());
        if (!row)
            return;
        QMenu* menu = m_view->rowMenu(*row, this);
        // popup returns at once; the menu deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

    bool event(QEvent* event) override
    {
        // Over the chevron the tooltip explains it; elsewhere it gives the type and its intent.
        // Passing the row's rect hides the tip when the pointer leaves that row.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const auto row = rowAt(help->pos(), false);
            if (!row) {
                QToolTip::hideText();
                // With no row under the pointer the event is still consumed, so the base widget
                // shows nothing.
                event->ignore();
                return true;
            }
            const int index = help->pos().y() / rowHeight;
            const QString text = row->hasChildren && disclosureRect(index, row->depth).contains(help->pos())
                ? QStringLiteral("Show or hide children")
                : m_view->m_model.helpText(row->node);
            QToolTip::showText(help->globalPos(), plainToolTip(text), this, rowRect(index, width()));
            return true;
        }
        if (event->type() == QEvent::PaletteChange)
            m_symbols.clear();
        return QWidget::event(event);
    }

private:
    static void paintDropIndicator(QPainter& painter, const QRect& row, OutlineDropZone zone, const QColor& accent)
    {
        switch (zone) {
        case OutlineDropZone::before:
            // A two-pixel bar inset 6 pixels on each side, at the row's top for before and at its
            // bottom for after.
            painter.fillRect(QRect(row.left() + 6, row.top(), row.width() - 12, 2), accent);
            break;
        case OutlineDropZone::after:
            painter.fillRect(QRect(row.left() + 6, row.bottom() - 1, row.width() - 12, 2), accent);
            break;
        case OutlineDropZone::into: {
            // Stroked inside the inset rectangle.
            const QRectF shape = QRectF(row.adjusted(selectionInset, 0, -selectionInset, 0)).adjusted(0.75, 0.75, -0.75, -0.75);
            painter.setPen(QPen(accent, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(shape, selectionRadius, selectionRadius);
            break;
        }
        }
    }

    // While a drag hovers within a row's height of the visible top or bottom, the outline scrolls.
    void autoScroll(const QPoint& point)
    {
        QScrollBar* bar = m_view->m_scroll->verticalScrollBar();
        // The point is in stack coordinates; subtracting the scroll value gives its y within the
        // viewport. Each move event near an edge scrolls by half a row.
        const int inView = point.y() - bar->value();
        const int height = m_view->m_scroll->viewport()->height();
        if (inView < rowHeight)
            bar->setValue(bar->value() - rowHeight / 2);
        else if (inView > height - rowHeight)
            bar->setValue(bar->value() + rowHeight / 2);
    }

    void hover(const std::optional<QString>& id)
    {
        // Repeated moves over one row send nothing to the model.
        if (id == m_hovered)
            return;
        // The old row is left before the new one is entered; the model ignores a leave for an id
        // that is no longer hovered.
        if (m_hovered)
            m_view->m_model.updateHover(*m_hovered, false);
        m_hovered = id;
        if (m_hovered)
            m_view->m_model.updateHover(*m_hovered, true);
    }

    // Drawn once per symbol, size and colour: a long page repaints often.
    QPixmap symbol(const QString& name, int size, const QColor& tint)
    {
        // The device pixel ratio is part of the key, so a move to a screen of another scale draws
        // the symbol again at that scale.
        const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') +
                            tint.name(QColor::HexArgb) + QLatin1Char('/') + QString::number(devicePixelRatioF());
        auto it = m_symbols.find(key);
        if (it == m_symbols.end())
            it = m_symbols.insert(key, SymbolIcon::icon(name, tint).pixmap(QSize(size, size), devicePixelRatioF()));
        return *it;
    }

    SurfaceOutlineView* m_view;
    std::vector<SurfaceOutlineModel::VisibleRow> m_rows;
    std::optional<QString> m_hovered;
    QHash<QString, QPixmap> m_symbols;
    QPoint m_pressPos;
    std::optional<SurfaceOutlineModel::VisibleRow> m_pressRow;
};

SurfaceOutlineView::SurfaceOutlineView(SurfaceOutlineModel::Inputs inputs, QWidget* parent)
    : SurfaceOutlineView(std::move(inputs), SurfaceCatalog::shared(), parent)
{
}

SurfaceOutlineView::SurfaceOutlineView(SurfaceOutlineModel::Inputs inputs, const SurfaceCatalog& catalog,
                                       QWidget* parent)
    : QWidget(parent), m_model(std::move(inputs), catalog)
{
    setObjectName(QStringLiteral("surfaceOutline"));
    // The whole outline takes focus; no focus frame is drawn.
    setFocusPolicy(Qt::StrongFocus);
    // Stops macOS from drawing a focus ring around the outline.
    setAttribute(Qt::WA_MacShowFocusRect, false);

    m_rows = new RowStack(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("outlineScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizable makes the stack as wide as the viewport; its height comes from setRows' minimum
    // height.
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Base);
    m_scroll->viewport()->setBackgroundRole(QPalette::Base);
    m_scroll->setWidget(m_rows);

    m_empty = new ContentUnavailableWidget(QStringLiteral("Empty page"), QStringLiteral("square.dashed"),
                                           QStringLiteral("Drag a component here, or insert one from the library."),
                                           this);
    m_empty->setBackgroundRole(QPalette::Base);
    m_empty->setAutoFillBackground(true);
    m_empty->setAcceptDrops(true);
    // The filter lets the view take drops on the notice, which has no drop handling of its own.
    m_empty->installEventFilter(this);

    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_scroll);
    m_pages->addWidget(m_empty);
    // Picks the first page, rows or notice, from the current document.
    refresh();
}

void SurfaceOutlineView::setInputs(SurfaceOutlineModel::Inputs inputs)
{
    m_model.setInputs(std::move(inputs));
    // The document, selection, hovered id and selecting flag are compared with what was last
    // drawn; when all match, nothing is redrawn.
    if (m_drawn && *m_drawn == drawnFrom())
        return;
    refresh();
}

SurfaceOutlineView::Drawn SurfaceOutlineView::drawnFrom() const
{
    const SurfaceOutlineModel::Inputs& in = m_model.inputs();
    return {in.surface(), in.selectedIds(), in.hoveredNodeId(), in.isSelecting};
}

void SurfaceOutlineView::refresh()
{
    // Each refresh is counted in m_redraws.
    ++m_redraws;
    // Recorded before the rows are set, so setInputs can compare later inputs with what this
    // refresh drew.
    m_drawn = drawnFrom();
    m_rows->setRows(m_model.visibleRows());
    // No visible rows switches to the "Empty page" notice, which also accepts drops.
    m_pages->setCurrentWidget(m_rows->rows().empty() ? static_cast<QWidget*>(m_empty) : m_scroll);
}

QWidget* SurfaceOutlineView::rowStack() const { return m_rows; }

bool SurfaceOutlineView::showsEmptyNotice() const { return m_pages->currentWidget() == m_empty; }

QRect SurfaceOutlineView::rowRect(int index, int width) { return QRect(0, index * rowHeight, width, rowHeight); }

QRect SurfaceOutlineView::disclosureRect(int index, int depth)
{
    // Each level of depth moves the chevron right by indentPerLevel, and it is centred vertically
    // in its row.
    return QRect(leadingPadding + indentPerLevel * depth, index * rowHeight + (rowHeight - disclosureSize) / 2,
                 disclosureSize, disclosureSize);
}

QMenu* SurfaceOutlineView::rowMenu(const SurfaceOutlineModel::VisibleRow& row, QWidget* parent)
{
    using Action = SurfaceOutlineModel::MenuItem::Action;
    const SurfaceOutlineModel::RowMenu data = m_model.rowContextMenu(row);
    auto* menu = new OutlineMenu(parent);
    menu->setObjectName(QStringLiteral("outlineRowMenu"));
    menu->setToolTipsVisible(true);
    const QString rowId = data.rowId;
    // Each action captures the row id and its own type by value, then performs and refreshes when
    // triggered.
    const auto addAction = [this, rowId](QMenu* into, const QString& title, const QString& symbolName, Action action,
                                         const QString& type = {}) {
        QAction* item = into->addAction(SymbolIcon::icon(symbolName), title);
        item->setProperty(SymbolIcon::propertyName, symbolName);
        connect(item, &QAction::triggered, this, [this, rowId, action, type] {
            m_model.perform(rowId, action, type);
            refresh();
        });
        return item;
    };
    for (const SurfaceOutlineModel::MenuItem& entry : data.items) {
        if (entry.action == Action::divider) {
            menu->addSeparator();
            continue;
        }
        if (entry.action == Action::addChild) {
            // One heading per palette section and one item per type; each item passes its type to
            // perform as the new child's type.
            QMenu* sub = new OutlineMenu(entry.title, menu);
            sub->setObjectName(QStringLiteral("addChildMenu"));
            sub->setIcon(SymbolIcon::icon(entry.symbolName));
            sub->menuAction()->setProperty(SymbolIcon::propertyName, entry.symbolName);
            for (const SurfacePaletteSection& section : entry.sections) {
                sub->addSection(section.title);
                for (const QString& type : section.names)
                    addAction(sub, type, SurfaceComponentSpec::symbolName(type), Action::addChild, type);
            }
            menu->addMenu(sub);
            continue;
        }
        QAction* item = addAction(menu, entry.title, entry.symbolName, entry.action);
        item->setEnabled(entry.enabled);
        if (!entry.toolTip.isEmpty())
            item->setToolTip(entry.toolTip);
        if (!entry.shortcut.isEmpty()) {
            // The shortcut text is shown beside the item in the menu.
            item->setShortcut(QKeySequence(entry.shortcut));
            item->setShortcutVisibleInContextMenu(true);
        }
        // Read by OutlineMenu::initStyleOption to paint the item red.
        item->setProperty("destructive", entry.destructive);
    }
    return menu;
}

QMimeData* SurfaceOutlineView::dragData(const QString& id) const
{
    // QDrag takes ownership of this QMimeData once it is set on the drag.
    auto* data = new QMimeData;
    data->setText(m_model.dragPayload(id));
    return data;
}

QPixmap SurfaceOutlineView::dragPreview(const SurfaceOutlineModel::VisibleRow& row) const
{
    return surfaceDragPreview(m_model.title(row.node),
                              SurfaceComponentSpec::symbolName(SurfaceOutlineModel::typeOf(row.node)), *this);
}

bool SurfaceOutlineView::eventFilter(QObject* watched, QEvent* event)
{
    // The "Empty page" notice takes dropped text too, without drag feedback.
    if (watched == m_empty) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A drag-enter event is also a drag-move event, so one cast serves both.
            auto* move = static_cast<QDragMoveEvent*>(event);
            if (move->mimeData()->hasText())
                move->acceptProposedAction();
            else
                move->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The notice sets no drop state, so no indicator is drawn while a drag is over it.
            const bool accepted = drop->mimeData()->hasText() && m_model.dropOnEmptyPage({drop->mimeData()->text()});
            refresh();
            if (accepted)
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SurfaceOutlineView::keyPressEvent(QKeyEvent* event)
{
    // PC keyboards name the key that deletes backwards Backspace; both delete here.
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    // Only a plain Delete or Backspace while the outline is focused; with a modifier held the key
    // goes on to the base class.
    if (deleteKey && event->modifiers() == Qt::NoModifier && m_model.outlineFocused()) {
        m_model.deleteSelection();
        refresh();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SurfaceOutlineView::focusInEvent(QFocusEvent* event)
{
    m_model.setOutlineFocused(true);
    QWidget::focusInEvent(event);
}

void SurfaceOutlineView::focusOutEvent(QFocusEvent* event)
{
    m_model.setOutlineFocused(false);
    QWidget::focusOutEvent(event);
}

void SurfaceOutlineView::afterGesture()
{
    // handleClick marks the outline focused, so a click on a row also gives the view keyboard
    // focus, and Delete then works.
    if (m_model.outlineFocused() && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    refresh();
}
