// The intents from outside: the real program's commands and second start
// against an application on a private session bus that the test starts.
#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/IntentAskDialog.h"
#include "app/IntentService.h"
#include "app/MainWindow.h"
#include "state/PreviewSession.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/WorkspaceView.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <csignal>

namespace {

// Path of the built program, fixed at build time; every child process in this file runs this
// binary.
const QString program = QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith");

// Outcome of one run as read by finish. exitCode stays -1 when the run outlasts the wait, and is
// -3 when the program ended abnormally instead of exiting. On a timeout out and err stay empty,
// because nothing is read.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Shop (the first project, so the start-up serves it) with an "about" page,
// and a bus of the test's own that every program here talks on.
class IntentBusTest : public ShellTest {
protected:
    // Steps run in this order: the base shell state, a Shop project with an extra page, and the
    // preferred server port for later checks. Then a private daemon starts, and every connection
    // and child uses its printed address. Type registration lets EntityDisplay lists be read from
    // replies.
    void SetUp() override
    {
        ShellTest::SetUp();
        const AppProject shop = makeProject(QStringLiteral("Shop"));
        ProjectManager::addPage(QStringLiteral("about"), shop);
        port = Platform::userDefaults()->value(QStringLiteral("preferredServerPort")).toInt();

        // The daemon makes its socket in a folder of the test's own and stays in the foreground,
        // so busDaemon owns it and can kill it. --print-address makes the full address its first
        // output line.
        busDaemon.setProgram(QStringLiteral("dbus-daemon"));
        busDaemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                QStringLiteral("--address=unix:dir=") + busFolder.path()});
        busDaemon.start();
        ASSERT_TRUE(busDaemon.waitForStarted());
        // The address line shows that the daemon accepts connections. Reading it gives the exact
        // address the daemon chose inside that folder.
        ASSERT_TRUE(QTest::qWaitFor([&] { return busDaemon.canReadLine(); }, 20000));
        address = QString::fromUtf8(busDaemon.readLine()).trimmed();
        // The test itself uses this "test" connection to check name ownership and to call the
        // application. The in-process application gets a separate connection.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("test")));
        ASSERT_TRUE(bus->isConnected());
        IntentService::registerTypes();
    }

    // Cleanup runs from the outside in: child programs first, then an instance living in another
    // process, then this process's service and its connection, and the daemon last. That way
    // nothing still talks on a bus that is gone.
    void TearDown() override
    {
        for (QProcess* child : std::as_const(children)) {
            child->kill();
            child->waitForFinished();
            delete child;
        }
        // A program the command started ends before the next test starts its own.
        if (const std::optional<qint64> pid = instancePid()) {
            ::kill(pid_t(*pid), SIGTERM);
            // Signal 0 only checks that the process exists; kill failing means it is gone. A
            // process still there after 20 seconds is killed outright.
            if (!QTest::qWaitFor([&] { return ::kill(pid_t(*pid), 0) != 0; }, 20000))
                ::kill(pid_t(*pid), SIGKILL);
        }
        // The service is deleted before its "instance" connection is dropped. The first test's
        // quit handler does the same and sets service to null, so this branch is skipped there.
        if (service) {
            delete service;
            QDBusConnection::disconnectFromBus(QStringLiteral("instance"));
        }
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test"));
        busDaemon.kill();
        busDaemon.waitForFinished();
        ShellTest::TearDown();
    }

    // The environment of a program run from a terminal-less session on the
    // test's bus; `display` pretends a display is there (drawing stays off screen).
    QProcessEnvironment environment(bool display = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both display variables are removed, so by default the child sees no display at all. The
        // offscreen platform still lets it create windows.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        if (display)
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
        return env;
    }

    // Starts the real program; the event loop keeps running, so an
    // application in this process can answer it.
    QProcess* start(const QStringList& arguments, bool display = false)
    {
        // children owns each process until TearDown kills and deletes it, so a test that fails
        // early still leaves no program running.
        auto* child = new QProcess;
        children << child;
        child->setProcessEnvironment(environment(display));
        child->start(program, arguments);
        // Closing standard input gives the child end-of-file at once instead of an open pipe.
        child->closeWriteChannel();
        return child;
    }

    Finished finish(QProcess* child, int timeoutMs = 120000)
    {
        Finished done;
        // qWaitFor keeps processing events while it waits, which lets an application in this
        // process answer the child's bus calls. A child still running when time is up yields the
        // default Finished with exit code -1.
        if (!QTest::qWaitFor([&] { return child->state() == QProcess::NotRunning; }, timeoutMs))
            return done;
        done.exitCode = child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -3;
        done.out = QString::fromUtf8(child->readAllStandardOutput());
        done.err = QString::fromUtf8(child->readAllStandardError());
        return done;
    }

    // Runs the program and waits for it with finish's default two-minute limit.
    Finished varnelith(const QStringList& arguments, bool display = false)
    {
        return finish(start(arguments, display));
    }

    // This process's application, on the test's bus under the application's name.
    bool publishInstance()
    {
        // The service takes the name on its own "instance" connection. Dropping that connection
        // alone then removes the name, which the first test's quit handler relies on.
        service = new IntentService(*app);
        return service->registerOn(QDBusConnection::connectToBus(address, QStringLiteral("instance")));
    }

    // Asks the daemon whether anyone owns the application's name, whichever process that is.
    bool nameOwned() const { return bus->interface()->isServiceRegistered(IntentService::serviceName); }

    std::optional<qint64> instancePid() const
    {
        // Yields a pid only for an owner in another process, such as a program that a command
        // started. The name held by this process's own service yields nothing, so TearDown never
        // signals the test itself.
        if (!bus || !bus->isConnected() || !nameOwned())
            return std::nullopt;
        const QDBusReply<uint> pid = bus->interface()->servicePid(IntentService::serviceName);
        if (!pid.isValid() || pid.value() == uint(QCoreApplication::applicationPid()))
            return std::nullopt;
        return pid.value();
    }

    QList<EntityDisplay> entities(const QString& type, const QString& query, const QStringList& arguments)
    {
        // Calls Entities with a type, a query kind and its arguments. The call is asynchronous, so
        // the event loop keeps running when the callee is this very process. A timeout or a bus
        // error yields an empty list.
        QDBusMessage call = QDBusMessage::createMethodCall(IntentService::serviceName, IntentService::objectPath,
                                                           IntentService::intentsInterface, QStringLiteral("Entities"));
        call << type << query << arguments;
        QDBusPendingCall pending = bus->asyncCall(call, 120000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 120000) || pending.isError())
            return {};
        return qdbus_cast<QList<EntityDisplay>>(pending.reply().arguments().value(0));
    }

    static WorkspaceView* workspaceOf(MainWindow* window) { return window->findChild<WorkspaceView*>(); }

    template <class Widget>
    static Widget* topLevel(const QString& objectName)
    {
        // Only visible widgets count, so a hidden dialog or box from an earlier step is not found
        // again.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<Widget*>(widget); found && found->objectName() == objectName
                                                              && found->isVisible())
                return found;
        return nullptr;
    }

    bool phpGone() const
    {
        // The server counts as gone once a request to its root reports status 0. The wait gives
        // false after 30 seconds.
        return QTest::qWaitFor([&] { return TestSupport::httpGet(port, QStringLiteral("/")).status == 0; }, 30000);
    }

    // busFolder holds the daemon's socket. address is the daemon's printed address, shared by the
    // test's connection, the instance connection and every child's environment.
    TestSupport::TempDir busFolder;
    QProcess busDaemon;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    // Owned here; null whenever no in-process application is published.
    IntentService* service = nullptr;
    QList<QProcess*> children;
    int port = 0;
};

