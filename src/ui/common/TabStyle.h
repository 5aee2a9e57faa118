#pragma once

#include <QFont>

class QLabel;
class QPushButton;

// The few text styles the tabs name, as fonts derived from the body font,
// the secondary colour for quieter lines and the accent-filled button.
namespace TabStyle {

enum class Kind { title3, headline, callout, caption, caption2 };

QFont font(Kind kind, const QFont& body);
// Sets the label's font to the style; weight as the style has it unless given.
void apply(QLabel* label, Kind kind, QFont::Weight weight = QFont::Normal);
// The palette's placeholder colour, which follows light and dark.
void makeSecondary(QLabel* label);

// Accent-filled while enabled; a disabled one looks like any disabled button.
void makeProminent(QPushButton* button);

}  // namespace TabStyle
