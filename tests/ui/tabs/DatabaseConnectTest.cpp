/*
 * Exercises the database tab's connect sheet against the live database server the fixture
 * provides, covering failing and passing connection tests, connecting, disconnecting, cancelling,
 * and disconnecting during a refresh. Helpers drive the sheet as a user would, replacing each
 * field's text by key clicks, so its checks run on every edit. Results arrive asynchronously, so
 * tests wait with waitUntilIdle before reading labels, the state's test result and source, or
 * project files. flushEvents comes where layout, repaint or a closing dialog must be processed
 * before a check.
 */
#include "DatabaseViewFixture.h"

#include "data/MySQLSource.h"
#include "state/MySQLStateFixture.h"
#include "support/QtPrinters.h"

#include <QPushButton>

#include <functional>

using namespace DatabaseViewFixture;

namespace {

// The tab against the MariaDB server of the test run, a database of its own each.
class DatabaseConnectTest : public MySQLStateTest {
protected:
    void SetUp() override
    {
        // The application must exist before the base fixture sets up its state.
        GuiTest::ensureApplication("test_ui_tabs");
        MySQLStateTest::SetUp();
    }

    // Types into the field, replacing what it holds.
    static void retype(QLineEdit* field, const QString& text)
    {
        // Select all plus Delete clears the field. The key clicks then type character by
        // character, so the field's per-edit checks run as they would for a user.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    static QStringList tableNames(const DatabaseSchema& schema)
    {
        QStringList names;
        // The names keep the order of schema.tables.
        for (const DatabaseSchema::Table& table : schema.tables)
            names << table.name;
        return names;
    }

    // The user's own way to a live source: placeholder, sheet, Connect.
    MySQLConnectSheet* openSheet(DatabaseView& view)
    {
        QTest::mouseClick(button(view, "connectMySQLButton"), Qt::LeftButton);
        // A null sheet means the click opened nothing. The expectation records the failure, and
        // the caller must still check for null.
        MySQLConnectSheet* sheet = view.connectSheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            // The test waits for the dialog window to be exposed, so visibility checks and clicks
            // act on a shown window.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.connectDialog()));
        }
        return sheet;
    }
    void fill(MySQLConnectSheet& sheet, const MySQLConnectionConfig& config)
    {
        retype(sheet.field("host"), config.host);
        // The port is typed as its decimal text.
        retype(sheet.field("port"), QString::number(config.port));
        retype(sheet.field("database"), config.database);
        retype(sheet.field("user"), config.user);
        retype(sheet.field("password"), config.password);
    }
};

}  // namespace

