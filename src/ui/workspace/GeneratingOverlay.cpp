/*
 * Lays the generating overlay over its parent and fades and scales the wave in or out. A property
 * animation drives the "presentation" property from its current value to 1 or 0, and each step
 * reaches setPresentation, which passes the opacity and scale on to the wave. The overlay watches
 * its parent and the column for resizes so that it can cover the parent and size the wave again.
 */
#include "ui/workspace/GeneratingOverlay.h"

#include "ui/workspace/StreamingAnimationView.h"

#include <QEvent>
#include <QPropertyAnimation>

GeneratingOverlay::GeneratingOverlay(QWidget* column, QWidget* parent) : QWidget(parent), m_column(column)
{
    setObjectName(QStringLiteral("generatingOverlay"));
    // Clicks and scrolls pass through to the preview underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(accessibleLabel());
    m_animation = new StreamingAnimationView(this);
    m_transition = new QPropertyAnimation(this, "presentation", this);
    m_transition->setDuration(transitionMs);
    m_transition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_transition, &QPropertyAnimation::finished, this, [this] {
        // The overlay hides only if it is still meant to be out when a transition finishes, so a
        // fade-out cut short by a new present(true) leaves it visible.
        if (!m_presented)
            hide();
    });
    if (parent)
        parent->installEventFilter(this);
    if (m_column)
        m_column->installEventFilter(this);
    // The overlay starts fully faded and at the hidden scale, so the first present(true) grows
    // from 0.
    setPresentation(0.0);
    hide();
    place();
}

QString GeneratingOverlay::accessibleLabel()
{
    return QStringLiteral("Building your website. Your preview will refresh when the update is ready.");
}

void GeneratingOverlay::present(bool busy)
{
    if (busy == m_presented)
        return;
    m_presented = busy;
    m_transition->stop();
    // The transition starts from wherever the last one stopped. A reversal at 0.4 runs from 0.4 to
    // 0 over the full duration.
    m_transition->setStartValue(m_presentation);
    m_transition->setEndValue(busy ? 1.0 : 0.0);
    if (busy) {
        place();
        show();
        raise();
    }
    m_transition->start();
}

void GeneratingOverlay::setPresentation(double value)
{
    m_presentation = value;
    // Scale runs from hiddenScale to 1: presentation 0 gives 0.96, 0.5 gives 0.98, and 1 gives
    // 1.0.
    m_animation->setPresentation(value, hiddenScale + (1.0 - hiddenScale) * value);
}

bool GeneratingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == parent() || watched == m_column))
        place();
    return QWidget::eventFilter(watched, event);
}

void GeneratingOverlay::place()
{
    if (QWidget* area = parentWidget())
        setGeometry(area->rect());
    // Seven tenths of the column, centred over the area and cut only at its
    // edges: a child cannot draw outside its parent.
    const int columnWidth = m_column ? m_column->width() : width();
    // The band's width follows the column, not the overlay; with no column it falls back to the
    // overlay's own width.
    const int band = StreamingAnimationView::bandWidth(columnWidth);
    // Centred in the overlay: an area 1000 wide with a band of 600 puts the band at x = 200.
    m_animation->setGeometry((width() - band) / 2, (height() - StreamingAnimationView::bandHeight) / 2, band,
                             StreamingAnimationView::bandHeight);
}
