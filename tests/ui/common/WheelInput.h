#pragma once

#include <QCoreApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>

// Qt GUI's entry for input from the platform plugin. It has no public header,
// but it is the one road a real wheel takes: spontaneous, through the window,
// to the widget under the pointer, giving focus by the widget's policy and
// travelling up through the parents while nobody takes it. QTest has no wheel.
class QWindowSystemInterface {
public:
    static bool handleWheelEvent(QWindow* window, const QPointF& local, const QPointF& global, QPoint pixelDelta,
                                 QPoint angleDelta, Qt::KeyboardModifiers mods, Qt::ScrollPhase phase,
                                 Qt::MouseEventSource source);
};

namespace WheelInput {

// Turns a mouse wheel by `notches` over the centre of `widget`, which must be
// shown: negative towards the user (the page moves up, as scrolling down).
inline void turn(QWidget* widget, int notches)
{
    QWidget* window = widget->window();
    const QPoint local = widget->mapTo(window, widget->rect().center());
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), local, window->mapToGlobal(local), QPoint(),
                                             QPoint(0, 120 * notches), Qt::NoModifier, Qt::NoScrollPhase,
                                             Qt::MouseEventNotSynthesized);
    QCoreApplication::processEvents();
}

}  // namespace WheelInput
