/*
 * Lays out the transcript as a vertical column of delegate-drawn bubbles inside a margin, with an
 * optional placeholder widget above them and an optional progress row below. m_bottoms caches, for
 * each row, its bubble's bottom measured from the first bubble's top. ensureMeasured rebuilds the
 * cache when the item width changes and extends it when there are more rows. Scroll range,
 * child-widget placement, hit testing and painting all read positions from that cache. Model
 * signals trim the cache before contentChanged measures again and updates the geometry, and
 * scrollToLastMessage animates the scroll bar's value rather than jumping.
 */
#include "ui/workspace/ChatTranscriptView.h"

#include <QMetaObject>
#include <QPainter>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>

ChatTranscriptView::ChatTranscriptView(QWidget* parent)
    : QAbstractItemView(parent), m_scroll(new QPropertyAnimation(this))
{
    setObjectName(QStringLiteral("transcript"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view takes no keyboard focus, so clicking the transcript leaves the keyboard where it
    // was.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The panel's own background shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The animation drives the vertical scroll bar's value property, so each step goes through the
    // normal scroll path and scrollContentsBy moves the child widgets along.
    m_scroll->setTargetObject(verticalScrollBar());
    m_scroll->setPropertyName("value");
    m_scroll->setDuration(scrollDurationMs);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
}

void ChatTranscriptView::setPlaceholder(QWidget* placeholder) { replaceWidget(m_placeholder, placeholder); }

void ChatTranscriptView::setProgressRow(QWidget* row) { replaceWidget(m_progressRow, row); }

void ChatTranscriptView::replaceWidget(QPointer<QWidget>& slot, QWidget* widget)
{
    // Setting the same widget again does nothing; without this check it would be deleted below and
    // then stored.
    if (slot == widget)
        return;
    // The previous widget is deleted. Because the slot is a QPointer, it reads null here if that
    // widget was already destroyed elsewhere, and deleting null does nothing.
    delete slot;
    slot = widget;
    if (widget) {
        // The widget is parented to the viewport so that it scrolls with the content and is
        // clipped to the visible area.
        widget->setParent(viewport());
        widget->show();
    }
    contentChanged();
}

// The width never drops below 1, so the delegate always lays text into a positive width.
int ChatTranscriptView::itemWidth() const { return std::max(1, viewport()->width() - 2 * margin); }

int ChatTranscriptView::bubbleHeight(int row) const
{
    const QModelIndex index = model()->index(row, 0, rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Only the width matters here, because the delegate's sizeHint reads option.rect's width as
    // the transcript's width.
    option.rect = QRect(0, 0, itemWidth(), 0);
    return itemDelegateForIndex(index)->sizeHint(option, index).height();
}

void ChatTranscriptView::measureFrom(int first)
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // first is clamped to the rows already measured, because each row's top comes from the bottom
    // of the row before it.
    first = std::clamp(first, 0, int(m_bottoms.size()));
    m_bottoms.resize(size_t(first));
    m_bottoms.reserve(size_t(rows));
    for (int row = first; row < rows; ++row) {
        // Example: rows 40 and 60 tall with a spacing of 8 give bottoms 40 and 108.
        const int top = row == 0 ? 0 : m_bottoms.back() + spacing;
        m_bottoms.push_back(top + bubbleHeight(row));
    }
    // The width is recorded so ensureMeasured can tell when a new width makes every height stale.
    m_measuredWidth = itemWidth();
}

void ChatTranscriptView::ensureMeasured()
{
    // A width change rewraps every bubble, so all rows are measured again. Otherwise, when the
    // counts differ, measuring starts at the end of the cache.
    if (m_measuredWidth != itemWidth())
        measureFrom(0);
    else if (model() && int(m_bottoms.size()) != model()->rowCount(rootIndex()))
        measureFrom(int(m_bottoms.size()));
}

int ChatTranscriptView::placeholderHeight() const
{
    if (!m_placeholder)
        return 0;
    return m_placeholder->hasHeightForWidth() ? m_placeholder->heightForWidth(itemWidth())
                                              : m_placeholder->sizeHint().height();
}

int ChatTranscriptView::bubblesTop() const
{
    // Bubbles start below the placeholder's top space, the placeholder itself and one spacing;
    // with no placeholder, they start right after the top margin.
    return m_placeholder ? margin + placeholderTopSpace + placeholderHeight() + spacing : margin;
}

int ChatTranscriptView::progressTop() const
{
    // With no bubbles, the progress row takes the place of the first bubble.
    return m_bottoms.empty() ? bubblesTop() : bubblesTop() + m_bottoms.back() + spacing;
}

int ChatTranscriptView::contentHeight() const
{
    // The content ends at the lowest part present: the progress row, then the last bubble, then
    // the placeholder. An empty view is just the two margins.
    int bottom = margin;
    if (m_progressRow)
        bottom = progressTop() + m_progressRow->sizeHint().height();
    else if (!m_bottoms.empty())
        bottom = bubblesTop() + m_bottoms.back();
    else if (m_placeholder)
        bottom = bubblesTop() - spacing;
    return bottom + margin;
}

QRect ChatTranscriptView::contentRect(int row) const
{
    if (row < 0 || row >= int(m_bottoms.size()))
        return {};
    // A row's top is the previous row's bottom plus spacing, so the rectangle covers the bubble
    // alone.
    const int top = row == 0 ? 0 : m_bottoms[size_t(row) - 1] + spacing;
    return QRect(margin, bubblesTop() + top, itemWidth(), m_bottoms[size_t(row)] - top);
}

int ChatTranscriptView::firstRowAt(int contentY) const
{
    // The first bubble whose bottom lies at or below contentY.
    const auto found = std::lower_bound(m_bottoms.begin(), m_bottoms.end(), contentY - bubblesTop());
    return int(found - m_bottoms.begin());
}

void ChatTranscriptView::contentChanged()
{
    // Measuring comes first because both the scroll range and the widget positions read the cache.
    ensureMeasured();
    updateGeometries();
    placeWidgets();
    viewport()->update();
}

void ChatTranscriptView::updateGeometries()
{
    ensureMeasured();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(20);
    bar->setPageStep(viewport()->height());
    // The range ends where the content's bottom meets the viewport's bottom; content shorter than
    // the viewport gives a range of zero.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void ChatTranscriptView::placeWidgets()
{
    // Widgets are placed in viewport coordinates, so the scroll offset is subtracted.
    const int offset = verticalOffset();
    if (m_placeholder)
        m_placeholder->setGeometry(margin, margin + placeholderTopSpace - offset, itemWidth(), placeholderHeight());
    if (m_progressRow)
        m_progressRow->setGeometry(margin, progressTop() - offset, itemWidth(), m_progressRow->sizeHint().height());
}

void ChatTranscriptView::scrollToLastMessage()
{
    if (!model() || model()->rowCount(rootIndex()) == 0)
        return;
    // Geometry is updated first so that a just-inserted row's bottom and the bar's maximum are
    // current.
    updateGeometries();
    // Stopping any running animation and starting from the current value lets messages that arrive
    // in quick succession restart the scroll smoothly.
    m_scroll->stop();
    m_scroll->setStartValue(verticalScrollBar()->value());
    m_scroll->setEndValue(lastMessageScrollTarget());
    m_scroll->start();
}

int ChatTranscriptView::lastMessageScrollTarget() const
{
    if (m_bottoms.empty())
        return verticalScrollBar()->value();
    const int bottom = bubblesTop() + m_bottoms.back();
    // The last bubble's bottom, not the progress row's, is aligned with the viewport's bottom. For
    // example, a bottom at 900 in a 400-tall viewport gives 500, which is then clamped to the
    // bar's range.
    return std::clamp(bottom - viewport()->height(), 0, verticalScrollBar()->maximum());
}

bool ChatTranscriptView::isScrolling() const { return m_scroll->state() == QAbstractAnimation::Running; }

QRect ChatTranscriptView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    return contentRect(index.row()).translated(0, -verticalOffset());
}

void ChatTranscriptView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect rect = contentRect(index.row());
    if (rect.isNull())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(rect.top());
        break;
    case PositionAtBottom:
        // QRect::bottom() is inclusive, hence the +1.
        bar->setValue(rect.bottom() + 1 - height);
        break;
    case PositionAtCenter:
        bar->setValue(rect.center().y() - height / 2);
        break;
    case EnsureVisible:
        if (rect.top() < bar->value())
            bar->setValue(rect.top());
        else if (rect.bottom() + 1 > bar->value() + height)
            bar->setValue(rect.bottom() + 1 - height);
        break;
    }
}

