/*
 * Tests, against a PHP built-in server, that generated site pages fill their data blocks from a
 * database: grids and tables, key figure cards, charts, and the record detail fragment. Each
 * PageData test first calls start to seed a site and launch the server, then writes a page of PHP
 * read declarations plus a JSON component tree, fetches it with get and checks the nodes found by
 * id. The parameterised tests run once per driver, sqlite and mysql. Standalone tests cover a
 * database that cannot be reached, the cutting of charts with many groups, and the text that the
 * page helper snippets emit.
 */
#include "surface/PageDataFixture.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;
using TestSupport::httpGet;

namespace {

// Fixture whose parameter is the driver name; every TEST_P must call START before using data or
// server, since both stay null until start runs.
class PageData : public ::testing::TestWithParam<std::string> {
protected:
    // Seeds the site through prepare, with bigRows passed on as the size of the big table, and
    // only then starts the server on that site's root with router.php as router. It returns false
    // when either step fails, and START turns that into a skip.
    bool start(int bigRows = 0)
    {
        data = std::make_unique<PageDataSite>(GetParam());
        if (!data->prepare(bigRows))
            return false;
        server = std::make_unique<TestSupport::PhpServer>(data->site().root(), QStringLiteral("router.php"));
        return server->isRunning();
    }
    // Uses EXPECT rather than ASSERT, so a bad status or an unparsable body marks the test failed
    // but still hands back the (possibly null) root. The raw body is printed to help diagnose the
    // failure.
    json get(const QString& path)
    {
        const auto response = httpGet(server->port(), path);
        EXPECT_EQ(response.status, 200) << response.body.constData();
        const json root = PageDataSite::rootOf(response.body);
        EXPECT_FALSE(root.is_null()) << response.body.constData();
        return root;
    }
    // Reads one cell key from every row, in row order. A null node, or one without "rows", gives
    // an empty vector. A cell lacking the key gives "<missing>" instead of throwing, so a dropped
    // column shows up as a plain mismatch.
    static std::vector<std::string> column(const json* grid, const std::string& key)
    {
        std::vector<std::string> out;
        if (grid && grid->contains("rows"))
            for (const auto& row : (*grid)["rows"])
                out.push_back(row["cells"].value(key, std::string("<missing>")));
        return out;
    }

