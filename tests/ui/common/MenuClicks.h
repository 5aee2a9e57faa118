#pragma once

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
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

// Opens the picker's list and clicks the entry titled `item`; false when it is not offered.
inline bool choose(QComboBox* picker, const QString& item)
{
    const int index = picker->findText(item);
    if (index < 0)
        return false;
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView* list = picker->view();
    if (!QTest::qWaitFor([&] { return list->isVisible(); }, 2000))
        return false;
    // The list ignores a release that follows its opening too closely (it
    // takes it for the end of the opening click).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect rect = list->visualRect(picker->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
    return true;
}

// The window as drawn with its open menu over it, for screenshots.
inline QImage withMenu(QWidget& window, QMenu& menu)
{
    const QRect windowRect(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect menuRect(menu.mapToGlobal(QPoint(0, 0)), menu.size());
    const QRect all = windowRect.united(menuRect);
    QImage image(all.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(windowRect.topLeft() - all.topLeft(), window.grab());
    painter.drawPixmap(menuRect.topLeft() - all.topLeft(), menu.grab());
    return image;
}

}  // namespace MenuClicks
