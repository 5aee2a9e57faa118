#pragma once

#include <QColor>
#include <QString>

class QPalette;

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
// The red of warnings and destructive buttons: the usual one on a light
// window, a lighter one on a dark window, where the usual one is hard to read.
QColor red(const QPalette& palette);
// Red button text in the palette's place of the button text.
void makeDestructive(QPushButton* button);
// The text as a label shows it: no line break right after a dash of a range
// ("0–9"), which the line breaker would otherwise allow.
QString keepingRangesTogether(const QString& text);

}  // namespace SheetContent
