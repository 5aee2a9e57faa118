/*
 * Derives the tab text styles from a given body font by scaling its point size or raising its
 * weight, and restyles labels and buttons through their fonts and palettes. The functions keep no
 * state and can be called in any order.
 */
#include "ui/common/TabStyle.h"

#include <QLabel>
#include <QPushButton>

namespace TabStyle {

QFont font(Kind kind, const QFont& body)
{
    QFont font = body;
    // A font sized in pixels reports a point size of -1, so 10 points becomes the base then; for
    // example, a callout from a 12-point body gets 11.16 points.
    const qreal size = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    switch (kind) {
    case Kind::title3:
        font.setPointSizeF(size * 1.15);
        break;
    case Kind::headline:
        font.setWeight(QFont::DemiBold);
        break;
    case Kind::callout:
        font.setPointSizeF(size * 0.93);
        break;
    case Kind::caption:
        font.setPointSizeF(size * 0.85);
        break;
    case Kind::caption2:
        font.setPointSizeF(size * 0.8);
        break;
    }
    return font;
}

void apply(QLabel* label, Kind kind, QFont::Weight weight)
{
    QFont styled = font(kind, label->font());
    // Only a weight other than Normal overrides the style, so a headline asked for with Normal
    // stays DemiBold.
    if (weight != QFont::Normal)
        styled.setWeight(weight);
    label->setFont(styled);
}

void makeSecondary(QLabel* label) { label->setForegroundRole(QPalette::PlaceholderText); }

void makeProminent(QPushButton* button)
{
    QPalette prominent = button->palette();
    // Only Active and Inactive are recoloured, which leaves the Disabled group with the usual
    // button colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, prominent.color(group, QPalette::Highlight));
        prominent.setColor(group, QPalette::ButtonText, prominent.color(group, QPalette::HighlightedText));
    }
    button->setPalette(prominent);
}

}  // namespace TabStyle