// The exact output of a successful refresh-preview, compared in full, trailing newline included.
const QString refreshed = QStringLiteral("Refreshed — every page now shows the latest data.\n");

}  // namespace

// The commands of a terminal against the application of this process: its
// answers, its second window and, once its last window closed, the command
// answering alone.
TEST_F(IntentBusTest, CommandsReachTheRunningApplication)
{
    // The in-process application takes the name before any command runs, so every command below is
    // answered here.
    ASSERT_TRUE(publishInstance());
    MainWindow* first = app->openMainWindow();
    ASSERT_TRUE(phpChecked());

    // Sent during the start-up, answered after it: the server runs by then.
    Finished done = varnelith({QStringLiteral("intent"), QStringLiteral("refresh-preview")});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(done.out, refreshed);
    EXPECT_TRUE(state->server().serverRunning());

    // The query is matched without regard to case: "ABO" finds the about page, returned as
    // Shop/about, about, Shop.
    EXPECT_EQ(entities(QStringLiteral("page"), QStringLiteral("matching"), {QStringLiteral("ABO")}),
              (QList<EntityDisplay>{{QStringLiteral("Shop/about"), QStringLiteral("about"), QStringLiteral("Shop")}}));

    // errContains is a fragment to look for. An empty fragment is contained in any text, so those
    // cases check only the code and the output.
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString out;
        QString errContains;
    };
    // Cases expect 0 on success, 1 when a well-formed request fails, and 2 when the command line
    // is rejected. An unknown id such as Gone is simply left out, and a project's empty subtitle
    // still ends with a tab.
    const Case cases[] = {
        {"open page", {"intent", "open-page", "--page", "about"}, 0, "Opened the page about.\n", ""},
        {"open page by id", {"intent", "open-page", "--page=Shop/index"}, 0, "Opened the page index.\n", ""},
        {"no such page", {"intent", "open-page", "--page", "contact"}, 1, "", "No Website Page matches “contact”.\n"},
        {"missing page, no terminal", {"intent", "open-page"}, 2, "", "“Page”"},
        {"unknown intent", {"intent", "delete-all"}, 2, "", "unknown intent 'delete-all'"},
        {"option of another intent", {"intent", "refresh-preview", "--table", "orders"}, 2, "", "takes no --table"},
        {"unknown option", {"intent", "open", "--force"}, 2, "", "Unknown option 'force'"},
        {"open", {"intent", "open"}, 0, "", ""},
        {"refused name", {"intent", "create-website", "--website-name", "../x"}, 1, "", ""},
        {"entities", {"entities", "page", "--matching", "abo"}, 0, "Shop/about\tabout\tShop\n", ""},
        {"entities by id", {"entities", "project", "--id", "Gone", "--id", "Shop"}, 0, "Shop\tShop\t\n", ""},
        {"entities, two queries", {"entities", "page", "--suggested", "--default"}, 2, "", "choose one of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        done = varnelith(c.arguments);
        EXPECT_EQ(done.exitCode, c.exitCode) << done.err.toStdString();
        EXPECT_EQ(done.out, c.out);
        EXPECT_TRUE(done.err.contains(c.errContains)) << done.err.toStdString();
    }
    // The refused name "../x" must not have made a folder next to the projects root.
    EXPECT_FALSE(QDir(ProjectManager::projectsRoot() + QStringLiteral("/../x")).exists());
    // Opening about and then Shop/index leaves index as the current page.
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));

    // Stopped server: the message on standard error.
    state->server().stop();
    done = varnelith({QStringLiteral("intent"), QStringLiteral("refresh-preview")});
    // With the server stopped, the command fails with 1 and writes nothing to standard output.
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(done.out, QString());
    EXPECT_EQ(done.err, QStringLiteral("The preview server isn't running — open Varnelith to start it.\n"));

    // A second start opens a window here and ends.
    done = varnelith({});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    // The first window, plus the one the second start asked for.
    ASSERT_EQ(app->mainWindows().size(), 2);

    // Closing the last window ends the application: the bus name goes with it.
    app->setQuitHandler([this] {
        ++quits;
        delete service;
        service = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("instance"));
    });
    for (MainWindow* window : app->mainWindows())
        window->close();
    // Quit must be requested exactly once, and the name must then disappear from the daemon's
    // view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nameOwned(); }, 10000));
    (void)first;

    // No application and no display: the command answers from its own process.
    done = varnelith({QStringLiteral("intent"), QStringLiteral("refresh-preview")});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(done.out, refreshed);
    EXPECT_FALSE(nameOwned());
    // The command started its own server for the refresh; once the command has exited, that server
    // must stop answering too.
    EXPECT_TRUE(phpGone());
}

