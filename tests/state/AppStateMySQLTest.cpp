/*
 * Tests AppState's MySQL source actions against the fixture's live database server.
 * testMySQLConnection reports into mysqlTestResult and must leave the stored source alone.
 * connectMySQL stores the connection files and replaces the project's schema with the server's
 * tables, or changes nothing when it cannot store. Each asynchronous call is awaited with
 * settle(begin(...)). statusTexts records status-line writes and is expected to stay empty,
 * because outcomes go to mysqlTestResult. The later tests cover a project switched or deleted
 * while the server answers, and a connect cancelled by a disconnect.
 */
#include "MySQLStateFixture.h"
#include "StatePrinters.h"
#include "data/MySQLSource.h"
#include "state/DesignFlow.h"
#include "state/StatusText.h"
#include "support/QtPrinters.h"

namespace {

TEST_F(MySQLStateTest, ConnectionTestShowsTheOutcomeAndNeverChangesTheSource)
{
    // A source already set before each test. Testing other settings must leave exactly this value
    // in mysqlSource.
    const MySQLConnectionConfig kept{QStringLiteral("db.example"), 3307, QStringLiteral("k"), QStringLiteral("kp"),
                                     QStringLiteral("kept")};
    MySQLConnectionConfig wrongPassword = live.config();
    wrongPassword.password += QStringLiteral("-wrong");
    MySQLConnectionConfig closedPort = live.config();
    // A free port is one nobody listens on, so the connection is refused.
    closedPort.port = TestSupport::freePort();
    // The runner's own text for a port nobody listens on.
    QString refused;
    // The refused text depends on the runner and driver. So the expected text comes from calling
    // introspectNow directly and passing its exception through the same errorDescription the state
    // uses.
    try {
        MySQLSource::introspectNow(closedPort, QStringLiteral("test"), LiveDatabase::phpFolder());
    } catch (const std::exception& error) {
        refused = StatusText::errorDescription(error);
    }
    // Guards against the direct call unexpectedly succeeding, which would leave nothing to
    // compare.
    ASSERT_FALSE(refused.isEmpty());
    // An empty temporary folder, given as the executable folder so that no php binary is found
    // there.
    TestSupport::TempDir noPHP;

    struct Case {
        const char* name;
        MySQLConnectionConfig config;
        QString executableFolder;
        std::function<void(const QString&)> check;
    };
    const Case cases[] = {
        {"success", live.config(), LiveDatabase::phpFolder(),
         [](const QString& text) {
             EXPECT_TRUE(text.startsWith(QStringLiteral("Connected — MySQL "))) << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral("MariaDB"))) << text.toStdString();
             EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
         }},
        {"wrong password", wrongPassword, LiveDatabase::phpFolder(),
         [](const QString& text) {
             EXPECT_TRUE(text.contains(QStringLiteral("Access denied"))) << text.toStdString();
         }},
        {"closed port", closedPort, LiveDatabase::phpFolder(),
         [&](const QString& text) { EXPECT_EQ(text, refused); }},
        {"no php", live.config(), noPHP.path(),
         [](const QString& text) {
             EXPECT_EQ(text, QStringLiteral("No PHP binary was found — the MySQL driver ships with PHP's pdo_mysql."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The executable folder passed here is where the state looks for php. That is how the "no
        // php" case gets its text.
        state = std::make_unique<AppState>(c.executableFolder);
        statusTexts.clear();
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { statusTexts << state->statusLine(); });
        state->setMysqlSource(kept);
        // settle waits for the future that begin returns before any result is read.
        settle(begin([&] { return state->testMySQLConnection(c.config); }));
        ASSERT_TRUE(state->mysqlTestResult().has_value());
        c.check(*state->mysqlTestResult());
        // Whatever the outcome, the source set by setMysqlSource is still the one stored.
        EXPECT_EQ(state->mysqlSource(), kept);
        EXPECT_EQ(statusTexts, QStringList());
    }
}

TEST_F(MySQLStateTest, ConnectStoresTheSourceAndReplacesTheSchemaWhole)
{
    // Creates the tables on the live server. The expected names show two of them, customers and
    // orders.
    makeTables();
    const AppProject project = projectWithLocalSchema(QStringLiteral("Shop"));
    activate(project);
    // The design model starts with the project's local schema, so the test can see it replaced.
    state->design().setProjectDatabase(DatabaseSchema::load(project).schema);

    settle(begin([&] { return state->connectMySQL(live.config()); }));

    // The count in the result is the number of tables imported from the server.
    EXPECT_EQ(state->mysqlTestResult(), QStringLiteral("Connected — 2 table(s) ready."));
    EXPECT_EQ(state->mysqlSource(), live.config());
    EXPECT_EQ(MySQLSource::loadConnection(project), live.config());
    // Both stored files must be readable and writable by the owner only.
    for (const QString& file : {connectionFile(project), configFile(project)}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(modeOf(file), ownerOnly());
    }
    // The saved schema lists only the server's two tables, and none of the local ones, because
    // connect replaces the schema whole rather than merging.
    const DatabaseSchema saved = DatabaseSchema::load(project).schema;
    QStringList names;
    for (const DatabaseSchema::Table& table : saved.tables)
        names << table.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("customers"), QStringLiteral("orders")}));
    EXPECT_EQ(state->design().projectDatabase(), saved);
    EXPECT_EQ(statusTexts, QStringList());
}