    // Declared before server, so it is destroyed after it: the server never outlives the site
    // directory it serves.
    std::unique_ptr<PageDataSite> data;
    std::unique_ptr<TestSupport::PhpServer> server;
};

// The braceless if takes GTEST_SKIP as its body, and GTEST_SKIP returns from the test, so any
// failed start skips the test instead of failing it.
#define START(...)                                                                                                 \
    if (!start(__VA_ARGS__))                                                                                       \
    GTEST_SKIP() << "*** MariaDB is not running: start the tests through scripts/test ***"

// The single placeholder row {"id":"x"} stands for designed content. Each test then sees whether
// the page replaced it with database rows, or with an empty array on error.
const json grid(const char* id, json columns = json::array())
{
    return {{"type", "DataGrid"}, {"id", id}, {"columns", columns}, {"rows", json::array({{{"id", "x"}}})}};
}

// The big table gets 1200 rows, more than the 200-row default cut, so no-limit can report a
// rowsTotal.
TEST_P(PageData, ListsSearchOrderLimitsAndDates)
{
    START(1200);
    const json cols = json::array({{{"key", "customer"}}, {{"key", "total"}}, {{"key", "placed"}}, {{"key", "gone"}}});
    data->writePage(QStringLiteral("lists"), R"(
$corvaReads = [['into' => 'main', 'table' => '{orders}', 'order' => 'total:asc', 'dateColumns' => ['placed'], 'dateFormat' => 'd/m/Y'],
  ['into' => 'fallback', 'table' => '{orders}', 'limit' => 2],
  ['into' => 'missing-order', 'table' => '{orders}', 'order' => 'nope:asc'],
  ['into' => 'paid', 'table' => '{orders}', 'filterColumn' => 'status', 'filterValue' => 'paid', 'order' => 'customer:DESC'],
  ['into' => 'no-limit', 'table' => '{big}', 'limit' => 0],
  ['into' => 'huge-limit', 'table' => '{big}', 'limit' => 9000],
  ['into' => 'nested', 'table' => '{orders}', 'limit' => 1],
  ['into' => 'no-table', 'table' => 'nowhere']];
$corvaSearches = ['main' => ['table' => '{orders}', 'columns' => ['customer', 'email', 'nope']]];)",
                    {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
                        grid("main", cols), {{"type", "Table"}, {"id", "fallback"}, {"columns", json::array({{{"key", "nope"}}})}},
                        grid("missing-order", json::array({{{"key", "customer"}}})),
                        grid("paid", json::array({{{"key", "customer"}}})), grid("no-limit"), grid("huge-limit"),
                        grid("no-table", json::array({{{"key", "customer"}}})),
                        {{"type", "Tabs"}, {"id", "tabs"}, {"items", json::array({{{"content", json::array({grid("nested")})}}})}}})}});

    json root = get(QStringLiteral("/lists"));
    const json* main = PageDataSite::node(root, "main");
    ASSERT_NE(main, nullptr);
    // total ascending puts Eve first; with no order, as in fallback, rows come newest id first
    // (Frank is id 6, Eve is id 5).
    EXPECT_EQ(column(main, "customer"), (std::vector<std::string>{"Eve", "Carol", "Dave", "Alice", "Frank", "Bob"}));
    // Stored dates come out in d/m/Y. "not a date" passes through unchanged, and the empty value
    // stays empty.
    EXPECT_EQ(column(main, "placed"),
              (std::vector<std::string>{"10/02/2021", "04/01/2021", "not a date", "02/01/2021", "", "04/01/2021"}));
    EXPECT_EQ((*main)["rows"][0]["cells"].size(), 3u) << "columns that the table lacks are dropped";
    EXPECT_EQ((*main)["rows"][0]["id"], "5");

    const json* fallback = PageDataSite::node(root, "fallback");
    ASSERT_NE(fallback, nullptr);
    ASSERT_EQ((*fallback)["rows"].size(), 2u);
    // The Table asks only for the unknown column "nope", yet its row still carries id, customer
    // and email. The row id is a string.
    EXPECT_EQ((*fallback)["rows"][0], json({{"id", "6"}, {"cells", {{"id", "6"}, {"customer", "Frank"}, {"email", "frank@shop.test"}}}}));
    // An order on a missing column falls back to the same newest-first order as fallback.
    EXPECT_EQ(column(PageDataSite::node(root, "missing-order"), "customer"),
              (std::vector<std::string>{"Frank", "Eve", "Dave", "Carol", "Bob", "Alice"}));
    EXPECT_EQ(column(PageDataSite::node(root, "paid"), "customer"), (std::vector<std::string>{"Frank", "Carol", "Alice"}));
    // limit 0 still yields 200 rows, and 9000 is held to 500.
    EXPECT_EQ((*PageDataSite::node(root, "no-limit"))["rows"].size(), 200u);
    EXPECT_EQ((*PageDataSite::node(root, "huge-limit"))["rows"].size(), 500u);
    // A grid inside a Tabs item is found and filled like a top-level one.
    EXPECT_EQ(column(PageDataSite::node(root, "nested"), "customer"), (std::vector<std::string>{"Frank"}));
    EXPECT_EQ((*PageDataSite::node(root, "no-table"))["rows"], json::array()) << "a table that does not exist is an error";
    EXPECT_EQ((*PageDataSite::node(root, "no-table"))["state"], "error");
    // rowsTotal appears only when the list was cut. main, with 6 rows under the cap, has none.
    EXPECT_EQ((*PageDataSite::node(root, "no-limit"))["rowsTotal"], 1200) << "a list cut at its limit counts its rows";
    EXPECT_FALSE(PageDataSite::node(root, "main")->contains("rowsTotal"));

    // The search runs over both declared columns with OR; lists without a search ignore it.
    root = get(QStringLiteral("/lists?q=%20shop%20"));
    EXPECT_EQ(column(PageDataSite::node(root, "main"), "customer"), (std::vector<std::string>{"Carol", "Frank"}));
    root = get(QStringLiteral("/lists?q=bo"));
    EXPECT_EQ(column(PageDataSite::node(root, "main"), "customer"), (std::vector<std::string>{"Bob"}));
    // fallback has no search entry, so q leaves its two rows untouched.
    EXPECT_EQ((*PageDataSite::node(root, "fallback"))["rows"].size(), 2u);
    // The decoded query is ' OR 1=1 --. It matches nothing, which shows the text never reaches the
    // SQL as code.
    root = get(QStringLiteral("/lists?q=%27%20OR%201%3D1%20--"));
    EXPECT_TRUE((*PageDataSite::node(root, "main"))["rows"].empty()) << "search text is a bound parameter";
}