// A launcher's shortcut: the application asks for the page in a dialog,
// opens it in the preview and shows the outcome.
TEST_F(IntentBusTest, InteractiveShortcutAsksInTheApplication)
{
    ASSERT_TRUE(publishInstance());
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    ASSERT_EQ(state->currentPage(), QStringLiteral("index"));
    // Waits until the state can show the preview in the workspace, then confirms that the database
    // tab is on the right. The later preview tab is therefore the command's doing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(state->showPreviewInWorkspace()); }, 20000));
    ASSERT_EQ(workspaceOf(window)->workspaceState().rightTab(), RightTab::database);

    // --interactive makes the command ask inside the running application. start returns at once,
    // so the test can drive the dialog while the command waits.
    QProcess* command = start({QStringLiteral("intent"), QStringLiteral("open-page"), QStringLiteral("--interactive")});
    IntentAskDialog* dialog = nullptr;
    // The assignment inside the lambda keeps the dialog pointer once it is found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = topLevel<IntentAskDialog>(QStringLiteral("IntentAskDialog"))); },
                                60000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QListWidget* list = dialog->suggestionList();
    ASSERT_TRUE(list);
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered << list->item(i)->text();
    // Suggestions read "page — project", with index first and preselected.
    EXPECT_EQ(offered, (QStringList{QString::fromUtf8("index — Shop"), QString::fromUtf8("about — Shop")}));
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->text(), QString::fromUtf8("index — Shop"));
    screenshot(*dialog, QStringLiteral("intent-ask-page.png"));

    // The user picks "about" and confirms.
    QListWidgetItem* about = list->item(1);
    // The click lands at the centre of about's row, so the selection goes through the list's own
    // mouse handling.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(about).center());
    QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);

    // The command finishes only once OK is pressed, and its answer matches what a non-interactive
    // open-page gives.
    const Finished done = finish(command);
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(done.out, QStringLiteral("Opened the page about.\n"));
    EXPECT_EQ(state->currentPage(), QStringLiteral("about"));
    EXPECT_EQ(workspaceOf(window)->workspaceState().rightTab(), RightTab::preview);
    // The application also shows the outcome in a box named IntentOutcome. The box is accepted so
    // it does not stay open for the next step.
    QMessageBox* box = topLevel<QMessageBox>(QStringLiteral("IntentOutcome"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Opened the page about."));
    screenshot(*box, QStringLiteral("intent-outcome.png"));
    box->accept();

    // A name is typed; a cancelled dialog changes nothing.
    command = start({QStringLiteral("intent"), QStringLiteral("create-website"), QStringLiteral("--interactive")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = topLevel<IntentAskDialog>(QStringLiteral("IntentAskDialog"))); },
                                60000));
    // A website name is asked with a text field, not a list.
    ASSERT_TRUE(dialog->textField());
    screenshot(*dialog, QStringLiteral("intent-ask-website-name.png"));
    QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    const Finished cancelled = finish(command);
    // Cancelling fails the command with 1 and adds no project: Shop stays the only one.
    EXPECT_EQ(cancelled.exitCode, 1);
    EXPECT_EQ(cancelled.err, QStringLiteral("The request was cancelled.\n"));
    EXPECT_EQ(state->projects().size(), 1);
}

