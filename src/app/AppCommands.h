#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QAction;
class QMenuBar;

// The menu commands of every main window. One instance per process owns one
// QAction per command; each window's menu bar shows those same actions, so
// the chat toggle's check mark agrees in all of them.
class AppCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        newWindow,
        settings,
        closeWindow,
        quit,
        showChatAssistant,
        about,
        aiAssistant,
        community,
        featureRequest,
        bugReport,
    };

    // One menu item, in menu order.
    struct Item {
        QString menu;  // "File", "View", "Help"
        QString title;
        QKeySequence shortcut;
        Command command;
        bool separatorBefore = false;
        bool checkable = false;
    };
    static const QList<Item>& items();

    // The path on the maker's site a command opens, if it opens one.
    static std::optional<QString> makerPagePath(Command command);

    // What the window group does: the application supplies these.
    struct WindowActions {
        std::function<void()> newWindow;
        std::function<void()> openSettings;
        std::function<void()> closeWindow;
        std::function<void()> quit;
    };

    explicit AppCommands(WindowActions windowActions, QObject* parent = nullptr);

    QAction* action(Command command) const;
    // Fills `menuBar` with the File, View and Help menus.
    void populate(QMenuBar* menuBar) const;
    // What choosing the command does.
    void perform(Command command);

    // The Help menu's "AI Assistant": shows the assistant web window. Set by
    // that window's code; until then the item does nothing.
    static void setAIAssistantAction(std::function<void()> action);

    // Why an item is disabled, as its tooltip and status tip say it.
    static QString noMakerSiteText();

    // Enables what can work now: the maker's pages only with a maker web
    // site, the chat toggle only with a system model. Run again whenever a
    // menu opens and when the system model comes or goes.
    void updateAvailability() const;

private:
    WindowActions m_windowActions;
    std::map<Command, QAction*> m_actions;
};