QModelIndex ChatTranscriptView::indexAt(const QPoint& point) const
{
    if (!model())
        return {};
    const int y = point.y() + verticalOffset();
    // The hit test works in content coordinates, so a point in the margin or between bubbles gives
    // no index.
    const int row = firstRowAt(y);
    if (row >= int(m_bottoms.size()) || !contentRect(row).contains(QPoint(point.x(), y)))
        return {};
    return model()->index(row, 0, rootIndex());
}

// There is no keyboard navigation: the view takes no focus and selects nothing.
QModelIndex ChatTranscriptView::moveCursor(CursorAction, Qt::KeyboardModifiers) { return {}; }

int ChatTranscriptView::horizontalOffset() const { return 0; }

int ChatTranscriptView::verticalOffset() const { return verticalScrollBar()->value(); }

bool ChatTranscriptView::isIndexHidden(const QModelIndex&) const { return false; }

void ChatTranscriptView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion ChatTranscriptView::visualRegionForSelection(const QItemSelection&) const { return {}; }

void ChatTranscriptView::paintEvent(QPaintEvent* event)
{
    m_lastPainted.clear();
    if (!model())
        return;
    ensureMeasured();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int offset = verticalOffset();
    const QRect area = event->rect();
    // Only the bubbles that meet the repainted area.
    for (int row = firstRowAt(area.top() + offset); row < int(m_bottoms.size()); ++row) {
        const QRect rect = contentRect(row).translated(0, -offset);
        if (rect.top() > area.bottom())
            break;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = rect;
        itemDelegateForIndex(index)->paint(&painter, option, index);
        m_lastPainted << row;
    }
}