TEST_P(PageData, KeyFigures)
{
    START();
    data->writePage(QStringLiteral("kpis"), R"(
$corvaValues = [['into' => 'count', 'table' => '{orders}', 'aggregate' => 'count'],
  ['into' => 'paid', 'table' => '{orders}', 'aggregate' => 'count', 'filterColumn' => 'status', 'filterValue' => 'paid'],
  ['into' => 'sum', 'table' => '{orders}', 'aggregate' => 'sum', 'column' => 'amount'],
  ['into' => 'avg', 'table' => '{orders}', 'aggregate' => 'avg', 'column' => 'total'],
  ['into' => 'avg-money', 'table' => '{orders}', 'aggregate' => 'avg', 'column' => 'amount'],
  ['into' => 'min', 'table' => '{orders}', 'aggregate' => 'min', 'column' => 'customer'],
  ['into' => 'max', 'table' => '{orders}', 'aggregate' => 'max', 'column' => 'total'],
  ['into' => 'nulls', 'table' => '{empty}', 'aggregate' => 'avg', 'column' => 'score'],
  ['into' => 'broken', 'table' => '{orders}', 'aggregate' => 'sum', 'column' => 'nope'],
  ['into' => 'not-a-card', 'table' => '{orders}', 'aggregate' => 'count']];)",
                    {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
                        {{"type", "Card"}, {"id", "count"}}, {{"type", "Card"}, {"id", "paid"}},
                        {{"type", "Card"}, {"id", "sum"}}, {{"type", "Card"}, {"id", "avg"}},
                        {{"type", "Card"}, {"id", "avg-money"}}, {{"type", "Card"}, {"id", "min"}},
                        {{"type", "Card"}, {"id", "max"}}, {{"type", "Card"}, {"id", "nulls"}},
                        {{"type", "Card"}, {"id", "broken"}, {"value", "designed"}},
                        {{"type", "Text"}, {"id", "not-a-card"}}})}});
    const json root = get(QStringLiteral("/kpis"));
    // Figures are strings with at most two decimals (avg of total gives 9.13). min and max work on
    // text too. An avg over the empty table yields "0". An unknown column yields "", which
    // overwrites the designed value.
    const std::pair<const char*, const char*> expected[] = {
        {"count", "6"}, {"paid", "3"}, {"sum", "50"}, {"avg", "9.13"}, {"avg-money", "10"},
        {"min", "Alice"}, {"max", "20"}, {"nulls", "0"}, {"broken", ""},
    };
    // SCOPED_TRACE tags each failure with its card id. The ASSERT_NE inside the loop ends the
    // whole test on the first missing card.
    for (const auto& [id, value] : expected) {
        SCOPED_TRACE(id);
        const json* card = PageDataSite::node(root, id);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->value("value", std::string("<none>")), value);
    }
    // Only Card nodes receive a value; the Text bound to the same read stays untouched.
    EXPECT_FALSE(PageDataSite::node(root, "not-a-card")->contains("value"));
}

