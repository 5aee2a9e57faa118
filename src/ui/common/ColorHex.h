#pragma once

#include "ui/common/DesignColor.h"

#include <QString>

// Colours as the design form writes them: "#RRGGBB" text.
namespace ColorHex {

// Colour text to colour: the first character is dropped, then a hex
// number is read as a lenient scanner would (leading blanks, an optional
// 0x, up to the first non-digit; nothing read is 0). Bits above 23 are ignored.
DesignColor colorFromHex(const QString& text);
// "#RRGGBB", each channel rounded half away from zero, not clamped.
QString hexFromColor(DesignColor color);
// Whether the text names a whole colour ("#" and six hex digits), the
// only colour text the site uses; wells follow only such text.
bool isWholeColor(const QString& text);

}  // namespace ColorHex
