/*
 * Builds a parentless auto-raised tool button, focusable only by Tab, whose icon and symbol
 * property SymbolIcon sets.
 */
#include "ui/common/SymbolButton.h"

#include "ui/common/SymbolIcon.h"

#include <QToolButton>

QToolButton* makeSymbolButton(const QString& objectName, const QString& symbol, const QColor& tint)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    SymbolIcon::apply(button, symbol, tint);
    return button;
}