TEST_P(PageData, Charts)
{
    START(5000);
    data->writePage(QStringLiteral("charts"), R"(
$corvaCharts = [['into' => 'weeks', 'table' => '{orders}', 'labelColumn' => 'placed', 'valueColumn' => '', 'aggregate' => 'count', 'bucket' => 'week', 'top' => 0, 'split' => ''],
  ['into' => 'top', 'table' => '{big}', 'labelColumn' => 'cat', 'valueColumn' => 'value', 'aggregate' => 'sum', 'bucket' => '', 'top' => 3, 'split' => ''],
  ['into' => 'avg', 'table' => '{orders}', 'labelColumn' => 'status', 'valueColumn' => 'amount', 'aggregate' => 'avg', 'bucket' => '', 'top' => 0, 'split' => ''],
  ['into' => 'days', 'table' => '{big}', 'labelColumn' => 'day', 'valueColumn' => 'value', 'aggregate' => 'sum', 'bucket' => 'date', 'top' => 0, 'split' => ''],
  ['into' => 'months', 'table' => '{big}', 'labelColumn' => 'day', 'valueColumn' => '', 'aggregate' => 'count', 'bucket' => 'month', 'top' => 0, 'split' => ''],
  ['into' => 'split', 'table' => '{big}', 'labelColumn' => 'day', 'valueColumn' => 'value', 'aggregate' => 'sum', 'bucket' => 'month', 'top' => 0, 'split' => 'cat'],
  ['into' => 'broken', 'table' => '{orders}', 'labelColumn' => 'nope', 'valueColumn' => '', 'aggregate' => 'count', 'bucket' => '', 'top' => 0, 'split' => '']];)",
                    {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
                        {{"type", "Chart"}, {"id", "weeks"}}, {{"type", "Chart"}, {"id", "top"}},
                        {{"type", "Chart"}, {"id", "avg"}}, {{"type", "Chart"}, {"id", "days"}},
                        {{"type", "Chart"}, {"id", "months"}}, {{"type", "Chart"}, {"id", "split"}},
                        {{"type", "Chart"}, {"id", "broken"}, {"labels", {"a"}}, {"values", {"1"}}}})}});
    const json root = get(QStringLiteral("/charts"));

    const json* weeks = PageDataSite::node(root, "weeks");
    EXPECT_EQ((*weeks)["labels"], json({"2020-W53", "2021-W01", "2021-W06", "not a date"}));
    EXPECT_EQ((*weeks)["values"], json({"1", "2", "1", "1"}));
    const json* avg = PageDataSite::node(root, "avg");
    EXPECT_EQ((*avg)["labels"], json({"open", "paid"})) << "empty labels are skipped";
    EXPECT_EQ((*avg)["values"], json({"13.88", "7.42"})) << "missing values count as 0";
    // An unknown label column clears the designed labels rather than keeping ["a"].
    EXPECT_EQ((*PageDataSite::node(root, "broken"))["labels"], json::array());

    // Totals over every row, checked against the database itself.
    const auto direct = data->site().php(data->tables(R"(
$out = [];
foreach (['top' => 'SELECT cat AS l, SUM(value) AS s FROM {big} GROUP BY cat ORDER BY s DESC',
          'days' => 'SELECT SUBSTR(day, 1, 10) AS l, SUM(value) AS s FROM {big} GROUP BY SUBSTR(day, 1, 10) ORDER BY l',
          'months' => 'SELECT SUBSTR(day, 1, 7) AS l, COUNT(*) AS s FROM {big} GROUP BY SUBSTR(day, 1, 7) ORDER BY l'] as $k => $sql) {
    foreach (db()->query($sql)->fetchAll(PDO::FETCH_ASSOC) as $r) {
        if ((string) $r['l'] === '') continue;
        $s = round((float) $r['s'], 2);
        $out[$k]['labels'][] = (string) $r['l'];
        $out[$k]['values'][] = (string) ($s == (int) $s ? (int) $s : $s);
    }
}
$out['top']['labels'] = array_slice($out['top']['labels'], 0, 3);
$out['top']['values'] = array_slice($out['top']['values'], 0, 3);
echo json_encode($out);)"));
    // The PHP run must succeed before its output can be parsed; its stderr is printed otherwise.
    ASSERT_EQ(direct.exitCode, 0) << direct.err.constData();
    const json expected = json::parse(direct.out.toStdString());
    for (const char* id : {"top", "days", "months"}) {
        SCOPED_TRACE(id);
        const json* chart = PageDataSite::node(root, id);
        EXPECT_EQ((*chart)["labels"], expected[id]["labels"]);
        EXPECT_EQ((*chart)["values"], expected[id]["values"]);
    }
    // Adds up the month counts as integers; together they must cover all 5000 seeded rows.
    int counted = 0;
    for (const auto& value : (*PageDataSite::node(root, "months"))["values"])
        counted += std::stoi(value.get<std::string>());
    EXPECT_EQ(counted, 5000) << "every row is counted, not the first thousand";

    const json* split = PageDataSite::node(root, "split");
    EXPECT_EQ((*split)["labels"], json({"2021-01", "2021-02"}));
    // Series are capped at eight. Each series totals the y of its points.
    ASSERT_EQ((*split)["series"].size(), 8u) << "eleven values and the empty one are cut to eight";
    std::vector<double> totals;
    for (const auto& series : (*split)["series"]) {
        double total = 0;
        for (const auto& point : series["points"])
            total += point["y"].get<double>();
        totals.push_back(total);
    }
    // Ascending over the reversed range means non-increasing in forward order.
    EXPECT_TRUE(std::is_sorted(totals.rbegin(), totals.rend())) << "largest totals first";
}

