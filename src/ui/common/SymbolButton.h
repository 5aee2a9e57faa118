#pragma once

#include <QColor>
#include <QString>

class QToolButton;

// A borderless button showing one symbol (tinted when a colour is given),
// reachable by Tab like the other controls of the bars.
QToolButton* makeSymbolButton(const QString& objectName, const QString& symbol, const QColor& tint = {});
