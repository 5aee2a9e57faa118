#include "ui/common/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

const char* const protectedProperty = "varnelithWheelGuard";

bool isValueControl(const QWidget* widget)
{
    // A scroll bar is a slider too, and the page's own.
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget));
}

// The scroll area whose viewport holds `widget`, nearest first.
QAbstractScrollArea* enclosingArea(const QWidget* widget)
{
    for (const QWidget* child = widget; child; child = child->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(child->parentWidget());
        if (area && area->viewport() == child)
            return area;
    }
    return nullptr;
}

bool insideProtectedArea(const QWidget* widget)
{
    for (QAbstractScrollArea* area = enclosingArea(widget); area; area = enclosingArea(area))
        if (area->property(protectedProperty).toBool())
            return true;
    return false;
}

class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Show)
            return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || !isValueControl(control) || !insideProtectedArea(control))
            return false;
        if (type == QEvent::Show) {
            // Before the first wheel reaches it: a wheel gives focus to a
            // control whose policy has the wheel bit, and focus is what lets
            // the wheel through below.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (control->hasFocus())
            return false;
        scrollPage(control, static_cast<QWheelEvent*>(event));
        return true;
    }

private:
    static void scrollPage(QWidget* control, QWheelEvent* wheel)
    {
        // Handed straight to the page: a spontaneous wheel would otherwise
        // travel up through the parents, one sent by hand would stop here.
        wheel->accept();
        QAbstractScrollArea* area = enclosingArea(control);
        if (!area)
            return;
        QWidget* viewport = area->viewport();
        const QPointF position = control->mapTo(viewport, wheel->position());
        QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                              wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &forwarded);
    }
};

}  // namespace

namespace WheelGuard {

void protect(QAbstractScrollArea* area)
{
    static QPointer<WheelFilter> filter;
    if (!filter) {
        filter = new WheelFilter(qApp);
        qApp->installEventFilter(filter);
    }
    area->setProperty(protectedProperty, true);
}

}  // namespace WheelGuard
