#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPalette;

// The small text styles of the bars and rows: a caption size below the body
// text and a secondary colour that follows the palette.
namespace TextStyle {

QFont caption(QFont font);
QFont semibold(QFont font);
// The red of warnings and destructive actions: the usual one on light windows,
// a lighter one on dark windows, where the usual red on grey is hard to read.
QColor destructiveColor();
QColor destructiveColor(const QPalette& palette);
// A caption-sized label in the palette's secondary text colour.
QLabel* secondaryCaption(const QString& text);

}  // namespace TextStyle
