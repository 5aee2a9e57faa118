#pragma once

#include "state/ChatMessage.h"

#include <QStyledItemDelegate>

class QTextLayout;

// Draws one transcript line as a bubble over the transcript's full width:
// the text as plain text, inset on every side, at the trailing edge on the
// accent tint for the user and at the leading edge on the base colour for
// the assistant.
class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int inset = 10;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal userTintOpacity = 0.13;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of the bubble for `text` when the transcript is `width` wide.
    static int bubbleHeight(const QString& text, const QFont& font, int width);
    static QColor fillColor(ChatMessage::Role role, const QPalette& palette);

    // option.rect's width is the transcript's width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Lays `text` out in lines no wider than `width`; returns its height.
    static qreal layOut(QTextLayout& layout, qreal width);
};