// With a display and no application, the command starts the program and
// is answered once its start-up has ended.
TEST_F(IntentBusTest, CommandStartsTheApplicationWhenNoneRuns)
{
    // No one owns the name yet, so the command itself must start the program, using the pretend
    // display.
    ASSERT_FALSE(nameOwned());
    const Finished done = varnelith({QStringLiteral("intent"), QStringLiteral("open-page"), QStringLiteral("--page"),
                                     QStringLiteral("about")},
                                    true);
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(done.out, QStringLiteral("Opened the page about.\n"));
    // The started program now owns the name from another process. instancePid reports that, and
    // TearDown uses it to end the program.
    ASSERT_TRUE(nameOwned());
    EXPECT_TRUE(instancePid().has_value());
    // The new instance's default page is the one the command opened.
    EXPECT_EQ(entities(QStringLiteral("page"), QStringLiteral("default"), {}),
              (QList<EntityDisplay>{{QStringLiteral("Shop/about"), QStringLiteral("about"), QStringLiteral("Shop")}}));

    // A second start hands a picked search item to it and ends.
    const Finished second = varnelith({QStringLiteral("--open-search-item"), QStringLiteral("Shop/index")}, true);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return entities(QStringLiteral("page"), QStringLiteral("default"), {}).value(0).id
                   == QStringLiteral("Shop/index");
        },
        30000));
}

// No bus at all: a command that needs the application says so; without a
// display it answers alone.
TEST_F(IntentBusTest, WithoutASessionBus)
{
    // The address names a socket file in the bus folder that nothing creates, so every connection
    // fails. The display stays set, which makes this a command that needs the application.
    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busFolder.file("none"));
    QProcess command;
    command.setProcessEnvironment(env);
    command.start(program, {QStringLiteral("intent"), QStringLiteral("refresh-preview")});
    command.closeWriteChannel();
    ASSERT_TRUE(command.waitForFinished(60000));
    // The command fails with 1 and prints one fixed line to standard error.
    EXPECT_EQ(command.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(command.readAllStandardError()),
              QStringLiteral("Varnelith needs a D-Bus session bus for this command.\n"));
}
