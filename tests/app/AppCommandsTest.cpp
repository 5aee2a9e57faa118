/*
 * Drives the application's menu commands through the shell fixture and checks what each item shows
 * and does: the menus' order and shortcuts, the maker web pages that need a host that parses, the
 * single About window, the AI Assistant callback, the chat-assistant toggle that is stored in the
 * settings file and shared by every window, and the New Window, Settings, Close and Quit commands.
 * AppCommandsTest adds a data home of the test's own, set up by useDataHome and put back in
 * TearDown. Tests that need a system model put or remove its config.json there and then watch the
 * menus follow.
 */
#include "ShellFixture.h"

#include "app/AppCommands.h"
#include "app/MainWindow.h"
#include "project/PHPRuntime.h"
#include "services/AboutWindowController.h"
#include "ui/brand/AboutLogoEffectModifier.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SettingsNotifier.h"

#include <QAction>
#include <QHash>
#include <QLabel>

namespace {

class AppCommandsTest : public ShellTest {
protected:
    // The XDG variables are put back only after the shell fixture has torn down. A saved value
    // that is a null array stands for a variable that was not set before, so it is unset again
    // rather than set to empty.
    void TearDown() override
    {
        ShellTest::TearDown();
        for (auto saved = savedData.cbegin(); saved != savedData.cend(); ++saved) {
            if (saved.value().isNull())
                qunsetenv(saved.key().constData());
            else
                qputenv(saved.key().constData(), saved.value());
        }
    }

    // A data home of the test's own, where the system model's folder is
    // made; the application is made again so that its menus read it.
    void useDataHome()
    {
        // The old values are saved before anything is overwritten, so TearDown can restore them.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"})
            savedData.insert(name, qgetenv(name));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDirs.path()));
        // This runs after both variables are set, so the application made again here reads the new
        // data folders.
        withExecutableFolder(true);
    }
    // An empty JSON object in config.json is enough for these tests: the chat toggle is enabled
    // once the file exists.
    void putSystemModel() { dataHome.write(QStringLiteral("Varnelith/SystemModel/config.json"), "{}\n"); }
    QString systemModelFolder() const { return dataHome.file(QStringLiteral("Varnelith/SystemModel")); }

    // Counts the top-level widgets named AboutWindow. If a second About window were made instead
    // of the first being reused, this would read 2.
    int aboutWindows() const
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("AboutWindow"))
                ++count;
        return count;
    }

    TestSupport::TempDir dataHome;
    TestSupport::TempDir dataDirs;
    // The variables' values from before useDataHome, keyed by name.
    QHash<QByteArray, QByteArray> savedData;
};

}  // namespace

