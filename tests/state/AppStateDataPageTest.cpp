// A chat message asking for a data page, from the parsed request to the
// written page: slug choice, the primary row and its options, the split
// column and the reply, over a project with the real generator and php.
#include "EditorStateFixture.h"
#include "MySQLStateFixture.h"
#include "StatePrinters.h"

#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"
#include "state/PreviewSession.h"
#include "project/ProjectError.h"
#include "state/DesignFlow.h"
#include "state/SpotlightIndex.h"
#include "state/StatusText.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using nlohmann::json;
using Request = DesignRequestParser::Request;

namespace {

using FT = DatabaseSchema::FieldType;

DatabaseSchema::Field field(const char* name, FT type)
{
    return {QString::fromLatin1(name), type, false};
}

DatabaseSchema::Table table(const char* name, const QList<DatabaseSchema::Field>& fields)
{
    return {QString::fromLatin1(name), fields, std::nullopt, std::nullopt, std::nullopt};
}

// The schema on disk and in memory: "orders" has four text columns, two of
// them holding "name"; "metrics" has none.
DatabaseSchema shopSchema()
{
    DatabaseSchema schema;
    schema.tables = {
        table("orders", {field("customer_name", FT::text), field("name", FT::text), field("status", FT::text),
                         field("Region", FT::text), field("total", FT::number), field("placed", FT::date)}),
        table("metrics", {field("visits", FT::number), field("day", FT::date)}),
    };
    return schema;
}

Request newPageRequest(const QString& tableName, const QString& viewType)
{
    Request request;
    request.newPage = true;
    request.slug = tableName + QLatin1Char('-') + viewType;
    request.table = tableName;
    request.viewType = viewType;
    return request;
}

Request currentPageRequest(const QString& tableName, const QString& viewType)
{
    Request request = newPageRequest(tableName, viewType);
    request.newPage = false;
    request.slug = QStringLiteral("current");
    return request;
}

}  // namespace

class DataPageTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        EditorStateTest::SetUp();
        project = open(QStringLiteral("Shop"));
        SpotlightIndex::removeProject(project);
        shopSchema().save(project);
        state->design().setProjectDatabase(shopSchema());
    }

    void TearDown() override
    {
        SpotlightIndex::removeProject(project);
        EditorStateTest::TearDown();
    }

    // The page's primary row as assets/pages.json holds it, or null.
    json savedRow(const QString& page) const
    {
        const json all = json::parse(TestSupport::readFile(project.path() + QStringLiteral("/assets/pages.json")).toStdString(),
                                     nullptr, false);
        const std::string key = page.toStdString();
        return all.is_object() && all.contains(key) ? all[key] : json();
    }
    bool indexed(const QString& page) const
    {
        return SpotlightIndex::item(project.name + QLatin1Char('/') + page).has_value();
    }
    // Every file of the project folder whose name marks a kept copy.
    QStringList keptCopies() const
    {
        return QDir(project.path()).entryList({QStringLiteral("*.pre-dashboard-*")}, QDir::AllEntries | QDir::Hidden);
    }

    AppProject project;
};

// Each request for a new page of the same suggested name gets the next free
// slug, becomes current and listed, and is generated, indexed and named in the reply.
TEST_F(DataPageTest, NewPagesTakeTheNextFreeSlug)
{
    const std::optional<Request> parsed = DesignRequestParser::parse(
        QStringLiteral("Create a new page with a chart of orders over the last 30 days"),
        {QStringLiteral("orders"), QStringLiteral("metrics")});
    ASSERT_TRUE(parsed.has_value());
    const struct {
        QString page;
        QStringList pages;
    } expected[] = {
        {QStringLiteral("orders_charts"), {"index", "orders_charts"}},
        {QStringLiteral("orders_charts_2"), {"index", "orders_charts", "orders_charts_2"}},
        {QStringLiteral("orders_charts_3"), {"index", "orders_charts", "orders_charts_2", "orders_charts_3"}},
    };
    for (const auto& step : expected) {
        SCOPED_TRACE(step.page.toStdString());
        EXPECT_EQ(state->buildPageFromRequest(*parsed),
                  QStringLiteral("Created “%1” — charts view of the orders table, last 30 days. It's live in the "
                                 "Preview.")
                      .arg(step.page));
        EXPECT_EQ(state->currentPage(), step.page);
        EXPECT_EQ(state->pages(), step.pages);
        EXPECT_EQ(savedRow(step.page),
                  json({{"table", "orders"}, {"viewType", "charts"}, {"options", {{"timeRange", 30}, {"chartKind", "time"}}}}));
        EXPECT_NE(SurfacePage::readSurface(project, step.page).value_or(json()).dump().find(R"("type":"Chart")"),
                  std::string::npos);
        EXPECT_TRUE(indexed(step.page));
    }
    EXPECT_EQ(keptCopies(), QStringList());
}

