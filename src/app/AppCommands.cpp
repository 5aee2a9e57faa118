/*
 * Builds one QAction per entry of a static command table, keeps them keyed by command, and adds
 * them to a menu bar grouped by each entry's menu title. Triggering an action goes through
 * perform. perform calls a window callback, flips the chat-assistant setting, opens the about
 * window, or opens a maker web page. Whether the chat toggle and the web-page items are enabled is
 * worked out at construction, on each system-model change, and each time a menu is about to show.
 */
#include "app/AppCommands.h"

#include "services/AboutWindowController.h"
#include "ui/assistant/AssistantWindowController.h"
#include "ui/common/MakerWebHost.h"
#include "ui/common/SettingsNotifier.h"
#include "ui/common/UrlOpener.h"
#include "ui/workspace/SystemModelWatch.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace {

// Shared by every AppCommands instance. It is empty until setAIAssistantAction runs, and then the
// item does nothing.
std::function<void()>& aiAssistantAction()
{
    static std::function<void()> action;
    return action;
}

void call(const std::function<void()>& action)
{
    // Empty callbacks are ignored, so a window without a handler just does nothing.
    if (action)
        action();
}

}  // namespace

// Entries of one menu must stay next to each other. populate starts a new menu whenever the title
// changes, so a split group would make two menus with the same name.
const QList<AppCommands::Item>& AppCommands::items()
{
    // The control key stands in for the command key; the chat toggle, whose
    // shortcut would otherwise need both, takes Alt for the second modifier.
    static const QList<Item> table{
        {QStringLiteral("File"), QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::Key_N), Command::newWindow},
        {QStringLiteral("File"), QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
         Command::settings},
        {QStringLiteral("File"), QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W),
         Command::closeWindow, true},
        {QStringLiteral("File"), QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), Command::quit, true},
        {QStringLiteral("View"), QStringLiteral("Show Chat Assistant"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
         Command::showChatAssistant, false, true},
        {QStringLiteral("Help"), QStringLiteral("About Varnelith"), QKeySequence(), Command::about},
        {QStringLiteral("Help"), QStringLiteral("AI Assistant"), QKeySequence(), Command::aiAssistant, true},
        {QStringLiteral("Help"), QStringLiteral("Community"), QKeySequence(), Command::community, true},
        {QStringLiteral("Help"), QStringLiteral("Feature Request"), QKeySequence(), Command::featureRequest},
        {QStringLiteral("Help"), QStringLiteral("Bug Report"), QKeySequence(), Command::bugReport},
    };
    return table;
}

// Only the three web-page commands have a path. updateAvailability and perform dereference it for
// exactly those, so a new web command needs a case here.
std::optional<QString> AppCommands::makerPagePath(Command command)
{
    switch (command) {
    case Command::community:
        return QStringLiteral("/support");
    case Command::featureRequest:
    case Command::bugReport:
        return QStringLiteral("/submit_ticket");
    default:
        return std::nullopt;
    }
}

AppCommands::AppCommands(WindowActions windowActions, QObject* parent)
    : QObject(parent), m_windowActions(std::move(windowActions))
{
    for (const Item& item : items()) {
        // Parented to this object, which owns and deletes it.
        auto* action = new QAction(item.title, this);
        action->setShortcut(item.shortcut);
        action->setCheckable(item.checkable);
        const Command command = item.command;
        // The command is captured by value for each action, so each action performs its own
        // command.
        connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        if (item.checkable) {
            // The toggle reads through the notifier so that every writer of
            // the key (the workspace too) moves the check mark at once.
            action->setChecked(SettingsNotifier::shared().showChatAssistant());
            connect(&SettingsNotifier::shared(), &SettingsNotifier::showChatAssistantChanged, action,
                    &QAction::setChecked);
        }
        m_actions[command] = action;
    }
    SystemModelWatch& models = SystemModelWatch::shared();
    connect(&models, &SystemModelWatch::availableChanged, this, &AppCommands::updateAvailability);
    // Refreshes the watch, then sets the enabled state directly, so the state is right even if
    // refresh reports no change.
    models.refresh();
    updateAvailability();
}

QString AppCommands::noMakerSiteText()
{
    return QStringLiteral("Not available: this build has no maker web site.");
}

void AppCommands::updateAvailability() const
{
    // Enabled items clear their tips; disabled ones show the reason as both tooltip and status
    // tip.
    const auto enable = [this](Command command, bool enabled, const QString& reason) {
        QAction* item = action(command);
        item->setEnabled(enabled);
        item->setToolTip(enabled ? QString() : reason);
        item->setStatusTip(enabled ? QString() : reason);
    };
    // The panel's rule stands (no system model, no panel); the item says so
    // instead of toggling a wish that shows nothing.
    enable(Command::showChatAssistant, SystemModelWatch::shared().isAvailable(), SystemModelWatch::unavailableText());
    // An empty default chat URL disables the item with the no-web-site text.
    enable(Command::aiAssistant, !AssistantWindowController::defaultChatURL().isEmpty(), noMakerSiteText());
    // Each web item is enabled only when its path resolves to a page URL.
    for (const Command command : {Command::community, Command::featureRequest, Command::bugReport})
        enable(command, MakerWebHost::pageURL(*makerPagePath(command)).has_value(), noMakerSiteText());
}

QAction* AppCommands::action(Command command) const
{
    return m_actions.at(command);
}

void AppCommands::populate(QMenuBar* menuBar) const
{
    QMenu* menu = nullptr;
    for (const Item& item : items()) {
        // A new menu starts each time the item's menu title differs from the previous item's.
        if (!menu || menu->title() != item.menu) {
            menu = menuBar->addMenu(item.menu);
            // A disabled item's tooltip is its reason.
            menu->setToolTipsVisible(true);
            // Each menu re-reads availability just before it opens, so a model that came or went
            // since the last check shows correctly.
            connect(menu, &QMenu::aboutToShow, this, [this] {
                SystemModelWatch::shared().refresh();
                updateAvailability();
            });
        }
        // Entries flagged this way get a separator above them inside their menu.
        if (item.separatorBefore)
            menu->addSeparator();
        menu->addAction(action(item.command));
    }
}

void AppCommands::perform(Command command)
{
    switch (command) {
    case Command::newWindow:
        call(m_windowActions.newWindow);
        return;
    case Command::settings:
        call(m_windowActions.openSettings);
        return;
    case Command::closeWindow:
        call(m_windowActions.closeWindow);
        return;
    case Command::quit:
        call(m_windowActions.quit);
        return;
    case Command::showChatAssistant: {
        SettingsNotifier& settings = SettingsNotifier::shared();
        // Flipping the stored setting also moves the check mark of every action listening to the
        // notifier.
        settings.setShowChatAssistant(!settings.showChatAssistant());
        // The action flipped its own mark already; the stored value rules.
        action(command)->setChecked(settings.showChatAssistant());
        return;
    }
    case Command::about:
        AboutWindowController::shared().showWindow();
        return;
    case Command::aiAssistant:
        call(aiAssistantAction());
        return;
    case Command::community:
    case Command::featureRequest:
    case Command::bugReport:
        // The URL is looked up again at click time; if none resolves, nothing opens.
        if (const std::optional<QUrl> url = MakerWebHost::pageURL(*makerPagePath(command)))
            UrlOpener::open(*url);
        return;
    }
}

void AppCommands::setAIAssistantAction(std::function<void()> action)
{
    // Replaces any action set before; the latest one is called from then on.
    aiAssistantAction() = std::move(action);
}