TEST_F(AppCommandsTest, MenusHoldTheCommandsInOrderWithTheirShortcuts)
{
    MainWindow* window = app->openMainWindow();
    // A "-" entry stands for a separator between groups of items.
    EXPECT_EQ(menuItems(window, QStringLiteral("File")),
              (QStringList{"New Window", "Settings…", "-", "Close Window", "-", "Quit"}));
    EXPECT_EQ(menuItems(window, QStringLiteral("View")), (QStringList{"Show Chat Assistant"}));
    EXPECT_EQ(menuItems(window, QStringLiteral("Help")),
              (QStringList{"About Varnelith", "-", "AI Assistant", "-", "Community", "Feature Request", "Bug Report"}));

    struct Case {
        const char* menu;
        const char* item;
        const char* shortcut;  // portable text, "" for none
    };
    const Case cases[] = {
        {"File", "New Window", "Ctrl+N"},      {"File", "Settings…", "Ctrl+,"},
        {"File", "Close Window", "Ctrl+W"},    {"File", "Quit", "Ctrl+Q"},
        {"View", "Show Chat Assistant", "Ctrl+Alt+C"},
        {"Help", "About Varnelith", ""},       {"Help", "AI Assistant", ""},
        {"Help", "Community", ""},             {"Help", "Feature Request", ""},
        {"Help", "Bug Report", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* action = menuAction(window, QString::fromUtf8(c.menu), QString::fromUtf8(c.item));
        ASSERT_NE(action, nullptr);
        // PortableText gives the same text on every platform, for example "Ctrl+,", so the table
        // need not vary by system.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString::fromUtf8(c.shortcut));
    }
}

TEST_F(AppCommandsTest, MakerPagesOpenOnlyWithAHostThatParses)
{
    MainWindow* window = app->openMainWindow();
    struct Case {
        const char* name;
        std::optional<QString> host;
        QList<QUrl> expected;  // after Community, Feature Request, Bug Report
    };
    // With a host, Community goes to /support, and both Feature Request and Bug Report go to
    // /submit_ticket.
    const Case cases[] = {
        {"host set",
         QStringLiteral("maker.example"),
         {QUrl("https://maker.example/support"), QUrl("https://maker.example/submit_ticket"),
          QUrl("https://maker.example/submit_ticket")}},
        {"no host", QString(), {}},
        {"host that does not parse", QStringLiteral("maker example^"), {}},
    };
    const QString reason = QStringLiteral("Not available: this build has no maker web site.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The override changes per case and opened is cleared each time, so each case sees only
        // the URLs its own choices produced.
        MakerWebHost::setHostOverride(c.host);
        opened.clear();
        for (const char* item : {"Community", "Feature Request", "Bug Report"})
            ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QString::fromUtf8(item)));
        EXPECT_EQ(opened, c.expected);
        // An item that cannot open anything is disabled and says why.
        for (const char* item : {"AI Assistant", "Community", "Feature Request", "Bug Report"}) {
            SCOPED_TRACE(item);
            QAction* action = menuAction(window, QStringLiteral("Help"), QString::fromUtf8(item));
            ASSERT_NE(action, nullptr);
            // AI Assistant follows the same rule: it is enabled only when the maker pages can
            // open.
            EXPECT_EQ(action->isEnabled(), !c.expected.isEmpty());
            // (An action without a tooltip of its own answers with its text.)
            EXPECT_EQ(action->toolTip(), c.expected.isEmpty() ? reason : QString::fromUtf8(item));
            // The status tip carries the reason only while the item is disabled; otherwise it is
            // empty.
            EXPECT_EQ(action->statusTip(), c.expected.isEmpty() ? reason : QString());
        }
    }

    // What the user sees of a build without the maker's site, light and dark.
    MakerWebHost::setHostOverride(QString());
    QMenu* help = nullptr;
    for (QAction* top : window->menuBar()->actions())
        if (top->text() == QStringLiteral("Help"))
            help = top->menu();
    ASSERT_NE(help, nullptr);
    // The optional scope is empty for the light pass, and it ends with each loop pass, so the dark
    // palette never leaks into the next shot or test.
    for (const bool dark : {false, true}) {
        std::optional<GuiTest::PaletteScope> palette;
        if (dark)
            palette.emplace(GuiTest::darkPalette());
        help->popup(window->mapToGlobal(QPoint(10, 10)));
        // The menu must be exposed before it is grabbed, or the screenshot could be blank.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
        screenshot(*help, dark ? QStringLiteral("shell-help-menu-no-site-dark.png")
                               : QStringLiteral("shell-help-menu-no-site.png"));
        help->close();
    }
}

