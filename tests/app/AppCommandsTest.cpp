#include "ShellFixture.h"

#include "app/AppCommands.h"
#include "app/MainWindow.h"
#include "app/SettingsNotifier.h"
#include "project/PHPRuntime.h"
#include "services/AboutWindowController.h"
#include "ui/brand/AboutLogoEffectModifier.h"

#include <QAction>
#include <QLabel>

namespace {

class AppCommandsTest : public ShellTest {
protected:
    int aboutWindows() const
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("AboutWindow"))
                ++count;
        return count;
    }
};

}  // namespace

TEST_F(AppCommandsTest, MenusHoldTheCommandsInOrderWithTheirShortcuts)
{
    MainWindow* window = app->openMainWindow();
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
    const Case cases[] = {
        {"host set",
         QStringLiteral("maker.example"),
         {QUrl("https://maker.example/support"), QUrl("https://maker.example/submit_ticket"),
          QUrl("https://maker.example/submit_ticket")}},
        {"no host", QString(), {}},
        {"host that does not parse", QStringLiteral("maker example^"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakerWebHost::setHostOverride(c.host);
        opened.clear();
        for (const char* item : {"Community", "Feature Request", "Bug Report"})
            ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QString::fromUtf8(item)));
        EXPECT_EQ(opened, c.expected);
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
    QCoreApplication::processEvents();
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("About Varnelith")));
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
    bool opaque = false;
    for (int y = 0; y < image.height() && !opaque; ++y)
        for (int x = 0; x < image.width() && !opaque; ++x)
            opaque = qAlpha(image.pixel(x, y)) == 255;
    EXPECT_TRUE(opaque);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logo->currentAppearance().opacity >= 1; }));  // the fade-in
    screenshot(*about, QStringLiteral("shell-about.png"));
}

TEST_F(AppCommandsTest, AIAssistantCallsTheAssistantWindowOnceSet)
{
    MainWindow* window = app->openMainWindow();
    // Without the assistant window nothing happens.
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("AI Assistant")));
    int shown = 0;
    AppCommands::setAIAssistantAction([&] { ++shown; });
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("Help"), QStringLiteral("AI Assistant")));
    AppCommands::setAIAssistantAction({});
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AppCommandsTest, ChatToggleWritesTheKeyAndEveryWindowFollows)
{
    const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Varnelith/Varnelith.conf");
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
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(firstToggle->isChecked());
    EXPECT_FALSE(secondToggle->isChecked());
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("showChatAssistant")).toString(),
              QStringLiteral("false"));

    // The workspace writes the same key: the menus follow at once.
    SettingsNotifier::shared().setShowChatAssistant(true);
    EXPECT_TRUE(firstToggle->isChecked());
    EXPECT_TRUE(secondToggle->isChecked());
    ASSERT_TRUE(chooseMenuItem(second, QStringLiteral("View"), QStringLiteral("Show Chat Assistant")));
    EXPECT_FALSE(SettingsNotifier::shared().showChatAssistant());
    EXPECT_FALSE(firstToggle->isChecked());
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
    EXPECT_EQ(second->size(), QSize(1280, 820).boundedTo(second->screen()->availableGeometry().size()));

    ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("File"), QStringLiteral("Settings…")));
    QWidget* settings = app->settingsWindow();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    ASSERT_TRUE(chooseMenuItem(second, QStringLiteral("File"), QStringLiteral("Settings…")));
    EXPECT_EQ(app->settingsWindow(), settings);

    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    QPointer<MainWindow> closing = second;
    QTest::keyClick(second, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
    EXPECT_EQ(app->mainWindows(), QList<MainWindow*>{first});
    EXPECT_EQ(quits, 0);

    // Quit ends everything, the preview server with it.
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("File"), QStringLiteral("Quit")));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(state->server().serverRunning());
    EXPECT_FALSE(state->server().runtime().baseURL().has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app->mainWindows().isEmpty());
}
