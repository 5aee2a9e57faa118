#pragma once

#include <QFont>
#include <QString>

class QLabel;

// The small text styles of the bars and rows: a caption size below the body
// text and a secondary colour that follows the palette.
namespace TextStyle {

QFont caption(QFont font);
QFont semibold(QFont font);
// A caption-sized label in the palette's secondary text colour.
QLabel* secondaryCaption(const QString& text);

}  // namespace TextStyle