TEST_F(DataPageTest, RequestsThatChangeNothing)
{
    {
        SCOPED_TRACE("no open project");
        state->setActiveProject(std::nullopt);
        const QStringList before = tree(project.path());
        EXPECT_EQ(state->buildPageFromRequest(newPageRequest(QStringLiteral("orders"), QStringLiteral("table"))),
                  QStringLiteral("Create or select a project first."));
        EXPECT_EQ(tree(project.path()), before);
        EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
        activate(project);
    }
    {
        SCOPED_TRACE("the page cannot be created");
        // A slug that cannot start with a digit.
        Request request = newPageRequest(QStringLiteral("orders"), QStringLiteral("table"));
        request.slug = QStringLiteral("2024 report");
        const QStringList before = tree(project.path());
        EXPECT_EQ(state->buildPageFromRequest(request),
                  QStringLiteral("Couldn't create the page: ") + StatusText::errorDescription(ProjectError::emptyName()));
        EXPECT_EQ(tree(project.path()), before);
        EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
        EXPECT_EQ(state->pages(), QStringList{QStringLiteral("index")});
    }
}

// A request for the page on screen replaces its primary row's table, view
// type and every option; the chart mark stays, the page is regenerated.
TEST_F(DataPageTest, RequestForTheCurrentPageReplacesItsPrimaryRow)
{
    addPage(project, QStringLiteral("report"));
    ViewOptions old;
    old.rowLimit = 5;
    old.sortOrder = QStringLiteral("desc");
    old.filterColumn = QStringLiteral("visits");
    old.filterValue = QStringLiteral("3");
    old.timeRange = 7;
    state->design().setRowDesign(project, QStringLiteral("report"), QStringLiteral("metrics"), QStringLiteral("table"),
                                 old, 0);
    QMap<QString, PageDesign> designs = state->design().pageDesigns();
    designs[QStringLiteral("report")].chartMark = QStringLiteral("line");
    state->design().setPageDesigns(designs);
    state->setCurrentPage(QStringLiteral("report"));

    const std::optional<Request> parsed = DesignRequestParser::parse(
        QStringLiteral("show a dashboard of orders per region"), {QStringLiteral("orders"), QStringLiteral("metrics")});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(state->buildPageFromRequest(*parsed),
              QStringLiteral("Created “report” — dashboard view of the orders table. It's live in the Preview."));
    EXPECT_EQ(state->currentPage(), QStringLiteral("report"));
    EXPECT_EQ(state->pages(), (QStringList{QStringLiteral("index"), QStringLiteral("report")}));
    EXPECT_EQ(savedRow(QStringLiteral("report")),
              json({{"table", "orders"}, {"viewType", "dashboard"}, {"chartMark", "line"}, {"options", {{"splitBy", "Region"}}}}));
    EXPECT_EQ(state->preview().expectSlug(), std::optional<QString>(QStringLiteral("report")));
    EXPECT_TRUE(indexed(QStringLiteral("report")));
    EXPECT_EQ(keptCopies(), QStringList());
}

