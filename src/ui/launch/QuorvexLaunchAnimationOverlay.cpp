/*
 * Lays the ripple view edge to edge inside a transparent, click-through widget. It passes fresh
 * metrics to the ripple on each resize and starts the completion countdown on the first show.
 */
#include "ui/launch/QuorvexLaunchAnimationOverlay.h"

#include "ui/animation/AnimationClock.h"
#include "ui/launch/QuorvexLaunchRippleView.h"

#include <QResizeEvent>
#include <QVBoxLayout>

QuorvexLaunchAnimationOverlay::QuorvexLaunchAnimationOverlay(const QSizeF& screenSize,
                                                             std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent),
      m_screenSize(screenSize),
      m_onComplete(std::move(onComplete)),
      m_ripple(new QuorvexLaunchRippleView(LaunchAnimationMetrics::forSize(QSizeF(), screenSize), this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_ripple);
}

void QuorvexLaunchAnimationOverlay::resizeEvent(QResizeEvent* event)
{
    m_ripple->setMetrics(LaunchAnimationMetrics::forSize(event->size(), m_screenSize));
    QWidget::resizeEvent(event);
}

void QuorvexLaunchAnimationOverlay::showEvent(QShowEvent* event)
{
    // A later show after a hide does not schedule the completion again.
    if (!m_appeared) {
        m_appeared = true;
        // The wait holds the action itself, not the overlay: the completion
        // runs even when the panel went away early.
        AnimationClock::current().after(lifetimeMs, m_onComplete);
    }
    QWidget::showEvent(event);
}
