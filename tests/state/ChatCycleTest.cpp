// The whole chat cycle without any window: one state started as the
// application starts it, a project with its running server, a live MariaDB
// source, and every kind of chat message, the way the chat panel sends them.
#include "ChatFixture.h"

#include "data/PageDesign.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "surface/SurfacePageReaders.h"

#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

namespace {

using ChatTexts::planInstructions;

const QString checking = QStringLiteral("Checking your database…");

std::string editReply(const std::string& summary, const std::string& path, const std::string& contents)
{
    return nlohmann::json{{"summary", summary}, {"files", {{{"path", path}, {"contents", contents}}}}}.dump();
}

class ChatCycleTest : public ChatStateTest {
protected:
    void SetUp() override
    {
        ChatStateTest::SetUp();
        live.start();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Test programs run side by side: the default port would be raced for.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
    }
    void TearDown() override
    {
        state.reset();
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        live.stop();
        ChatStateTest::TearDown();
    }

    // The page as the running server serves it.
    TestSupport::HttpResponse served(const QString& page) const
    {
        const std::optional<QUrl> url = ServerFlow::pageURL(page, state->server().previewURL());
        if (!url)
            return {};
        return TestSupport::httpGet(url->port(), url->path().isEmpty() ? QStringLiteral("/") : url->path());
    }

    LiveDatabase live;
};

TEST_F(ChatCycleTest, EveryPathOfOneState)
{
    live.run({QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY, status VARCHAR(20) NOT NULL, total DOUBLE NOT "
                             "NULL, placed DATETIME NOT NULL)"),
              QStringLiteral("INSERT INTO orders VALUES (1, 'shipped', 20, NOW() - INTERVAL 1 DAY), "
                             "(2, 'shipped', 35.5, NOW() - INTERVAL 2 DAY), (3, 'shipped', 12, NOW() - INTERVAL 3 DAY), "
                             "(4, 'shipped', 8, NOW() - INTERVAL 40 DAY), (5, 'shipped', 9, NOW() - INTERVAL 60 DAY), "
                             "(6, 'pending', 14, NOW() - INTERVAL 1 DAY), (7, 'cancelled', 3, NOW() - INTERVAL 5 DAY)")});

    // Start-up with php beside the executable, a new project served, the live source connected.
    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
    ASSERT_TRUE(state->server().php());
    EXPECT_EQ(state->server().php()->path, executableFolder() + QStringLiteral("/php"));
    ASSERT_TRUE(settles(state->createProject(QStringLiteral("Shop"))));
    ASSERT_TRUE(state->server().serverRunning()) << state->statusLine().toStdString();
    const AppProject shop = *state->activeProject();
    ASSERT_TRUE(settles(state->connectMySQL(live.config())));
    ASSERT_EQ(state->mysqlSource(), live.config()) << state->mysqlTestResult().value_or(QString()).toStdString();
    ASSERT_EQ(state->design().projectDatabase().tables.size(), 1);

