#pragma once

#include "ui/common/TextStyle.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

// The colours the inspector's sections and rows draw with, taken from the
// palette so they follow light and dark.
namespace InspectorStyle {

// Text of lesser weight: captions, expressions, the breadcrumb.
inline QColor secondaryColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// Footnotes and separators.
inline QColor tertiaryColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.45f);
    return color;
}

// A red that reads on both light and dark windows: errors and destructive buttons.
inline QColor redColor(const QPalette& palette) { return TextStyle::destructiveColor(palette); }

// One colour role of the widget's own palette; the other roles keep following its parent.
inline void setColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

}  // namespace InspectorStyle
