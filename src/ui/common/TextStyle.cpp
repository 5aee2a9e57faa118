/*
 * Builds caption and semibold fonts from a given font, the destructive red for light or dark
 * windows, and ready-made secondary caption labels.
 */
#include "ui/common/TextStyle.h"

#include <QLabel>
#include <QPalette>
#include <algorithm>

QFont TextStyle::caption(QFont font)
{
    // Never below 7 points: a 10-point font gives 8.5, but a 6-point one gives 7 rather than 5.1.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    return font;
}

QFont TextStyle::semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor TextStyle::destructiveColor() { return QColor(0xe0, 0x1b, 0x24); }

QColor TextStyle::destructiveColor(const QPalette& palette)
{
    if (palette.color(QPalette::Window).lightness() < 128)
        return QColor(0xff, 0x6b, 0x63);
    return destructiveColor();
}

QLabel* TextStyle::secondaryCaption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(caption(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
