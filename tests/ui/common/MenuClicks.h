#pragma once

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

// Menus and pickers driven the way the user drives them: a press on the
// button opens the menu (in its own event loop), a click on the item chooses it.
namespace MenuClicks {

// The titles of the popup menu open now; empty when none is open.
inline QStringList openMenuTitles()
{
    QStringList titles;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* action : menu->actions())
            titles << action->text();
    return titles;
}

// Presses `button`; once its menu is open runs `whileOpen` (given the menu),
// then clicks the item titled `item`, or closes the menu when `item` is empty
// or not there. False when no menu opened or the item was missing.
inline bool choose(QToolButton* button, const QString& item,
                   const std::function<void(QMenu&)>& whileOpen = {})
{
    bool opened = false;
    bool found = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        opened = true;
        if (whileOpen)
            whileOpen(*menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == item && !item.isEmpty()) {
                found = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    return opened && (found || item.isEmpty());
}

// Presses `button` and walks its menus: every title but the last opens a
// submenu with a click, the last is clicked as the choice. `whileOpen` runs
// with the innermost menu open, before that last click. False when a title
// was not found.
inline bool choosePath(QToolButton* button, const QStringList& path,
                       const std::function<void(QMenu&)>& whileOpen = {})
{
    bool ok = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (qsizetype i = 0; menu && i < path.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* action : menu->actions())
                if (action->text() == path.at(i))
                    found = action;
            if (!found)
                break;
            if (i + 1 == path.size()) {
                if (whileOpen)
                    whileOpen(*menu);
                ok = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(found).center());
                return;
            }
            QMenu* sub = found->menu();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(found).center());
            if (!sub || !QTest::qWaitFor([&] { return sub->isVisible(); }, 2000))
                break;
            menu = sub;
        }
        if (auto* top = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            top->close();
        if (button->menu())
            button->menu()->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    return ok;
}

// Opens the picker's list with a click and chooses the entry titled `item`
// the way a hovering pointer and the Return key do (a click into the list
// is ignored when it follows the opening too closely, which under load is
// a matter of timing). False when the entry is not offered.
inline bool choose(QComboBox* picker, const QString& item)
{
    const int index = picker->findText(item);
    if (index < 0)
        return false;
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView* list = picker->view();
    if (!QTest::qWaitFor([&] { return list->isVisible(); }, 5000))
        return false;
    list->setCurrentIndex(picker->model()->index(index, 0));
    // The choice may redraw the row: the picker is gone afterwards.
    const QPointer<QAbstractItemView> watched(list);
    QTest::keyClick(list, Qt::Key_Return);
    // Some styles flash the chosen entry before the list closes.
    return QTest::qWaitFor([&] { return !watched || watched->isHidden(); }, 5000);
}

// A submenu is drawn over the menus it opened from.
inline QImage withMenu(QWidget& window, QMenu& menu)
{
    QList<QMenu*> menus;
    for (QWidget* w = &menu; w; w = w->parentWidget())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            menus.prepend(m);
    const QRect windowRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    QRect all = windowRect;
    for (QMenu* m : menus)
        all = all.united(QRect(m->mapToGlobal(QPoint(0, 0)), m->size()));
    QImage image(all.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(windowRect.topLeft() - all.topLeft(), window.grab());
    for (QMenu* m : menus)
        painter.drawPixmap(m->mapToGlobal(QPoint(0, 0)) - all.topLeft(), m->grab());
    return image;
}

}  // namespace MenuClicks
