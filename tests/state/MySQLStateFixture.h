#pragma once

#include "EditorStateFixture.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "state/chat/DesignRequestParser.h"
#include "state/DesignFlow.h"
#include "state/SpotlightIndex.h"
#include "support/MySQLLive.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

// The shared MariaDB fixture as a part of a state test: a database of its own.
class LiveDatabase : public TestSupport::MySQLLive {
public:
    void start() { SetUp(); }
    void stop() { TearDown(); }
    void run(const QStringList& statements) { execute(statements); }
    const MySQLConnectionConfig& config() const { return m_config; }
    static QString phpFolder() { return executableDirectory(); }
    void TestBody() override {}
};

// A state whose executable folder holds the build's php, over private
// projects, and a database of its own on the MariaDB server.
class MySQLStateTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        EditorStateTest::SetUp();
        live.start();
        if (IsSkipped() || HasFatalFailure())
            return;
        state = std::make_unique<AppState>(LiveDatabase::phpFolder());
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { statusTexts << state->statusLine(); });
    }

    void TearDown() override
    {
        state.reset();
        live.stop();
        EditorStateTest::TearDown();
    }

    // Runs the event loop until the operation's last step has run.
    void settle(QFuture<void> operation)
    {
        QDeadlineTimer deadline(120000);
        while (!operation.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(operation.isFinished()) << "the operation never ended";
        QCoreApplication::processEvents();
        EXPECT_FALSE(state->isConnectingMySQL());
    }

    // Starts an operation and checks what holds before the event loop runs again.
    QFuture<void> begin(const std::function<QFuture<void>()>& call)
    {
        state->setMysqlTestResult(QStringLiteral("earlier result"));
        QFuture<void> operation = call();
        EXPECT_TRUE(state->isConnectingMySQL());
        EXPECT_EQ(state->mysqlTestResult(), std::nullopt);
        return operation;
    }

    void makeTables()
    {
        live.run({QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY, status VARCHAR(20), total DOUBLE)"),
                  QStringLiteral("CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40))"),
                  QStringLiteral("INSERT INTO orders VALUES (1, 'open', 10), (2, 'paid', 20), (3, 'paid', 5)")});
    }

    // A project whose schema was defined by hand in the database tab.
    AppProject projectWithLocalSchema(const QString& name)
    {
        const AppProject project = makeProject(name);
        DatabaseSchema local;
        local.tables.append({QStringLiteral("notes"), {{QStringLiteral("body")}}, true, {}, {}});
        local.save(project);
        return project;
    }

    // The chat's "create a new page with a chart of orders per status" in an
    // open project "Shop" that imported the fixture's tables.
    AppProject openShopWithChartOfImportedOrders()
    {
        makeTables();
        const AppProject project = open(QStringLiteral("Shop"));
        settle(state->connectMySQL(live.config()));
        EXPECT_EQ(state->mysqlTestResult(), QStringLiteral("Connected — 2 table(s) ready."));
        QStringList tables;
        for (const DatabaseSchema::Table& imported : state->design().projectDatabase().tables)
            tables << imported.name;
        const auto request =
            DesignRequestParser::parse(QStringLiteral("create a new page with a chart of orders per status"), tables);
        EXPECT_TRUE(request.has_value());
        if (request) {
            EXPECT_EQ(state->buildPageFromRequest(*request),
                      QStringLiteral("Created “orders_charts” — charts view of the orders table. It's live in the "
                                     "Preview."));
        }
        SpotlightIndex::removeProject(project);
        return project;
    }

    static QString connectionFile(const AppProject& project)
    {
        return project.path() + QStringLiteral("/data/mysql-connection.json");
    }
    static QString configFile(const AppProject& project) { return project.path() + QStringLiteral("/config.php"); }

    static QFileDevice::Permissions ownerOnly() { return QFileDevice::ReadOwner | QFileDevice::WriteOwner; }
    static QFileDevice::Permissions modeOf(const QString& path)
    {
        return QFile::permissions(path)
            & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
               | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
               | QFileDevice::ExeOther);
    }

    LiveDatabase live;
    QStringList statusTexts;
};