TEST_F(AppCommandsTest, AboutShowsTheOneAboutWindow)
{
    // As the program's entry sets it, before the window first shows it.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("About Varnelith")));
    ASSERT_TRUE(AboutWindowController::exists());
    QWidget* about = AboutWindowController::shared().window();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(aboutWindows(), 1);

    // Closed by the user, then chosen again: the same window comes back.
    about->close();
    // Lets the close finish before the item is chosen again.
    QCoreApplication::processEvents();
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("About Varnelith")));
    // The controller hands back the very same widget rather than making a new one.
    EXPECT_EQ(AboutWindowController::shared().window(), about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(aboutWindows(), 1);
    EXPECT_TRUE(QTest::qWaitForWindowActive(about));

    const QLabel* name = about->findChild<QLabel*>(QStringLiteral("AboutName"));
    const QLabel* version = about->findChild<QLabel*>(QStringLiteral("AboutVersion"));
    const auto* logo = about->findChild<AboutLogoEffectModifier*>(QStringLiteral("AboutLogo"));
    ASSERT_TRUE(name && version && logo);
    EXPECT_EQ(name->text(), QStringLiteral("Varnelith"));
    EXPECT_EQ(version->text(), QStringLiteral("0.1"));
    // The maker's logo is drawn: some of it is opaque.
    const QImage image = logo->image().toImage();
    ASSERT_FALSE(image.isNull());
    // Stops at the first pixel whose alpha is 255; an image that is fully transparent fails the
    // check.
    bool opaque = false;
    for (int y = 0; y < image.height() && !opaque; ++y)
        for (int x = 0; x < image.width() && !opaque; ++x)
            opaque = qAlpha(image.pixel(x, y)) == 255;
    EXPECT_TRUE(opaque);
    // Waits for the fade-in to reach full opacity, so the screenshot shows the finished logo.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logo->currentAppearance().opacity >= 1; }));  // the fade-in
    screenshot(*about, QStringLiteral("shell-about.png"));
}

TEST_F(AppCommandsTest, AIAssistantCallsTheAssistantWindowOnceSetAndOnlyWithAChatPage)
{
    MakerWebHost::setHostOverride(QStringLiteral("maker.example"));
    MainWindow* window = app->openMainWindow();
    // Without the assistant window nothing happens.
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("AI Assistant")));
    int shown = 0;
    // The counter shows how many times the menu item reached the callback.
    AppCommands::setAIAssistantAction([&] { ++shown; });
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("AI Assistant")));
    EXPECT_EQ(shown, 1);
    // A build without the maker's web site has no chat page to show.
    MakerWebHost::setHostOverride(QString());
    // Without a host the item is chosen, but the callback is not called, so shown stays at 1.
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("AI Assistant")));
    // Clearing the action matters because the lambda holds a reference to the local counter, which
    // no longer exists once the test ends.
    AppCommands::setAIAssistantAction({});
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(menuAction(window, QStringLiteral("Help"), QStringLiteral("AI Assistant"))->isEnabled());
    // AI Assistant never opens a web page itself, with or without a host.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AppCommandsTest, ChatToggleWritesTheKeyAndEveryWindowFollows)
{
    putSystemModel();
    useDataHome();
    const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Varnelith/Varnelith.conf");
    // The key is absent, yet both toggles start checked below, so showing the chat assistant is
    // the default.
    ASSERT_FALSE(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("showChatAssistant")));
    MainWindow* first = app->openMainWindow();
    MainWindow* second = app->openMainWindow();
    QAction* firstToggle = menuAction(first, QStringLiteral("View"), QStringLiteral("Show Chat Assistant"));
    QAction* secondToggle = menuAction(second, QStringLiteral("View"), QStringLiteral("Show Chat Assistant"));
    ASSERT_TRUE(firstToggle && secondToggle);
    EXPECT_TRUE(firstToggle->isChecked());
    EXPECT_TRUE(secondToggle->isChecked());

    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    // The shortcut is pressed in the first window only; both toggles follow.
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(firstToggle->isChecked());
    EXPECT_FALSE(secondToggle->isChecked());
    // The value is stored as the text "false" in the INI file.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("showChatAssistant")).toString(),
              QStringLiteral("false"));

    // The workspace writes the same key: the menus follow at once.
    SettingsNotifier::shared().setShowChatAssistant(true);
    EXPECT_TRUE(firstToggle->isChecked());
    EXPECT_TRUE(secondToggle->isChecked());
    // Choosing the item from the second window turns the setting back off everywhere.
    ASSERT_TRUE(chooseMenuItem(second, QStringLiteral("View"), QStringLiteral("Show Chat Assistant")));
    EXPECT_FALSE(SettingsNotifier::shared().showChatAssistant());
    EXPECT_FALSE(firstToggle->isChecked());
}