TEST_F(DatabaseConnectTest, SheetTestsThenConnectsAndClosesByItself)
{
    makeTables();
    const AppProject project = open(QStringLiteral("Shop"));
    const auto view = showView(*state);
    MySQLConnectSheet* sheet = openSheet(*view);
    ASSERT_NE(sheet, nullptr);
    QDialog* dialog = view->connectDialog();
    MySQLConnectionConfig wrong = live.config();
    // Appending to the right password gives credentials the server must refuse.
    wrong.password += QStringLiteral("-wrong");
    fill(*sheet, wrong);

    // A test that fails: "Connecting…" while it runs, then the server's message.
    QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    // While the test runs only Cancel is enabled, and a connecting row replaces the result.
    EXPECT_TRUE(sheet->connectingRow()->isVisible());
    EXPECT_FALSE(sheet->resultLabel()->isVisible());
    EXPECT_FALSE(sheet->testButton()->isEnabled());
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, "database-connecting.png"));
    // The result arrives asynchronously, so all reads of it follow this wait.
    ASSERT_TRUE(waitUntilIdle(*state));
    ASSERT_TRUE(state->mysqlTestResult().has_value());
    EXPECT_TRUE(state->mysqlTestResult()->contains(QStringLiteral("Access denied"))) << state->mysqlTestResult()->toStdString();
    // A sentence that says what to fix, the driver's own words below it, and once only.
    EXPECT_EQ(sheet->resultLabel()->text(), QStringLiteral("The user name or password is wrong."));
    EXPECT_TRUE(sheet->resultLabel()->isVisible());
    QLabel* detail = sheet->findChild<QLabel*>(QStringLiteral("resultDetail"));
    ASSERT_NE(detail, nullptr);
    // The detail label shows the state's raw result word for word, under the plain sentence.
    EXPECT_EQ(detail->text(), *state->mysqlTestResult());
    EXPECT_TRUE(detail->isVisible());
    QLabel* behind = label(*view, "resultText");
    ASSERT_NE(behind, nullptr);
    // The tab's own result label is a different widget and stays hidden, so the message appears
    // only once.
    ASSERT_NE(behind, sheet->resultLabel());
    EXPECT_FALSE(behind->isVisible());
    EXPECT_FALSE(sheet->connectingRow()->isVisible());
    EXPECT_TRUE(sheet->testButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    // Wrapped in full: the label is as tall as its text needs at its width.
    flushEvents();
    // A label at least as tall as heightForWidth at its current width shows its whole wrapped
    // text.
    EXPECT_GE(sheet->resultLabel()->height(), sheet->resultLabel()->heightForWidth(sheet->resultLabel()->width()));
    EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, "database-connect-sheet.png"));
    {
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        // Events are flushed so the view repaints in the dark palette before the screenshot.
        flushEvents();
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, "database-connect-sheet-dark.png"));
    }

    // A test that succeeds leaves the sheet open.
    retype(sheet->field("password"), live.config().password);
    // The right password is back. This test passes, hides the detail and keeps the sheet open, and
    // no source is set yet.
    QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntilIdle(*state));
    const QString tested = state->mysqlTestResult().value_or(QString());
    EXPECT_TRUE(tested.startsWith(QStringLiteral("Connected — MySQL "))) << tested.toStdString();
    EXPECT_TRUE(tested.endsWith(QLatin1Char('.')));
    EXPECT_EQ(sheet->resultLabel()->text(), tested);
    EXPECT_FALSE(detail->isVisible());
    EXPECT_TRUE(view->connectDialog() && view->connectDialog()->isVisible());
    EXPECT_EQ(state->mysqlSource(), std::nullopt);

    // Connect: the sheet closes by itself and the page lists the imported tables.
    QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
    // After Connect the dialog closes by itself. The tab lists the tables makeTables created, in
    // the order customers, orders.
    ASSERT_TRUE(waitUntilIdle(*state));
    flushEvents();
    EXPECT_FALSE(view->isShowingConnectSheet());
    EXPECT_EQ(view->connectDialog(), nullptr);
    EXPECT_EQ(state->mysqlSource(), live.config());
    EXPECT_EQ(rows(*view, "table:"), (QStringList{"customers", "orders"}));
    EXPECT_EQ(label(*view, "resultText")->text(), QStringLiteral("Connected — 2 table(s) ready."));
    // The connection line reads user@host:port/database. The port is filled in by its own arg call
    // because it is an integer.
    EXPECT_EQ(label(*view, "connectionLine")->text(),
              QStringLiteral("%1@%2:%3/%4")
                  .arg(live.config().user, live.config().host)
                  .arg(live.config().port)
                  .arg(live.config().database));
    // No visible text anywhere in the tab may contain the password.
    for (const QString& text : shownTexts(*view))
        EXPECT_FALSE(text.contains(live.config().password)) << text.toStdString();
    EXPECT_TRUE(GuiTest::saveScreenshot(*view, "database-live-connected.png"));

    // Disconnect: files gone, the placeholder says so, the schema keeps its tables.
    const DatabaseSchema imported = state->design().projectDatabase();
    // The schema was captured just before, so the test can show that disconnecting keeps the
    // imported tables in memory and in the saved schema file.
    QTest::mouseClick(button(*view, "disconnectButton"), Qt::LeftButton);
    flushEvents();
    EXPECT_FALSE(QFileInfo::exists(connectionFile(project)));
    EXPECT_FALSE(QFileInfo::exists(configFile(project)));
    EXPECT_EQ(state->mysqlSource(), std::nullopt);
    EXPECT_EQ(state->design().projectDatabase(), imported);
    EXPECT_EQ(tableNames(DatabaseSchema::load(project).schema), (QStringList{"customers", "orders"}));
    ASSERT_NE(button(*view, "connectMySQLButton"), nullptr);
    EXPECT_EQ(label(*view, "resultText")->text(), QStringLiteral("MySQL source disconnected."));

    // Reopened: no result, the values typed before, the password masked.
    sheet = openSheet(*view);
    // The reopened sheet is filled with the earlier values and shows no result.
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->resultLabel()->isVisible());
    EXPECT_EQ(sheet->field("database")->text(), live.config().database);
    EXPECT_EQ(sheet->field("user")->text(), live.config().user);
    EXPECT_EQ(sheet->field("password")->text(), live.config().password);
    // displayText differs from text for the masked password field.
    EXPECT_FALSE(sheet->field("password")->displayText().contains(live.config().password));
    EXPECT_EQ(label(*view, "resultText")->text(), QString());
}