TEST_P(PageData, SplitSeriesNamesAndEmptyValues)
{
    START();
    data->writePage(QStringLiteral("split"), R"(
$corvaCharts = [['into' => 'split', 'table' => '{orders}', 'labelColumn' => 'placed', 'valueColumn' => 'total', 'aggregate' => 'sum', 'bucket' => 'month', 'top' => 0, 'split' => 'status']];)",
                    {{"type", "Chart"}, {"id", "split"}});
    const json root = get(QStringLiteral("/split"));
    // The month bucket takes the first seven characters of the label, so "not a date" becomes "not
    // a d".
    EXPECT_EQ(root["labels"], json({"2021-01", "2021-02", "not a d"}));
    // One series per status, with points only in buckets where that status has rows. The empty
    // status is named "—", and its missing total becomes y 0. The series hold numbers, not
    // strings.
    EXPECT_EQ(root["series"], json::array({
        {{"label", "open"}, {"points", {{{"x", "2021-01"}, {"y", 20}}, {{"x", "not a d"}, {"y", 7.25}}}}},
        {{"label", "paid"}, {"points", {{{"x", "2021-01"}, {"y", 15.5}}}}},
        {{"label", "—"}, {"points", {{{"x", "2021-02"}, {"y", 0}}}}},
    }));
    // A split chart carries series instead of a flat values list.
    EXPECT_FALSE(root.contains("values"));
}

