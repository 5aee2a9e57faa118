/*
 * Keeps a spinner step that a 100 ms timer advances modulo 8, emitting frameChanged each time.
 * frame() paints eight spokes for the current step on demand, so the owner repaints, for example
 * by updating a button's icon, when the signal arrives.
 */
#include "ui/common/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

BusyIndicator::BusyIndicator(int size, QObject* parent) : QObject(parent), m_size(size), m_timer(new QTimer(this))
{
    m_timer->setInterval(frameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        emit frameChanged();
    });
}

void BusyIndicator::start()
{
    // Calling start() while already spinning changes nothing and does not reset the step.
    if (m_timer->isActive())
        return;
    m_step = 0;
    m_timer->start();
    emit frameChanged();
}

void BusyIndicator::stop() { m_timer->stop(); }

bool BusyIndicator::isSpinning() const { return m_timer->isActive(); }

QPixmap BusyIndicator::frame(qreal devicePixelRatio) const
{
    QPixmap pixmap(QSize(m_size, m_size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = m_size / 2.0;
    painter.translate(half, half);
    QPen pen;
    pen.setWidthF(std::max(1.5, m_size / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    // The leading spoke is solid; those behind it fade, so the turn reads as motion.
    for (int i = 0; i < spokes; ++i) {
        // Age counts back from the leading spoke. Example: at step 2, spoke 2 has age 0 and full
        // alpha, spoke 1 has about 0.89 of it, and spoke 3 (age 7) has 0.2.
        const int age = (m_step - i + spokes) % spokes;
        QColor color = m_color;
        color.setAlphaF(m_color.alphaF() * (1.0 - 0.8 * age / (spokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        // Spoke 0 points straight up, and the spokes proceed clockwise in the widget's y-down
        // coordinates.
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Each spoke runs from 40% of the radius out to the edge minus half the pen width, so its
        // round cap stays inside the pixmap.
        painter.drawLine(direction * half * 0.4, direction * (half - pen.widthF() / 2));
    }
    return pixmap;
}
