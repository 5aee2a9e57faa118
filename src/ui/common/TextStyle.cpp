#include "ui/common/TextStyle.h"

#include <QLabel>
#include <algorithm>

QFont TextStyle::caption(QFont font)
{
    font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    return font;
}

QFont TextStyle::semibold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

QLabel* TextStyle::secondaryCaption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(caption(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