TEST_P(PageData, RecordDetail)
{
    START();
    data->writePage(QStringLiteral("detail"), R"($corvaReads = [['into' => 'grid', 'table' => '{orders}']];)",
                    grid("grid", json::array({{{"key", "customer"}}, {{"key", "email"}}, {{"key", "amount"}}})));
    // Asks for record 3 of grid "grid" and expects an HTML fragment, not the JSON page.
    auto response = httpGet(server->port(), QStringLiteral("/detail?corva_detail=grid&id=3"));
    EXPECT_TRUE(response.headers.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(response.body.startsWith("<style>")) << response.body.constData();
    // The label comes from the column key with its first letter raised: customer becomes Customer.
    // A null amount renders as an empty dd.
    EXPECT_TRUE(response.body.contains("<div class=\"corva-detail-row\"><dt>Customer</dt><dd>Carol</dd></div>"));
    EXPECT_TRUE(response.body.contains("<dt>Email</dt><dd>carol@shop.test</dd>"));
    EXPECT_TRUE(response.body.contains("<dt>Amount</dt><dd></dd>"));
    EXPECT_FALSE(response.body.contains("<dt>Total</dt>")) << "only the columns the grid shows";
    EXPECT_FALSE(response.body.contains("<html")) << "the page itself is not rendered";

    // Four malformed requests all get the same not-found fragment: an unknown id, an unknown grid,
    // a missing id, and an id sent as an array.
    for (const char* path : {"/detail?corva_detail=grid&id=99", "/detail?corva_detail=other&id=1",
                             "/detail?corva_detail=grid", "/detail?corva_detail=grid&id[]=1"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(httpGet(server->port(), QString::fromUtf8(path)).body, QByteArray("<p>Record not found.</p>"));
    }
}

// The name generator uses the driver string, so test names end in /sqlite or /mysql.
INSTANTIATE_TEST_SUITE_P(Drivers, PageData, ::testing::Values("sqlite", "mysql"),
                         [](const auto& info) { return info.param; });

// A site whose MySQL server cannot be reached still renders its page, with
// the data blocks empty.
TEST(PageDataUnreachable, DatabaseDownStillRendersThePage)
{
    // prepare is never called here, so the page names its tables without braces.
    PageDataSite data("sqlite");
    // Replaces config.php with connection settings whose port comes from freePort, so the
    // connection attempt fails.
    data.site().write(QStringLiteral("config.php"), "<?php return ['host' => '127.0.0.1', 'port' => "
                                                        + QByteArray::number(TestSupport::freePort())
                                                        + ", 'database' => 'x', 'user' => 'x', 'password' => 'x'];");
    data.writePage(QStringLiteral("index"), R"(
$corvaReads = [['into' => 'grid', 'table' => 'orders']];
$corvaValues = [['into' => 'card', 'table' => 'orders', 'aggregate' => 'count']];
$corvaCharts = [['into' => 'chart', 'table' => 'orders', 'labelColumn' => 'status', 'valueColumn' => '', 'aggregate' => 'count', 'bucket' => '', 'top' => 0, 'split' => '']];)",
                   {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
                       grid("grid"), {{"type", "Table"}, {"id", "other"}}, {{"type", "Card"}, {"id", "card"}, {"value", "7"}},
                       {{"type", "Chart"}, {"id", "chart"}}})}});
    TestSupport::PhpServer server(data.site().root(), QStringLiteral("router.php"));
    const auto response = httpGet(server.port(), QStringLiteral("/"));
    EXPECT_EQ(response.status, 200);
    const json root = PageDataSite::rootOf(response.body);
    ASSERT_FALSE(root.is_null()) << response.body.constData();
    // Every designed field of the grid gives way: the placeholder row is removed, and state and
    // emptyText report the error.
    EXPECT_EQ(*PageDataSite::node(root, "grid"), json({{"type", "DataGrid"}, {"id", "grid"}, {"columns", json::array()},
                                                      {"rows", json::array()}, {"state", "error"},
                                                      {"emptyText", "This data could not be loaded."}}));
    EXPECT_EQ((*PageDataSite::node(root, "card"))["value"], "");
    EXPECT_EQ((*PageDataSite::node(root, "chart"))["labels"], json::array());
    // A failed connection gives a different message from a record that is merely absent.
    EXPECT_EQ(httpGet(server.port(), QStringLiteral("/?corva_detail=grid&id=1")).body,
              QByteArray("<p>Could not load the record.</p>"));
}