bool ChatTranscriptView::viewportEvent(QEvent* event)
{
    // The viewport narrows without the view resizing when the scroll bar appears.
    if (event->type() == QEvent::Resize)
        contentChanged();
    return QAbstractItemView::viewportEvent(event);
}

void ChatTranscriptView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // The child widgets are not items, so they are moved by hand after each scroll.
    placeWidgets();
}

void ChatTranscriptView::reset()
{
    QAbstractItemView::reset();
    // A reset makes every measurement stale, so the whole cache is dropped.
    m_bottoms.clear();
    contentChanged();
}

void ChatTranscriptView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // Measuring restarts at the first inserted row, or at the end of the cache if the cache is
    // already shorter.
    measureFrom(std::min(start, int(m_bottoms.size())));
    contentChanged();
}

void ChatTranscriptView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The removed rows and every row after them are dropped from the cache, since the tops of the
    // later rows shift. The queued contentChanged measures again once the model has removed the
    // rows; at this point rowCount still counts them.
    if (parent == rootIndex() && start < int(m_bottoms.size()))
        m_bottoms.resize(size_t(start));
    // Measured again once the rows are gone.
    QMetaObject::invokeMethod(this, &ChatTranscriptView::contentChanged, Qt::QueuedConnection);
}

void ChatTranscriptView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.isValid() && topLeft.row() < int(m_bottoms.size())) {
        // A changed row may change height, so that row and every row below it are measured again.
        m_bottoms.resize(size_t(topLeft.row()));
        contentChanged();
    }
}
