/*
 * Paints the panel's rounded shape, antialiased: first an optional fill in the palette's base
 * colour, then a borderWidth outline in the palette's mid colour at half alpha, both following the
 * same path.
 */
#include "ui/tabs/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(bool filled, QWidget* parent) : QWidget(parent), m_filled(filled) {}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel line falls inside the edge.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(edge, radius, radius);
    // A clear panel draws only the outline, so the parent's background shows inside it.
    if (m_filled)
        painter.fillPath(shape, palette().color(QPalette::Base));
    QColor line = palette().color(QPalette::Mid);
    line.setAlphaF(0.5);
    painter.setPen(QPen(line, borderWidth));
    painter.drawPath(shape);
}
