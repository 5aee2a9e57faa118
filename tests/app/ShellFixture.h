#pragma once

#include "app/MainWindow.h"
#include "app/MyApp.h"
#include "state/EditorStateFixture.h"
#include "state/ServerFlow.h"
#include "state/SpotlightIndex.h"
#include "ui/launch/QuorvexLaunchAnimationWindowController.h"
#include "support/QtPrinters.h"
#include "ui/common/MakerWebHost.h"
#include "ui/common/UrlOpener.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

// The windowed application over a state of its own: a private Documents and
// config folder, the shipped resources, php beside the executable (or not),
// a server port of its own, and a recorder in place of the browser.
class ShellTest : public EditorStateTest {
protected:
    static void ensureApplication()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_app";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // Named as the program names itself, whoever made the application.
        QCoreApplication::setApplicationName(QStringLiteral("Varnelith"));
        QCoreApplication::setOrganizationName(QStringLiteral("Varnelith"));
    }

    void SetUp() override
    {
        ensureApplication();
        EditorStateTest::SetUp();
        // Test programs run side by side: the default port would be raced for.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
        // Each test's first window opens at the default place and size.
        Platform::userDefaults()->remove(QLatin1String(MainWindow::geometryKey));
        MakerWebHost::setHostOverride(QString());
        UrlOpener::setHandler([this](const QUrl& url) { opened << url; });
        withExecutableFolder(true);
    }

    void TearDown() override
    {
        app.reset();
        state.reset();
        // A launch animation a test left running would still be up in the next test.
        QuorvexLaunchAnimationWindowController::shared().close();
        for (const AppProject& project : ProjectManager::listProjects())
            SpotlightIndex::removeProject(project);
        UrlOpener::setHandler({});
        MakerWebHost::setHostOverride(std::nullopt);
        EditorStateTest::TearDown();
    }

    // A fresh state (and application) whose executable folder has php beside
    // it or not.
    void withExecutableFolder(bool phpBeside)
    {
        app.reset();
        executables = std::make_unique<TestSupport::TempDir>();
        if (phpBeside)
            QFile::link(TestSupport::phpPath(), executables->file(QStringLiteral("php")));
        state = std::make_unique<AppState>(executables->path());
        app = std::make_unique<MyApp>(*state);
        app->setQuitHandler([this] { ++quits; });
    }

    // Waits until the start-up's detection has ended and its continuation ran.
    bool phpChecked()
    {
        return QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000);
    }
    bool serverRunning()
    {
        return QTest::qWaitFor(
            [&] { return state->server().serverRunning() && state->statusLine().startsWith(QStringLiteral("Running at ")); },
            60000);
    }

    // Opens the menu named `menu` in `window`'s menu bar and clicks `item`.
    static bool chooseMenuItem(QMainWindow* window, const QString& menu, const QString& item)
    {
        QAction* action = menuAction(window, menu, item);
        if (!action)
            return false;
        QMenu* popup = nullptr;
        for (QAction* top : window->menuBar()->actions())
            if (top->text() == menu)
                popup = top->menu();
        popup->popup(window->mapToGlobal(QPoint(10, 10)));
        if (!QTest::qWaitForWindowExposed(popup))
            return false;
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
        QCoreApplication::processEvents();
        return true;
    }

    static QAction* menuAction(QMainWindow* window, const QString& menu, const QString& item)
    {
        for (QAction* top : window->menuBar()->actions()) {
            if (top->text() != menu || !top->menu())
                continue;
            for (QAction* action : top->menu()->actions())
                if (action->text() == item)
                    return action;
        }
        return nullptr;
    }

    // The menu's items in order, "-" for a separator.
    static QStringList menuItems(QMainWindow* window, const QString& menu)
    {
        QStringList items;
        for (QAction* top : window->menuBar()->actions())
            if (top->text() == menu && top->menu())
                for (QAction* action : top->menu()->actions())
                    items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return items;
    }

    static void screenshot(QWidget& widget, const QString& name)
    {
        const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    std::unique_ptr<TestSupport::TempDir> executables;
    std::unique_ptr<MyApp> app;
    QList<QUrl> opened;
    int quits = 0;
};
