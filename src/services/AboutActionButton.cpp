/*
 * Builds a push button that runs a stored callback when clicked and paints itself instead of using
 * the style: a rounded shape filled with the Base colour, outlined in the text colour at low
 * alpha, with the title centred. The size hint comes from the title's width and line height, and
 * the minimum hint repeats it.
 */
#include "services/AboutActionButton.h"

#include <QPainter>
#include <QPainterPath>

AboutActionButton::AboutActionButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent)
{
    setAutoDefault(false);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The callback is moved into the lambda once. An empty std::function is skipped, so a button
    // made without an action does nothing on click.
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize AboutActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: a title 100 px wide with a 16 px line height gives 124 × 36 (16 + 2 × 10).
    return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 2 * verticalPadding};
}

QSize AboutActionButton::minimumSizeHint() const
{
    // Layouts cannot squeeze the button below the space its one-line title needs.
    return sizeHint();
}

void AboutActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    painter.setOpacity(pressed ? pressedOpacity : 1.0);
    // The half-pixel inset centres the 1 px pen on pixel edges, so no side of the frame is clipped
    // at the widget's bounds.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    // A disabled button (its address is not set in this build) must not look
    // like one that works: its label and frame take the disabled text colour.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    QColor border = palette().color(group, QPalette::Text);
    border.setAlphaF(float(pressed ? pressedBorderOpacity : borderOpacity));
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    painter.setPen(palette().color(group, QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}
