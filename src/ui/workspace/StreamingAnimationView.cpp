/*
 * A fixed-height overlay holding one ThinkingWaveAnimation child that fills it. The owner stores
 * the fade and scale given to setPresentation, and the child reads them through friendship on each
 * paint. The child repaints on a timer that runs only between its show and hide events. Every
 * paint draws ThinkingWave at ThinkingWave::referenceSeconds(), so a frame depends on that value
 * rather than on how many ticks have run.
 */
#include "ui/workspace/StreamingAnimationView.h"

#include "ui/workspace/ThinkingWave.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

StreamingAnimationView::StreamingAnimationView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("streamingAnimation"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedHeight(bandHeight);
    m_animation = new ThinkingWaveAnimation(ThinkingWave::defaultColors(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_animation);
}

int StreamingAnimationView::bandWidth(int columnWidth)
{
    // Rounded to the nearest pixel: a 500-pixel column gives a 350-pixel band.
    return int(std::lround(columnWidth * columnShare));
}

void StreamingAnimationView::setPresentation(double opacity, double scale)
{
    m_opacity = opacity;
    m_scale = scale;
    // Only schedules a repaint of the child; the new values are read in its next paintFrame.
    m_animation->update();
}

ThinkingWaveAnimation::ThinkingWaveAnimation(const QList<QColor>& waveColors, StreamingAnimationView* owner)
    : QWidget(owner), m_waveColors(waveColors), m_owner(owner), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("thinkingWave"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // At most 60 frames a second; the timer runs only while the view is shown.
    m_timer->setInterval(1000 / 60 + 1);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

bool ThinkingWaveAnimation::isRunning() const { return m_timer->isActive(); }

void ThinkingWaveAnimation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void ThinkingWaveAnimation::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void ThinkingWaveAnimation::paintFrame(QPainter& painter, const QSizeF& size, double t) const
{
    // Without an owner, the frame paints at full opacity and a scale of 1.
    const double opacity = m_owner ? m_owner->m_opacity : 1.0;
    const double scale = m_owner ? m_owner->m_scale : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The come-and-go scale is about the centre.
    painter.translate(size.width() / 2, size.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-size.width() / 2, -size.height() / 2);
    // The presentation fade multiplies ThinkingWave's own overall opacity.
    painter.setOpacity(ThinkingWave::overallOpacity * opacity);
    const double insetX = ThinkingWave::horizontalInset * size.width();
    const double insetY = ThinkingWave::verticalInset * size.height();
    painter.translate(insetX, insetY);
    // The insets are fractions of the size on each side. The canvas clamps at zero, so a tiny
    // widget gets an empty area, never a negative one.
    const QSizeF canvas(std::max(0.0, size.width() - 2 * insetX), std::max(0.0, size.height() - 2 * insetY));
    ThinkingWave::draw(painter, canvas, t, m_waveColors);
    // restore undoes the transforms and opacity, so a painter passed in by a caller is left as it
    // was.
    painter.restore();
}

void ThinkingWaveAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, QSizeF(size()), ThinkingWave::referenceSeconds());
}