// What the user typed wrong, said in words; a port no server can have is
// refused before anything is sent.
TEST_F(DatabaseConnectTest, FailuresAndPortsAreSaidInWords)
{
    makeTables();
    open(QStringLiteral("Shop"));
    const auto view = showView(*state);
    MySQLConnectSheet* sheet = openSheet(*view);
    ASSERT_NE(sheet, nullptr);
    QDialog* dialog = view->connectDialog();
    QLabel* detail = sheet->findChild<QLabel*>(QStringLiteral("resultDetail"));
    ASSERT_NE(detail, nullptr);
    struct Case {
        const char* name;
        // spoil changes a copy of the live config into one specific mistake. driverSays is a
        // fragment of the raw message the detail must contain.
        std::function<void(MySQLConnectionConfig&)> spoil;
        QString sentence;
        const char* driverSays;
    };
    const Case cases[] = {
        {"unknown database", [](MySQLConnectionConfig& c) { c.database += QStringLiteral("_missing"); },
         QStringLiteral("The server has no database of that name."), "Unknown database"},
        {"nothing listens on the port", [](MySQLConnectionConfig& c) { c.port = 1; },
         QStringLiteral("The database server could not be reached. Check the host and port."), "[2002]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MySQLConnectionConfig config = live.config();
        c.spoil(config);
        // All five fields are typed again in each round, so one case's mistake does not carry into
        // the next.
        fill(*sheet, config);
        QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntilIdle(*state));
        flushEvents();
        EXPECT_EQ(sheet->resultLabel()->text(), c.sentence);
        EXPECT_EQ(detail->text(), state->mysqlTestResult().value_or(QString()));
        EXPECT_TRUE(detail->text().contains(QLatin1String(c.driverSays))) << detail->text().toStdString();
        EXPECT_TRUE(detail->isVisible());
    }

    QLabel* portProblem = sheet->findChild<QLabel*>(QStringLiteral("portProblem"));
    ASSERT_NE(portProblem, nullptr);
    // Valid values first, so the port warning starts hidden.
    fill(*sheet, live.config());
    EXPECT_FALSE(portProblem->isVisible());
    // 0, -1 and 65536 each fall outside 1 to 65535. Each must show the warning and disable both
    // Test and Connect, without anything being sent.
    for (const char* port : {"0", "-1", "65536"}) {
        SCOPED_TRACE(port);
        retype(sheet->field("port"), QString::fromLatin1(port));
        EXPECT_EQ(portProblem->text(), QStringLiteral("The port must be a number from 1 to 65535."));
        EXPECT_TRUE(portProblem->isVisible());
        EXPECT_FALSE(sheet->testButton()->isEnabled());
        EXPECT_FALSE(sheet->connectButton()->isEnabled());
    }
    flushEvents();
    EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, "database-connect-port-refused.png"));
    {
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        flushEvents();
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, "database-connect-port-refused-dark.png"));
    }
    // 65535 is the top of the range, so it is accepted and the warning goes away.
    retype(sheet->field("port"), QStringLiteral("65535"));
    EXPECT_FALSE(portProblem->isVisible());
    EXPECT_TRUE(sheet->testButton()->isEnabled());
}

