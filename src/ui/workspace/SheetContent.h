#pragma once

#include <QString>

class QLabel;
class QPushButton;

// The pieces the workspace's sheets share: a headline, the small secondary
// note, the small red warning and buttons that no key presses for the user
// (Return belongs to the sheet's field, Escape to the dialog).
namespace SheetContent {

QLabel* headline(const QString& text, const QString& objectName);
QLabel* note(const QString& text, const QString& objectName);
// Wraps, so a long warning takes more lines instead of widening the sheet.
QLabel* warning(const QString& text, const QString& objectName);
QPushButton* button(const QString& title, const QString& objectName);
// Red text (and symbol, when it has one) in the palette's place of the button text.
void makeDestructive(QPushButton* button);

}  // namespace SheetContent