TEST_F(AppCommandsTest, WithoutASystemModelTheChatToggleSaysWhereOneGoes)
{
    useDataHome();
    const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Varnelith/Varnelith.conf");
    MainWindow* window = app->openMainWindow();
    QAction* toggle = menuAction(window, QStringLiteral("View"), QStringLiteral("Show Chat Assistant"));
    ASSERT_NE(toggle, nullptr);
    // The reason names the exact folder where the system model belongs.
    const QString reason = QStringLiteral("Needs a system model: add a model folder with its config.json at ")
                           + systemModelFolder() + QStringLiteral(".");
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(toggle->toolTip(), reason);
    EXPECT_EQ(toggle->statusTip(), reason);
    // The user's wish is kept as it is; the shortcut changes nothing.
    EXPECT_TRUE(toggle->isChecked());
    QMenu* view = nullptr;
    for (QAction* top : window->menuBar()->actions())
        if (top->text() == QStringLiteral("View"))
            view = top->menu();
    ASSERT_NE(view, nullptr);
    view->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    screenshot(*view, QStringLiteral("shell-view-menu-no-model.png"));
    view->close();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The shortcut on the disabled action writes nothing, so the key stays absent below.
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("showChatAssistant")));

    // A model folder put in place while the window stays in front: the item
    // works at once, without the application being activated again.
    putSystemModel();
    // The folder is noticed without the window being activated again; the wait allows up to 10
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isEnabled(); }, 10000));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Chat Assistant"));
    EXPECT_TRUE(toggle->statusTip().isEmpty());
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("View"), QStringLiteral("Show Chat Assistant")));
    // The item was checked, so choosing it once stores "false".
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("showChatAssistant")).toString(),
              QStringLiteral("false"));

    // And gone again: the item is disabled again.
    QDir(systemModelFolder()).removeRecursively();
    // Removing the folder disables the item again, with the same reason as before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->isEnabled(); }, 10000));
    EXPECT_EQ(toggle->toolTip(), reason);
}

TEST_F(AppCommandsTest, WindowCommandsOpenCloseAndQuit)
{
    // The application handed the state its thumbnail store.
    EXPECT_NE(state->thumbnailCapture(), nullptr);
    makeProject(QStringLiteral("Blog"));
    MainWindow* first = app->openMainWindow();
    ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("File"), QStringLiteral("New Window")));
    ASSERT_EQ(app->mainWindows().size(), 2);
    MainWindow* second = app->mainWindows().last();
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Varnelith"));
    // A new window takes the preferred size, cut down to fit the screen's available area.
    EXPECT_EQ(second->size(), MainWindow::preferredSize.boundedTo(second->screen()->availableGeometry().size()));

    ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("File"), QStringLiteral("Settings…")));
    QWidget* settings = app->settingsWindow();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    ASSERT_TRUE(chooseMenuItem(second, QStringLiteral("File"), QStringLiteral("Settings…")));
    // A second request from another window reuses the one Settings window.
    EXPECT_EQ(app->settingsWindow(), settings);

    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    // The QPointer turns null once the window is deleted, which is what the wait below looks for.
    QPointer<MainWindow> closing = second;
    QTest::keyClick(second, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
    EXPECT_EQ(app->mainWindows(), QList<MainWindow*>{first});
    // Closing one window of two does not quit the application.
    EXPECT_EQ(quits, 0);

    // Quit ends everything, the preview server with it.
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("File"), QStringLiteral("Quit")));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(state->server().serverRunning());
    EXPECT_FALSE(state->server().runtime().baseURL().has_value());
    // Runs the pending deleteLater calls, so the closed windows are really gone before the list is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app->mainWindows().isEmpty());
}
