/*
 * Marks actions as destructive through a dynamic property. Enabled marked actions are painted red
 * by rewriting each item's style option palette just before the item is drawn.
 */
#include "ui/tabs/ContextMenu.h"

#include "ui/common/TextStyle.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace {
constexpr const char* destructiveProperty = "destructive";
}

ContextMenu::ContextMenu(QWidget* parent) : QMenu(parent) {}

void ContextMenu::markDestructive(QAction* action) { action->setProperty(destructiveProperty, true); }

bool ContextMenu::isDestructive(const QAction* action) { return action->property(destructiveProperty).toBool(); }

QColor ContextMenu::destructiveColor(const QPalette& palette)
{
    return TextStyle::destructiveColor(palette);
}

void ContextMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    // Disabled destructive actions keep the style's disabled colours, and unmarked actions are
    // left as they are.
    if (!action || !isDestructive(action) || !action->isEnabled())
        return;
    const QColor red = destructiveColor(option->palette);
    // Only the Active and Inactive groups turn red; the Disabled group is never changed.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            option->palette.setColor(group, role, red);
}
