/*
 * Paints the image shown while a component is dragged: a slightly translucent rounded plate sized
 * to the title, with the symbol tinted in the highlight colour and the title beside it.
 */
#include "ui/editor/SurfaceDragPreview.h"

#include "ui/common/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

QPixmap surfaceDragPreview(const QString& title, const QString& symbolName, const QWidget& source)
{
    constexpr int horizontalPadding = 8;
    constexpr int verticalPadding = 4;
    constexpr int symbolWidth = 16;
    constexpr int spacing = 4;
    const QFontMetrics metrics = source.fontMetrics();
    const int contentHeight = qMax(symbolWidth, metrics.height());
    const int textWidth = metrics.horizontalAdvance(title);
    // With a title 60 wide and a 14-pixel line, the width is 8+16+4+60+8 = 96 and the height is
    // 4+16+4 = 24, because the 16-pixel symbol is taller than the line.
    const QSize size(horizontalPadding + symbolWidth + spacing + textWidth + horizontalPadding,
                     verticalPadding + contentHeight + verticalPadding);
    const qreal dpr = source.devicePixelRatioF();
    // Allocated in device pixels and marked with the ratio, so at ratio 2 the 96×24 plate is
    // 192×48 pixels while painting stays in logical coordinates.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = source.palette();
    QColor background = palette.color(QPalette::Window);
    background.setAlphaF(0.9);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    painter.fillPath(shape, background);
    const QIcon icon = SymbolIcon::icon(symbolName, palette.color(QPalette::Highlight));
    // The symbol is centred vertically: on a 24-high plate it starts at (24-16)/2 = 4.
    icon.paint(&painter, QRect(horizontalPadding, (size.height() - symbolWidth) / 2, symbolWidth, symbolWidth));
    painter.setPen(palette.color(QPalette::WindowText));
    painter.setFont(source.font());
    painter.drawText(QRect(horizontalPadding + symbolWidth + spacing, verticalPadding, textWidth, contentHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    return pixmap;
}
