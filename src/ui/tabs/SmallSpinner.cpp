/*
 * Draws a BusyIndicator's frames into a fixed-size label tinted with the text colour; the
 * indicator starts on each show, stops on each hide, and each frame change repaints.
 */
#include "ui/tabs/SmallSpinner.h"

#include "ui/common/BusyIndicator.h"

SmallSpinner::SmallSpinner(QWidget* parent) : QLabel(parent), m_busy(new BusyIndicator(size, this))
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    connect(m_busy, &BusyIndicator::frameChanged, this, &SmallSpinner::paintFrame);
    paintFrame();
}

void SmallSpinner::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    m_busy->start();
    paintFrame();
}

void SmallSpinner::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    m_busy->stop();
}

void SmallSpinner::paintFrame()
{
    // The tint is read again for every frame, so a palette change shows on the next frame.
    m_busy->setColor(palette().color(QPalette::WindowText));
    setPixmap(m_busy->frame(devicePixelRatioF()));
}