TEST_F(MySQLStateTest, ConnectThatCannotStoreChangesNothing)
{
    makeTables();
    {
        // With no active project there is nowhere to store the connection. Nothing under the
        // documents folder may change, and no result or source is set.
        SCOPED_TRACE("no project");
        const QStringList before = tree(Platform::documentsDirectory());
        settle(begin([&] { return state->connectMySQL(live.config()); }));
        EXPECT_EQ(tree(Platform::documentsDirectory()), before);
        EXPECT_EQ(state->mysqlTestResult(), std::nullopt);
        EXPECT_EQ(state->mysqlSource(), std::nullopt);
    }
    {
        SCOPED_TRACE("connection file cannot be written");
        const AppProject project = projectWithLocalSchema(QStringLiteral("Blocked"));
        activate(project);
        const DatabaseSchema local = DatabaseSchema::load(project).schema;
        state->design().setProjectDatabase(local);
        // Tests run as root: a file where the folder belongs is what makes the write fail.
        QDir(project.path() + QStringLiteral("/data")).removeRecursively();
        QFile blocker(project.path() + QStringLiteral("/data"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray schemaBefore = TestSupport::readFile(DatabaseSchema::filePath(project));

        settle(begin([&] { return state->connectMySQL(live.config()); }));

        // A failure is reported as a non-"Connected" result. The source, the design model, the
        // schema file and the config file all stay as before.
        ASSERT_TRUE(state->mysqlTestResult().has_value());
        EXPECT_FALSE(state->mysqlTestResult()->startsWith(QStringLiteral("Connected")));
        EXPECT_EQ(state->mysqlSource(), std::nullopt);
        EXPECT_EQ(state->design().projectDatabase(), local);
        EXPECT_EQ(TestSupport::readFile(DatabaseSchema::filePath(project)), schemaBefore);
        EXPECT_FALSE(QFileInfo::exists(configFile(project)));
    }
}

// The import belongs to the project open when connect was called, whatever
// happens to the state while the server answers.
TEST_F(MySQLStateTest, ConnectStoresIntoTheProjectOpenAtTheCall)
{
    makeTables();
    {
        SCOPED_TRACE("another project opened meanwhile");
        const AppProject first = projectWithLocalSchema(QStringLiteral("First"));
        const AppProject second = projectWithLocalSchema(QStringLiteral("Second"));
        activate(first);
        // The connect starts for First. Second is activated and given its own schema before the
        // future is settled.
        QFuture<void> operation = state->connectMySQL(live.config());
        activate(second);
        const DatabaseSchema secondSchema = DatabaseSchema::load(second).schema;
        state->design().setProjectDatabase(secondSchema);
        const QStringList secondTree = tree(second.path());
        settle(operation);

        // First still receives the connection and both tables, because the import belongs to the
        // project open at the call.
        EXPECT_EQ(MySQLSource::loadConnection(first), live.config());
        EXPECT_EQ(DatabaseSchema::load(first).schema.tables.size(), 2);
        // Second's folder tree and schema are untouched. The state shows no source and no result,
        // because they would describe a project no longer open.
        EXPECT_EQ(tree(second.path()), secondTree);
        EXPECT_EQ(DatabaseSchema::load(second).schema, secondSchema);
        EXPECT_EQ(state->mysqlSource(), std::nullopt);
        EXPECT_EQ(state->design().projectDatabase(), secondSchema);
        EXPECT_EQ(state->mysqlTestResult(), std::nullopt);
    }
    {
        SCOPED_TRACE("project deleted meanwhile");
        const AppProject gone = projectWithLocalSchema(QStringLiteral("Gone"));
        activate(gone);
        QFuture<void> operation = state->connectMySQL(live.config());
        // The project folder is deleted and no project is active while the connect is still
        // running. Settling must not recreate the folder or set a source.
        ProjectManager::deleteProject(gone);
        state->setActiveProject(std::nullopt);
        settle(operation);
        EXPECT_FALSE(QFileInfo::exists(gone.path()));
        EXPECT_EQ(state->mysqlSource(), std::nullopt);
    }
}

// Cancelling is how a disconnect outruns a connect still importing: the
// connect's end must not bring the source back.
TEST_F(MySQLStateTest, CancelledConnectStoresNothing)
{
    makeTables();
    struct Case {
        const char* name;
        const char* project;
        bool connectedBefore;
    };
    const Case cases[] = {{"refresh of a connected project", "Refreshed", true}, {"first connect", "Fresh", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppProject project = projectWithLocalSchema(QString::fromLatin1(c.project));
        activate(project);
        state->design().setProjectDatabase(DatabaseSchema::load(project).schema);
        // In the refresh case, a first connect that completes leaves connection files and a
        // source, which the disconnect below removes.
        if (c.connectedBefore)
            settle(state->connectMySQL(live.config()));
        const DatabaseSchema before = state->design().projectDatabase();
        const QByteArray schemaBefore = TestSupport::readFile(DatabaseSchema::filePath(project));

        // These steps disconnect while a connect is running: remove the files, clear the source,
        // report the disconnect, then cancel the running connect.
        QFuture<void> operation = state->connectMySQL(live.config());
        MySQLSource::removeConnectionFiles(project);
        state->setMysqlSource(std::nullopt);
        state->setMysqlTestResult(QStringLiteral("MySQL source disconnected."));
        operation.cancel();
        settle(operation);

        // After the cancelled connect ends, no files reappear. The source, the design model, the
        // schema file and the disconnect text are as the disconnect left them, and the state no
        // longer reports connecting.
        EXPECT_FALSE(QFileInfo::exists(connectionFile(project)));
        EXPECT_FALSE(QFileInfo::exists(configFile(project)));
        EXPECT_EQ(state->mysqlSource(), std::nullopt);
        EXPECT_EQ(state->design().projectDatabase(), before);
        EXPECT_EQ(TestSupport::readFile(DatabaseSchema::filePath(project)), schemaBefore);
        EXPECT_EQ(state->mysqlTestResult(), QStringLiteral("MySQL source disconnected."));
        EXPECT_FALSE(state->isConnectingMySQL());
    }
}

}  // namespace
