#pragma once

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QString>
#include <QWidget>

// The text a button or menu item shows, read the way assistive technology
// reads it from Qt: a single "&" marks the mnemonic and is not shown, "&&"
// shows one "&".
namespace ShownText {

inline QString of(QWidget* button)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    return face ? face->text(QAccessible::Name) : QString();
}

inline QString of(QMenu* menu, QAction* item)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    QAccessibleInterface* child = face ? face->child(int(menu->actions().indexOf(item))) : nullptr;
    return child ? child->text(QAccessible::Name) : QString();
}

}  // namespace ShownText