    // A data page, without any model: a chart of the fixture's orders per status.
    EXPECT_EQ(say(QStringLiteral("create a new page with a chart of orders per status")),
              QStringLiteral("Created “orders_charts” — charts view of the orders table. It's live in the Preview."));
    EXPECT_EQ(state->pages(), (QStringList{QStringLiteral("index"), QStringLiteral("orders_charts")}));
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders_charts"));
    const std::optional<PageDesign> row = PageDesign::loadPageDesigns(shop).value(QStringLiteral("orders_charts"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->table, QStringLiteral("orders"));
    EXPECT_EQ(row->viewType, QStringLiteral("charts"));
    ASSERT_TRUE(row->options);
    EXPECT_EQ(row->options->splitBy, QStringLiteral("status"));
    TestSupport::HttpResponse page = served(QStringLiteral("orders_charts"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("data-corva-type=\"Chart\""));
    // The chart's series and its data table: the fixture's statuses and one order's total.
    for (const char* text : {"shipped", "pending", "cancelled", "35.5"})
        EXPECT_TRUE(page.body.contains(text)) << text;

    // An AI edit on the system model: its scripted files written as they came.
    useSystemModel({{QStringLiteral("add a footer with our address"),
                     QString::fromStdString(editReply("Added your address to the footer.", "index.php",
                                                      "<?php echo '<footer>Shop, 12 Harbour Lane</footer>';\n"))}});
    QUuid reload = state->preview().reloadID();
    EXPECT_EQ(say(QStringLiteral("ai add a footer with our address")),
              QStringLiteral("Added your address to the footer. Page: orders_charts."));
    EXPECT_EQ(state->statusLine(), QStringLiteral("Updated index.php"));
    EXPECT_NE(state->preview().reloadID(), reload);
    EXPECT_EQ(served(QStringLiteral("index")).body, "<footer>Shop, 12 Harbour Lane</footer>");

    // The same request on the local model: the page's own nodes and one more.
    const std::optional<nlohmann::json> before = SurfacePage::readSurface(shop, QStringLiteral("orders_charts"));
    ASSERT_TRUE(before);
    nlohmann::json surface = *before;
    surface["root"]["children"].push_back({{"type", "Text"}, {"id", "visit-us"}, {"text", "Find us at 7 Quay Street"}});
    writeModel(localModelFolder(), {}, QString::fromStdString(surface.dump()));
    state->setAiProvider(AIProviderOption::varnelithCore);
    reload = state->preview().reloadID();
    const QString surfaceName = QString::fromStdString(surface.value("surface", std::string()));
    EXPECT_EQ(say(QStringLiteral("ai add a footer with our address")),
              QStringLiteral("Updated the page with Corvanelle surface “") + surfaceName
                  + QStringLiteral("”. Page: orders_charts."));
    EXPECT_NE(state->preview().reloadID(), reload);
    const std::optional<nlohmann::json> after = SurfacePage::readSurface(shop, QStringLiteral("orders_charts"));
    ASSERT_TRUE(after);
    QSet<QString> idsBefore, idsAfter;
    SurfacePage::collectNodeIds(before->at("root"), idsBefore);
    SurfacePage::collectNodeIds(after->at("root"), idsAfter);
    EXPECT_TRUE(idsAfter.contains(idsBefore));
    EXPECT_TRUE(idsAfter.contains(QStringLiteral("visit-us")));
    const TestSupport::ProcessResult lint =
        TestSupport::run(TestSupport::phpPath(), {QStringLiteral("-l"), shop.path() + QStringLiteral("/orders_charts.php")});
    EXPECT_EQ(lint.exitCode, 0) << lint.out.constData() << lint.err.constData();
    page = served(QStringLiteral("orders_charts"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Find us at 7 Quay Street"));
    EXPECT_TRUE(page.body.contains("data-corva-type=\"Chart\""));
    EXPECT_TRUE(page.body.contains("shipped"));

    // A data question: the scripted plan runs as a real query; the phrasing
    // is only scripted for the count that query gives.
    useSystemModel({{QStringLiteral("Query run: count of orders where status = 'shipped' in the last 7 days\n\n"
                                    "Result:\ntotal: 3"),
                     QStringLiteral("Three orders were shipped in the last seven days.")},
                    {planInstructions,
                     QStringLiteral(R"({"table": "orders", "aggregate": "count", "filters": [{"field": "status", )"
                                    R"("op": "equals", "value": "shipped"}], "timeField": "placed", )"
                                    R"("timeRange": "last_7_days"})")}});
    QMap<QString, QByteArray> files = snapshot(shop);
    statusTexts.clear();
    EXPECT_EQ(say(QStringLiteral("how many orders were shipped last week?")),
              QStringLiteral("Three orders were shipped in the last seven days."));
    EXPECT_EQ(statusTexts, (QStringList{checking, QStringLiteral("Answered from your data — no changes made.")}));
    EXPECT_EQ(snapshot(shop), files);

    // A question about the page, with no data phrase and no table name: straight to the page.
    state->selectPage(QStringLiteral("index"));
    useSystemModel({{QStringLiteral("Page: index\n\nPage summary:"), QStringLiteral("It welcomes visitors to Shop.")}});
    files = snapshot(shop);
    statusTexts.clear();
    EXPECT_EQ(say(QStringLiteral("what does the welcome text say?")), QStringLiteral("It welcomes visitors to Shop."));
    EXPECT_EQ(statusTexts, (QStringList{QStringLiteral("Looking at index…"), QStringLiteral("Answered — no changes made.")}));
    EXPECT_EQ(snapshot(shop), files);

    // The transcript holds every message and reply, in order.
    QStringList transcript;
    for (const ChatMessage& message : state->chatMessages())
        transcript << (message.role == ChatMessage::Role::user ? QStringLiteral("user: ") : QStringLiteral("assistant: "))
                          + message.text;
    EXPECT_EQ(transcript,
              (QStringList{
                  QStringLiteral("user: create a new page with a chart of orders per status"),
                  QStringLiteral("assistant: Created “orders_charts” — charts view of the orders table. It's live in "
                                 "the Preview."),
                  QStringLiteral("user: ai add a footer with our address"),
                  QStringLiteral("assistant: Added your address to the footer. Page: orders_charts."),
                  QStringLiteral("user: ai add a footer with our address"),
                  QStringLiteral("assistant: Updated the page with Corvanelle surface “") + surfaceName
                      + QStringLiteral("”. Page: orders_charts."),
                  QStringLiteral("user: how many orders were shipped last week?"),
                  QStringLiteral("assistant: Three orders were shipped in the last seven days."),
                  QStringLiteral("user: what does the welcome text say?"),
                  QStringLiteral("assistant: It welcomes visitors to Shop."),
              }));

    // From a pool thread the reply is the same: the routing runs on the main thread.
    for (const QString& message : {QStringLiteral("what does the welcome text say?"), QStringLiteral("pages")}) {
        const QString onMain = await(state->respond(message));
        QFuture<QString> fromPool = QtConcurrent::run([&state = state, message] {
            return state->respond(message).result();
        });
        EXPECT_EQ(await(fromPool), onMain) << message.toStdString();
    }
    EXPECT_EQ(leftovers(), QStringList());
}

}  // namespace