TEST_F(DatabaseConnectTest, CancelClosesWhileATestRunsAndTheResultStillLands)
{
    open(QStringLiteral("Shop"));
    const auto view = showView(*state);
    MySQLConnectSheet* sheet = openSheet(*view);
    ASSERT_NE(sheet, nullptr);
    fill(*sheet, live.config());
    QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    // The connection test is still running when Cancel is clicked.
    ASSERT_TRUE(state->isConnectingMySQL());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    flushEvents();
    // The dialog closes at once, without waiting for the test.
    EXPECT_FALSE(view->isShowingConnectSheet());
    EXPECT_EQ(view->connectDialog(), nullptr);
    ASSERT_TRUE(waitUntilIdle(*state));
    // The test still finishes and its result reaches the state. No source is set, because only a
    // test was run.
    EXPECT_TRUE(state->mysqlTestResult().value_or(QString()).startsWith(QStringLiteral("Connected — MySQL ")));
    EXPECT_EQ(state->mysqlSource(), std::nullopt);
}

// The disconnect button stays enabled during a refresh; the refresh that
// ends afterwards must not bring the source back.
TEST_F(DatabaseConnectTest, DisconnectDuringARefreshStaysDisconnected)
{
    makeTables();
    const AppProject project = open(QStringLiteral("Shop"));
    // Connects through the state directly, outside the view, and waits for it to finish.
    settle(state->connectMySQL(live.config()));
    ASSERT_EQ(state->mysqlSource(), live.config());
    // The refresh would import a third table.
    live.run({QStringLiteral("CREATE TABLE invoices (id INT PRIMARY KEY)")});
    // The added table makes any refresh that lands visible. The schema and the saved file bytes
    // are captured to prove that none did.
    const DatabaseSchema before = state->design().projectDatabase();
    const QByteArray savedBefore = TestSupport::readFile(DatabaseSchema::filePath(project));
    const auto view = showView(*state);

    QTest::mouseClick(button(*view, "refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(state->isConnectingMySQL());
    // During the refresh the spinner shows and Refresh is disabled, but Disconnect stays enabled.
    EXPECT_TRUE(page(*view)->findChild<QWidget*>("spinner")->isVisible());
    EXPECT_FALSE(button(*view, "refreshButton")->isEnabled());
    EXPECT_TRUE(button(*view, "disconnectButton")->isEnabled());
    QTest::mouseClick(button(*view, "disconnectButton"), Qt::LeftButton);
    // The wait covers the refresh still in flight, so the checks below see where it ended.
    ASSERT_TRUE(waitUntilIdle(*state));
    flushEvents();

    EXPECT_FALSE(QFileInfo::exists(connectionFile(project)));
    EXPECT_FALSE(QFileInfo::exists(configFile(project)));
    EXPECT_EQ(state->mysqlSource(), std::nullopt);
    EXPECT_EQ(state->design().projectDatabase(), before);
    // The saved schema file is unchanged byte for byte, so the late refresh wrote nothing.
    EXPECT_EQ(TestSupport::readFile(DatabaseSchema::filePath(project)), savedBefore);
    // The final result is the disconnect message, not the refresh's.
    EXPECT_EQ(state->mysqlTestResult(), QStringLiteral("MySQL source disconnected."));
    EXPECT_FALSE(state->isConnectingMySQL());
    ASSERT_NE(label(*view, "resultText"), nullptr);
    EXPECT_EQ(label(*view, "resultText")->text(), QStringLiteral("MySQL source disconnected."));
    EXPECT_NE(button(*view, "connectMySQLButton"), nullptr);
}
