#pragma once

#include <QFrame>

// The thin line between the parts of a window: one pixel in the palette's mid
// colour, so it follows light and dark.
QFrame* makeDivider(QFrame::Shape shape = QFrame::HLine, QWidget* parent = nullptr);
