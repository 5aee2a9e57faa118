#pragma once

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/common/GuiTest.h"
#include "ui/tabs/DatabaseView.h"
#include "ui/tabs/MySQLConnectSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <memory>

// The database tab as the workspace hosts it: over the state's schema, which
// it follows, in a window of its own.
namespace DatabaseViewFixture {

inline std::unique_ptr<DatabaseView> showView(AppState& state, QSize size = {820, 560})
{
    auto view = std::make_unique<DatabaseView>(state, state.design().projectDatabase(), [](const QString&, bool) {});
    DatabaseView* shown = view.get();
    QObject::connect(&state.design(), &DesignFlow::projectDatabaseChanged, shown,
                     [&state, shown] { shown->setSchema(state.design().projectDatabase()); });
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
}

// Lets deferred deletions and layout passes run.
inline void flushEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// What the tab shows now (the no-source placeholder or the live page).
inline QWidget* page(const DatabaseView& view)
{
    return view.findChild<QScrollArea*>(QStringLiteral("databaseScroll"))->widget();
}

// The table names of the rows whose object names start with `prefix`, top to bottom.
inline QStringList rows(const DatabaseView& view, const QString& prefix)
{
    QStringList names;
    for (QWidget* row : page(view)->findChildren<QWidget*>())
        if (row->objectName().startsWith(prefix) && row->isVisible())
            names << row->property("tableName").toString();
    return names;
}

inline QWidget* row(const DatabaseView& view, const QString& prefix, const QString& table)
{
    return page(view)->findChild<QWidget*>(prefix + table);
}

inline QCheckBox* box(const DatabaseView& view, const QString& prefix, const QString& table)
{
    QWidget* found = row(view, prefix, table);
    return found ? found->findChild<QCheckBox*>(QStringLiteral("includeBox")) : nullptr;
}

inline QLabel* label(const DatabaseView& view, const QString& name)
{
    return page(view)->findChild<QLabel*>(name);
}

template <class Button = QAbstractButton>
Button* button(const DatabaseView& view, const QString& name)
{
    return page(view)->findChild<Button*>(name);
}

// Right-clicks the table's row under `root` and clicks the named item of the
// menu that opens.
inline bool chooseFromRowMenu(const QWidget& root, const QString& table, const QString& item)
{
    auto* target = root.findChild<QWidget*>(QStringLiteral("table:") + table);
    if (!target)
        return false;
    // What a right click delivers: QTest sends mouse events straight to the
    // widget, past the window that turns a right press into this event.
    const QPoint at(40, target->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !QTest::qWaitForWindowExposed(menu))
        return false;
    for (QAction* action : menu->actions()) {
        if (action->text() == item) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            flushEvents();
            return true;
        }
    }
    menu->close();
    return false;
}

inline bool chooseFromRowMenu(const DatabaseView& view, const QString& table, const QString& item)
{
    return chooseFromRowMenu(*page(view), table, item);
}

inline bool waitUntilIdle(AppState& state)
{
    return QTest::qWaitFor([&] { return !state.isConnectingMySQL(); }, 120000);
}

// Every text and tooltip the tab's widgets (the sheet included) show.
inline QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    for (const QWidget* widget : root.findChildren<const QWidget*>()) {
        texts << widget->toolTip();
        if (const auto* text = qobject_cast<const QLabel*>(widget))
            texts << text->text();
        if (const auto* clickable = qobject_cast<const QAbstractButton*>(widget))
            texts << clickable->text();
        if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            texts << field->displayText() << field->placeholderText();
    }
    return texts;
}

}  // namespace DatabaseViewFixture
