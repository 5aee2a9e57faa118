/*
 * Measures and paints each transcript row as a rounded bubble of plain text. sizeHint and paint
 * both lay the row's text out through layOut at the row width less twice the inset, so the height
 * a view reserves matches the lines that get painted. paint fills the rounded rect with the role's
 * colour from fillColor, then draws the text block against the leading or trailing edge, chosen by
 * the message's role and the layout direction.
 */
#include "ui/workspace/ChatBubbleDelegate.h"

#include "ui/workspace/ChatTranscriptModel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Plain text: line breaks as typed, no markup of any kind.
QString asPlainLines(QString text)
{
    // Each typed newline becomes a line separator, which QTextLayout ends a line at, so typed
    // breaks show as breaks.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace

qreal ChatBubbleDelegate::layOut(QTextLayout& layout, qreal width)
{
    QTextOption option;
    // A long word or address breaks anywhere rather than running out of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is raised to 1; for example, a 15-pixel row minus two 10-pixel
        // insets gives -5. With wrapping allowed anywhere, each line then still takes at least one
        // character.
        line.setLineWidth(std::max<qreal>(width, 1));
        // Lines stack from y 0 with no extra leading, so the sum of their heights is the text
        // height returned.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int ChatBubbleDelegate::bubbleHeight(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(asPlainLines(text), font);
    const qreal textHeight = layOut(layout, width - 2 * inset);
    // Example: text that needs two 17-pixel lines in a 300-pixel row is laid out 280 wide and 34
    // tall, so the bubble is 34 + 20 = 54. ceil keeps a fractional last line from being cut off.
    return int(std::ceil(textHeight)) + 2 * inset;
}

QColor ChatBubbleDelegate::fillColor(ChatMessage::Role role, const QPalette& palette)
{
    if (role == ChatMessage::Role::assistant)
        return palette.color(QPalette::Base);
    QColor tint = palette.color(QPalette::Highlight);
    // The user's bubble is the highlight colour at userTintOpacity alpha, so the panel background
    // shows through it.
    tint.setAlphaF(userTintOpacity);
    return tint;
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is as wide as option.rect and as tall as its text needs at that width. The
    // transcript view sets option.rect to its item width before asking.
    return {option.rect.width(), bubbleHeight(index.data().toString(), option.font, option.rect.width())};
}

void ChatBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto role = ChatMessage::Role(index.data(ChatTranscriptModel::roleRole).toInt());
    const QRectF bubble = QRectF(option.rect);
    // Saving and restoring the painter keeps antialiasing and the pen from carrying over into the
    // next row's paint.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bubble, cornerRadius, cornerRadius);
    painter->fillPath(shape, fillColor(role, option.palette));

    QTextLayout layout(asPlainLines(index.data().toString()), option.font);
    const qreal width = bubble.width() - 2 * inset;
    layOut(layout, width);
    // The lines keep their leading alignment; the block as a whole stands at
    // its edge, so a short user line sits at the trailing side.
    qreal used = 0;
    // used is the widest laid-out line, which is the width of the whole text block.
    for (int i = 0; i < layout.lineCount(); ++i)
        used = std::max(used, layout.lineAt(i).naturalTextWidth());
    // In left-to-right layouts the user's text goes right and the assistant's left, and
    // right-to-left swaps both. For example, a user row in right-to-left gives true != true, which
    // is false, so the text sits at the left.
    const bool rightSide = (role == ChatMessage::Role::user) != (option.direction == Qt::RightToLeft);
    // On the right side, the block starts so that its widest line ends inset pixels from the
    // bubble's right edge.
    const qreal x = rightSide ? bubble.right() - inset - used : bubble.left() + inset;
    painter->setPen(option.palette.color(QPalette::Text));
    layout.draw(painter, QPointF(x, bubble.top() + inset));
    painter->restore();
}
