/*
 * Lays out and paints the accent presets as a centred grid of circles, and turns clicks and
 * tooltips into preset strings. columnsFor derives the column count from a width. heightForWidth,
 * swatchRect and indexAt all build on it, so layout, painting and hit testing agree. The ring is
 * decided on each paint by calling the accent callback, so the grid keeps no copy of the current
 * accent.
 */
#include "ui/tabs/AccentSwatchGrid.h"

#include "ui/common/ColorHex.h"

#include <algorithm>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr int diameter = 30;
constexpr int minimumColumn = 34;
constexpr int spacing = 8;
}  // namespace

AccentSwatchGrid::AccentSwatchGrid(QStringList presets, std::function<QString()> accent, QWidget* parent)
    : QWidget(parent), m_presets(std::move(presets)), m_accent(std::move(accent))
{
    setObjectName(QStringLiteral("AccentSwatches"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

int AccentSwatchGrid::columnsFor(int width) const
{
    // At 200 px: (200 + 8) / (34 + 8) = 4 columns. The result is clamped between 1 and the preset
    // count, so 3 presets at that width give 3 columns.
    const int fit = (width + spacing) / (minimumColumn + spacing);
    return std::clamp(fit, 1, int(std::max<qsizetype>(1, m_presets.size())));
}

int AccentSwatchGrid::columns() const { return columnsFor(width()); }

int AccentSwatchGrid::heightForWidth(int width) const
{
    // Rounds the row count up: 7 presets in 4 columns give (7 + 3) / 4 = 2 rows, and a height of
    // 2·30 + 1·8 = 68.
    const int rows = (int(m_presets.size()) + columnsFor(width) - 1) / columnsFor(width);
    return rows * diameter + std::max(0, rows - 1) * spacing;
}

QSize AccentSwatchGrid::sizeHint() const
{
    const int count = int(m_presets.size());
    // One row with every preset at the minimum column width: 5 presets give 5·34 + 4·8 = 202 by
    // 30.
    return {count * minimumColumn + (count - 1) * spacing, diameter};
}

QRect AccentSwatchGrid::swatchRect(int index) const
{
    const int cols = columns();
    const int used = std::min(cols, int(m_presets.size()));
    // Adaptive columns share the width; the block of them is centred.
    const int columnWidth = std::max(minimumColumn, (width() - (cols - 1) * spacing) / cols);
    const int blockWidth = used * columnWidth + (used - 1) * spacing;
    const int left = (width() - blockWidth) / 2;
    const int column = index % cols;
    const int row = index / cols;
    const int x = left + column * (columnWidth + spacing) + (columnWidth - diameter) / 2;
    return {x, row * (diameter + spacing), diameter, diameter};
}

bool AccentSwatchGrid::ringed(int index) const
{
    // Compares against the accent as the callback returns it at the time of the call, ignoring
    // case.
    return m_presets.value(index).compare(m_accent(), Qt::CaseInsensitive) == 0;
}

int AccentSwatchGrid::indexAt(const QPoint& point) const
{
    // Returns the first swatch that holds the point, or −1 for the gaps and outside the circles'
    // squares.
    for (int i = 0; i < m_presets.size(); ++i)
        if (swatchRect(i).contains(point))
            return i;
    return -1;
}

void AccentSwatchGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_presets.size(); ++i) {
        const QRectF circle = swatchRect(i);
        const DesignColor c = ColorHex::colorFromHex(m_presets[i]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)));
        painter.drawEllipse(circle);
        if (ringed(i)) {
            QColor ring = palette().color(QPalette::WindowText);
            ring.setAlphaF(0.55f);
            // A 2-px stroke inside the edge: centred 1 px in.
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
    }
}

void AccentSwatchGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = indexAt(event->position().toPoint());
    // Acts on release and hit-tests the release position, so a press on one swatch and a release
    // on another report the second.
    if (event->button() == Qt::LeftButton && index >= 0)
        emit tapped(m_presets[index]);
}

void AccentSwatchGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change the column count and so the needed height; updateGeometry makes the
    // layout ask heightForWidth again.
    updateGeometry();
}

bool AccentSwatchGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = indexAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), m_presets[index], this, swatchRect(index));
        else
            QToolTip::hideText();
        // The event is taken in both cases, so the widget-wide tooltip never shows. Passing the
        // swatch's rect hides the tip once the cursor leaves that swatch.
        return true;
    }
    return QWidget::event(event);
}