// A chart over a column of many distinct values draws a bounded number of
// groups, as a list shows its first 200 rows: a category chart the largest
// groups and "Other" for the rest, a time chart its latest buckets.
TEST(PageDataCharts, ManyGroupsAreCut)
{
    // No server runs while seeding: the table is filled by a PHP run against the site's database
    // inside one transaction.
    PageDataSite data("sqlite");
    // 1000 names, the k-th worth k, one per day; every tenth name also on a
    // second row worth a half.
    const auto filled = data.site().php(R"(
$p = db();
$p->exec('CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, worth REAL, joined TEXT)');
$p->beginTransaction();
$i = $p->prepare('INSERT INTO people (name, worth, joined) VALUES (?, ?, ?)');
for ($k = 1; $k <= 1000; $k++) {
    $i->execute(['n' . $k, $k, date('Y-m-d', 1577836800 + $k * 86400)]);
    if ($k % 10 === 0) $i->execute(['n' . $k, 0.5, date('Y-m-d', 1577836800 + $k * 86400)]);
}
$p->commit();)");
    ASSERT_EQ(filled.exitCode, 0) << filled.err.constData();
    data.writePage(QStringLiteral("index"), R"(
$corvaCharts = [['into' => 'sum', 'table' => 'people', 'labelColumn' => 'name', 'valueColumn' => 'worth', 'aggregate' => 'sum', 'bucket' => '', 'top' => 0, 'split' => ''],
  ['into' => 'count', 'table' => 'people', 'labelColumn' => 'name', 'valueColumn' => '', 'aggregate' => 'count', 'bucket' => '', 'top' => 0, 'split' => ''],
  ['into' => 'avg', 'table' => 'people', 'labelColumn' => 'name', 'valueColumn' => 'worth', 'aggregate' => 'avg', 'bucket' => '', 'top' => 0, 'split' => ''],
  ['into' => 'top', 'table' => 'people', 'labelColumn' => 'name', 'valueColumn' => 'worth', 'aggregate' => 'sum', 'bucket' => '', 'top' => 3, 'split' => ''],
  ['into' => 'days', 'table' => 'people', 'labelColumn' => 'joined', 'valueColumn' => 'worth', 'aggregate' => 'sum', 'bucket' => 'date', 'top' => 0, 'split' => ''],
  ['into' => 'months', 'table' => 'people', 'labelColumn' => 'joined', 'valueColumn' => '', 'aggregate' => 'count', 'bucket' => 'month', 'top' => 0, 'split' => ''],
  ['into' => 'split', 'table' => 'people', 'labelColumn' => 'joined', 'valueColumn' => 'worth', 'aggregate' => 'sum', 'bucket' => 'date', 'top' => 0, 'split' => 'name']];)",
                   {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
                       {{"type", "Chart"}, {"id", "sum"}}, {{"type", "Chart"}, {"id", "count"}},
                       {{"type", "Chart"}, {"id", "avg"}}, {{"type", "Chart"}, {"id", "top"}},
                       {{"type", "Chart"}, {"id", "days"}}, {{"type", "Chart"}, {"id", "months"}},
                       {{"type", "Chart"}, {"id", "split"}}})}});
    TestSupport::PhpServer server(data.site().root(), QStringLiteral("router.php"));
    const auto response = httpGet(server.port(), QStringLiteral("/"));
    ASSERT_EQ(response.status, 200) << response.body.constData();
    const json root = PageDataSite::rootOf(response.body);
    ASSERT_FALSE(root.is_null()) << response.body.constData();

    // The kept groups in label order, then "Other": the largest, and among
    // equal ones those first in label order.
    const auto kept = [](const std::function<double(int)>& size, const std::function<std::string(int)>& number) {
        std::vector<int> names(1000);
        std::iota(names.begin(), names.end(), 1);
        const auto label = [](int k) { return "n" + std::to_string(k); };
        std::sort(names.begin(), names.end(), [&](int a, int b) { return label(a) < label(b); });
        std::stable_sort(names.begin(), names.end(), [&](int a, int b) { return size(a) > size(b); });
        names.resize(200);
        std::sort(names.begin(), names.end(), [&](int a, int b) { return label(a) < label(b); });
        json labels = json::array(), values = json::array();
        for (const int k : names) {
            labels.push_back(label(k));
            values.push_back(number(k));
        }
        return std::pair{labels, values};
    };
    const auto tenth = [](int k) { return k % 10 == 0; };
    // A tenth name's two rows add up to k plus 0.5; n1000, for example, is worth 1000.5.
    const auto worth = [&](int k) { return k + (tenth(k) ? 0.5 : 0.0); };
    // As the page writes a number: at most two decimals, no trailing zeros.
    const auto text = [](double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
        std::string out = buffer;
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.')
            out.pop_back();
        return out;
    };
    // Row count per name, the size that the count chart ranks by.
    const auto rows = [&](int k) { return tenth(k) ? 2.0 : 1.0; };
    struct Case {
        const char* id;
        std::pair<json, json> kept;  // in label order
        const char* other;
    };
    // The rest: n1…n800, 880 rows worth 320,400 and 80 halves.
    const Case cases[] = {
        {"sum", kept(worth, [&](int k) { return text(worth(k)); }), "320440"},
        {"count", kept(rows, [&](int k) { return text(rows(k)); }), "800"},
        {"avg", kept(worth, [&](int k) { return text(worth(k) / rows(k)); }), "364.14"},
    };
    // Other always comes last, after the kept groups in label order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const json* chart = PageDataSite::node(root, c.id);
        ASSERT_NE(chart, nullptr);
        json labels = c.kept.first, values = c.kept.second;
        labels.push_back("Other");
        values.push_back(c.other);
        EXPECT_EQ((*chart)["labels"], labels);
        EXPECT_EQ((*chart)["values"], values);
    }
    // A chart with its own top keeps the largest, largest first, and no "Other".
    EXPECT_EQ((*PageDataSite::node(root, "top"))["labels"], json({"n1000", "n999", "n998"}));
    EXPECT_EQ((*PageDataSite::node(root, "top"))["values"], json({"1000.5", "999", "998"}));

    // Time charts keep their latest buckets; there is no "Other" on a time axis.
    std::vector<std::string> latestDays;
    // Asks PHP's date for the expected days, so the labels match the seeding script's own
    // formatting.
    const auto latest = data.site().php(
        "foreach (range(801, 1000) as $k) echo date('Y-m-d', 1577836800 + $k * 86400), \"\\n\";");
    for (const QByteArray& line : latest.out.trimmed().split('\n'))
        latestDays.push_back(line.toStdString());
    ASSERT_EQ(latestDays.size(), 200u);
    const json* days = PageDataSite::node(root, "days");
    EXPECT_EQ((*days)["labels"], json(latestDays));
    // The earliest kept day holds n801's single row, and the latest holds both of n1000's rows.
    EXPECT_EQ((*days)["values"].front(), "801");
    EXPECT_EQ((*days)["values"].back(), "1000.5");
    EXPECT_EQ((*PageDataSite::node(root, "months"))["labels"].size(), 33u) << "fewer than the cap: all of them";
    const json* split = PageDataSite::node(root, "split");
    // The split chart shows the same 200 latest days. n1000 has the largest total among its eight
    // series and a single point on the last day.
    EXPECT_EQ((*split)["labels"], json(latestDays));
    ASSERT_EQ((*split)["series"].size(), 8u);
    EXPECT_EQ((*split)["series"][0]["label"], "n1000");
    EXPECT_EQ((*split)["series"][0]["points"], json::array({{{"x", latestDays.back()}, {"y", 1000.5}}}));
}