// The word after "per " names one text column of the table in memory, or
// the reply lists the table's text columns and the page's row stays as it was.
TEST_F(DataPageTest, SplitWordResolvesToOneTextColumn)
{
    const QString refusalOfOrders = QStringLiteral(
        "— orders has “customer_name”, “name”, “status”, “Region”. Try one of those, or ask without “per …”.");
    const struct {
        const char* word;
        const char* table;
        std::optional<QString> column;  // nothing: the split message
        QString refusal;
    } cases[] = {
        {"status", "orders", QStringLiteral("status"), {}},
        {"name", "orders", QStringLiteral("name"), {}},  // exact, although "customer_name" contains it
        {"regions", "orders", QStringLiteral("Region"), {}},
        {"REGION", "orders", QStringLiteral("Region"), {}},
        {"customer", "orders", QStringLiteral("customer_name"), {}},
        {"stat", "orders", QStringLiteral("status"), {}},
        {"names", "orders", std::nullopt, QStringLiteral("I couldn’t split by “names” ") + refusalOfOrders},
        {"colour", "orders", std::nullopt, QStringLiteral("I couldn’t split by “colour” ") + refusalOfOrders},
        {"visits", "metrics", std::nullopt,
         QStringLiteral("I couldn’t split by “visits” — metrics has no text columns. Try one of those, or ask "
                        "without “per …”.")},
        {"visits", "ghost", std::nullopt,
         QStringLiteral("I couldn’t split by “visits” — ghost has no text columns. Try one of those, or ask without "
                        "“per …”.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " of " + c.table);
        addPage(project, QStringLiteral("report"));
        state->design().setRowDesign(project, QStringLiteral("report"), QStringLiteral("metrics"),
                                     QStringLiteral("table"), std::nullopt, 0);
        state->setCurrentPage(QStringLiteral("report"));
        Request request = currentPageRequest(QString::fromLatin1(c.table), QStringLiteral("charts"));
        request.splitBy = QString::fromLatin1(c.word);
        const QString reply = state->buildPageFromRequest(request);
        if (c.column) {
            EXPECT_EQ(reply, QStringLiteral("Created “report” — charts view of the orders table. It's live in the Preview."));
            EXPECT_EQ(savedRow(QStringLiteral("report")),
                      json({{"table", "orders"}, {"viewType", "charts"}, {"options", {{"splitBy", c.column->toStdString()}}}}));
        } else {
            EXPECT_EQ(reply, c.refusal);
            EXPECT_EQ(savedRow(QStringLiteral("report")), json({{"table", "metrics"}, {"viewType", "table"}}));
            EXPECT_FALSE(indexed(QStringLiteral("report")));
        }
        ProjectManager::deletePage(QStringLiteral("report"), project);
        state->design().setPageDesigns({});
        PageDesign::savePageDesigns({}, project);
        SpotlightIndex::removeProject(project);
    }
}

// A new page asked for with a split word that names no column stays: it
// exists, is listed and current, with no row and no search item.
TEST_F(DataPageTest, RefusedSplitLeavesTheNewPageBlank)
{
    Request request = newPageRequest(QStringLiteral("orders"), QStringLiteral("charts"));
    request.splitBy = QStringLiteral("colour");
    EXPECT_TRUE(state->buildPageFromRequest(request).startsWith(QStringLiteral("I couldn’t split by “colour” — orders has ")));
    EXPECT_TRUE(QFileInfo::exists(pagePath(project, QStringLiteral("orders_charts"))));
    EXPECT_EQ(state->pages(), (QStringList{QStringLiteral("index"), QStringLiteral("orders_charts")}));
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders_charts"));
    EXPECT_EQ(savedRow(QStringLiteral("orders_charts")), json());
    EXPECT_FALSE(indexed(QStringLiteral("orders_charts")));
}

// A page that cannot be generated answers with what generation put on the
// status line, never with a success; the new page is still indexed.
TEST_F(DataPageTest, GenerationFailureIsTheReply)
{
    DatabaseSchema memory = shopSchema();
    memory.tables << table("ghost", {field("title", FT::text)}) << table("hollow", {});
    state->design().setProjectDatabase(memory);
    DatabaseSchema disk = shopSchema();
    disk.tables << table("hollow", {});
    disk.save(project);
    const struct {
        const char* table;
        QString failure;
    } cases[] = {
        {"ghost", QStringLiteral("Can’t generate “ghost_charts” from “ghost” — define at least one field first.")},
        {"hollow", QStringLiteral("Can’t generate “hollow_charts” from “hollow”.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString reply = state->buildPageFromRequest(newPageRequest(QString::fromLatin1(c.table), QStringLiteral("charts")));
        EXPECT_EQ(reply, c.failure);
        EXPECT_EQ(state->statusLine(), c.failure);
        const QString page = QString::fromLatin1(c.table) + QStringLiteral("_charts");
        EXPECT_EQ(state->currentPage(), page);
        EXPECT_TRUE(indexed(page));
    }
}

// A hand-built page (the home page as created, a page written by hand, one
// whose view was taken away) is kept beside itself before the data page
// replaces it; the copy is no page of the site.
TEST_F(DataPageTest, HandBuiltPageIsKeptBeforeItIsReplaced)
{
    addPage(project, QStringLiteral("about"));
    QFile about(pagePath(project, QStringLiteral("about")));
    ASSERT_TRUE(about.open(QIODevice::WriteOnly | QIODevice::Truncate));
    about.write("<?php require_once __DIR__ . '/includes/app.php'; page('About', function () { ?>\n"
                "<p>Hand-written: we roast on Tuesdays.</p>\n<?php });\n");
    about.close();
    ASSERT_TRUE(about.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    addPage(project, QStringLiteral("blanked"));
    state->design().setRowDesign(project, QStringLiteral("blanked"), QString(), QStringLiteral("none"), std::nullopt, 0);
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());

    for (const QString& page : {QStringLiteral("index"), QStringLiteral("about"), QStringLiteral("blanked")}) {
        SCOPED_TRACE(page.toStdString());
        state->setCurrentPage(page);
        const QString file = pagePath(project, page);
        const QByteArray before = pageBytes(project, page);
        const QFileDevice::Permissions mode = QFile::permissions(file);
        const QStringList pagesBefore = state->pages();

        const QString reply = state->buildPageFromRequest(currentPageRequest(QStringLiteral("orders"), QStringLiteral("table")));

        const QStringList copies = keptCopies().filter(QFileInfo(file).fileName() + QStringLiteral(".pre-dashboard-"));
        ASSERT_EQ(copies.size(), 1) << keptCopies().join(QLatin1Char(' ')).toStdString();
        const QString copy = copies.first();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\.pre-dashboard-\\d{8}-\\d{6}$")
                                           .arg(QRegularExpression::escape(QFileInfo(file).fileName())))
                        .match(copy)
                        .hasMatch())
            << copy.toStdString();
        EXPECT_EQ(reply, QStringLiteral("Created “%1” — table view of the orders table. It's live in the Preview. The "
                                        "previous page was kept as “%2”.")
                             .arg(page, copy));
        EXPECT_EQ(TestSupport::readFile(project.path() + QLatin1Char('/') + copy), before);
        EXPECT_EQ(QFile::permissions(project.path() + QLatin1Char('/') + copy), mode);
        EXPECT_NE(pageBytes(project, page), before);
        EXPECT_EQ(state->pages(), pagesBefore);
        EXPECT_EQ(ProjectManager::pages(project), pagesBefore);
        EXPECT_EQ(TestSupport::httpGet(server.port(), QLatin1Char('/') + copy).status, 404);
        EXPECT_EQ(TestSupport::httpGet(server.port(), QLatin1Char('/') + copy.chopped(4)).status, 404);
    }
    SpotlightIndex::removeProject(project);
}

// Copies made within one second take the next free number and never
// replace a file that holds that name.
TEST_F(DataPageTest, KeptCopiesNeverReplaceAFile)
{
    const QString file = pagePath(project, QStringLiteral("index"));
    // Every name the next minute could give, and its "-2", already taken.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList taken;
    for (int second = 0; second < 60; ++second) {
        const QString first = file + QStringLiteral(".pre-dashboard-")
            + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (const QString& name : {first, first + QStringLiteral("-2")}) {
            QFile occupied(name);
            ASSERT_TRUE(occupied.open(QIODevice::WriteOnly));
            occupied.write("taken");
            taken << name;
        }
    }
    const QByteArray before = pageBytes(project, QStringLiteral("index"));

    const QString reply = state->buildPageFromRequest(currentPageRequest(QStringLiteral("orders"), QStringLiteral("table")));

    for (const QString& name : std::as_const(taken))
        EXPECT_EQ(TestSupport::readFile(name), QByteArray("taken")) << name.toStdString();
    const QStringList made = keptCopies().filter(QRegularExpression(QStringLiteral("-3$")));
    ASSERT_EQ(made.size(), 1) << keptCopies().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(TestSupport::readFile(project.path() + QLatin1Char('/') + made.first()), before);
    EXPECT_TRUE(reply.endsWith(QStringLiteral(" The previous page was kept as “%1”.").arg(made.first())))
        << reply.toStdString();
    EXPECT_EQ(keptCopies().size(), taken.size() + 1);
}

// Where nothing is lost no copy stays: a page already showing a view, a
// page that could not be generated, and a copy that could not be made.
TEST_F(DataPageTest, NoCopyWhereNothingIsReplaced)
{
    {
        SCOPED_TRACE("the page already shows a view");
        addPage(project, QStringLiteral("report"));
        state->design().setRowDesign(project, QStringLiteral("report"), QStringLiteral("metrics"),
                                     QStringLiteral("charts"), std::nullopt, 0);
        state->setCurrentPage(QStringLiteral("report"));
        EXPECT_EQ(state->buildPageFromRequest(currentPageRequest(QStringLiteral("orders"), QStringLiteral("table"))),
                  QStringLiteral("Created “report” — table view of the orders table. It's live in the Preview."));
        EXPECT_EQ(keptCopies(), QStringList());
    }
    {
        SCOPED_TRACE("the page cannot be generated");
        DatabaseSchema memory = shopSchema();
        memory.tables << table("ghost", {field("title", FT::text)});
        state->design().setProjectDatabase(memory);
        state->setCurrentPage(QStringLiteral("index"));
        const QByteArray before = pageBytes(project, QStringLiteral("index"));
        EXPECT_EQ(state->buildPageFromRequest(currentPageRequest(QStringLiteral("ghost"), QStringLiteral("table"))),
                  QStringLiteral("Can’t generate “index” from “ghost” — define at least one field first."));
        EXPECT_EQ(keptCopies(), QStringList());
        EXPECT_EQ(pageBytes(project, QStringLiteral("index")), before);
    }
    {
        SCOPED_TRACE("the copy cannot be made");
        // A folder where the page file belongs cannot be read as a page.
        ASSERT_TRUE(QDir(project.path()).mkdir(QStringLiteral("odd.php")));
        state->setPages(ProjectManager::pages(project));
        state->setCurrentPage(QStringLiteral("odd"));
        EXPECT_EQ(state->buildPageFromRequest(currentPageRequest(QStringLiteral("orders"), QStringLiteral("table"))),
                  QStringLiteral("Couldn’t keep a copy of “odd”: The file “odd.php” could not be read."));
        EXPECT_EQ(keptCopies(), QStringList());
        EXPECT_FALSE(state->design().pageDesigns().contains(QStringLiteral("odd")));
        EXPECT_EQ(savedRow(QStringLiteral("odd")), json());
        EXPECT_TRUE(QFileInfo(pagePath(project, QStringLiteral("odd"))).isDir());
    }
    SpotlightIndex::removeProject(project);
}

// A page asked for in the chat from a table imported from MySQL, served the
// way the preview serves it: its chart counts the server's rows.
class DataPageLiveTest : public MySQLStateTest {};

TEST_F(DataPageLiveTest, PageOfAnImportedTableChartsTheServersRows)
{
    const AppProject project = openShopWithChartOfImportedOrders();
    ASSERT_FALSE(HasFailure());

    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/orders_charts"));
    ASSERT_EQ(response.status, 200);
    // The rows of the fixture: open 10; paid 20 and 5.
    const qsizetype at = response.body.indexOf(R"(data-corva-type="Chart")");
    ASSERT_GE(at, 0) << response.body.toStdString();
    const QByteArray chart = response.body.mid(at);
    EXPECT_TRUE(chart.contains("<title>open: 10</title>")) << chart.toStdString();
    EXPECT_TRUE(chart.contains("<title>paid: 25</title>")) << chart.toStdString();
}

// A dashboard of a large table whose first text column is unique: its chart
// shows the largest groups, not one bar per row, and the page the preview
// gets stays small.
TEST_F(DataPageTest, DashboardOfAHundredThousandUniqueNamesStaysSmall)
{
    DatabaseSchema schema = shopSchema();
    schema.tables.append(table("members", {field("name", FT::text), field("score", FT::number)}));
    schema.save(project);
    state->design().setProjectDatabase(schema);
    // The schema's tables are in the project's database already.
    const auto filled = TestSupport::run(TestSupport::phpPath(), {}, R"(<?php
require 'includes/app.php';
$p = db();
$p->beginTransaction();
$i = $p->prepare('INSERT INTO members (name, score) VALUES (?, ?)');
for ($k = 1; $k <= 100000; $k++) $i->execute(['person ' . $k, $k % 1000]);
$p->commit();)", project.path());
    ASSERT_EQ(filled.exitCode, 0) << filled.out.constData() << filled.err.constData();

    EXPECT_EQ(state->buildPageFromRequest(newPageRequest(QStringLiteral("members"), QStringLiteral("dashboard"))),
              QStringLiteral("Created “members_dashboard” — dashboard view of the members table. It's live in the Preview."));
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/members_dashboard"));
    ASSERT_EQ(response.status, 200);
    EXPECT_LT(response.body.size(), 200 * 1024);
    EXPECT_TRUE(response.body.contains("Score by Name \u00B7 top 10")) << response.body.left(4000).toStdString();
    EXPECT_TRUE(response.body.contains("First 200 of 100000 records"));
}