TEST(PageDataHelpers, NeverHoldTheReadersSearchStrings)
{
    // Concatenates every helper snippet, plus a detail script built for one id "a".
    const QString all = SurfacePageHelpers::sqlHelpers() + SurfacePageHelpers::readHelpers()
        + SurfacePageHelpers::kpiHelpers() + SurfacePageHelpers::chartHelpers() + SurfacePageHelpers::detailFragment()
        + SurfacePageHelpers::detailScriptOperand({QStringLiteral("a")}, QStringLiteral("d"));
    // None of these markers, which pages use to declare their data blocks, may appear anywhere in
    // the helper text; "VARNELITH_SURFACE" is checked the same way.
    for (const char* needle : {"$corvaReads = [", "$corvaBinding = ['table' => '", "'required' => [", "'into' => '",
                               "VARNELITH_SURFACE"})
        EXPECT_FALSE(all.contains(QLatin1String(needle))) << needle;
}

TEST(PageDataHelpers, DetailScriptQuotesEveryId)
{
    // The second argument mixes a quote, a bracket, a closing script tag, a backslash and a double
    // quote.
    const QString operand = SurfacePageHelpers::detailScriptOperand(
        {QStringLiteral("grid-1"), QStringLiteral("b")}, QStringLiteral("x'] , body</script><b \\ \"y"));
    TestSupport::TempDir dir;
    // Runs the operand through the PHP command line as an echo, and compares the emitted script
    // text.
    const QString file = dir.write(QStringLiteral("s.php"), "<?php echo " + operand.toUtf8() + ";");
    const auto run = TestSupport::run(TestSupport::phpPath(), {file});
    ASSERT_EQ(run.exitCode, 0) << run.out.constData();
    EXPECT_TRUE(run.out.startsWith("<script>(function () {\nvar G = [\"grid-1\",\"b\"];\n"));
    EXPECT_TRUE(run.out.contains(R"(JSON.stringify("x\u0027] , body\u003c/script\u003e\u003cb \\ \"y"))")) << run.out.constData();
    // Only the script's own closing tag appears; the one inside the string was escaped.
    EXPECT_EQ(run.out.count("</script>"), 1);
}

}  // namespace
