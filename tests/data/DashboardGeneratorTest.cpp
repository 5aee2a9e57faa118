/*
 * Drives the page generator over small schema tables and checks the pages it produces. The tests
 * cover refused tables, whole worked pages, card and chart choices, view types, editor forms, id
 * rules for clashing and long names, row sections with suffixed ids, and merging sections into one
 * page. generate returns an optional Output whose root node tree and declaration records must
 * agree with the "database" object inside its surface. Helpers in the anonymous namespace build
 * tables and options and read ids and titles back out of the JSON tree. The last test renders
 * every matrix page through a PHP component library.
 */
#include "data/DashboardGenerator.h"
#include "data/DashboardMatrix.h"
#include "data/DashboardSections.h"
#include "support/TestSupport.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace DashboardGenerator;
using nlohmann::json;
using T = DatabaseSchema::FieldType;

namespace {

// An empty view or mark leaves the optional unset instead of storing an empty string.
DatabaseSchema::Table table(const QString& name, const QList<DatabaseSchema::Field>& fields, const QString& view = {},
                            const QString& mark = {})
{
    DatabaseSchema::Table t{name, fields, std::nullopt, std::nullopt, std::nullopt};
    if (!view.isEmpty())
        t.viewType = view;
    if (!mark.isEmpty())
        t.chartMark = mark;
    return t;
}

// One text, one number and one date field, none of them required, and the worked orders page is
// built from these three.
const QList<DatabaseSchema::Field> orderFields{{"title", T::text, false}, {"amount", T::number, false},
                                               {"created", T::date, false}};

// Starts from default ViewOptions and lets the lambda set only the fields a case needs, so each
// case reads as a one-line option list.
ViewOptions with(auto set)
{
    ViewOptions o;
    set(o);
    return o;
}

// The surface (with its "database") and the binding: what a page file keeps.
json describe(const Output& out)
{
    // A missing binding is described as JSON null, which is what the read-only worked pages
    // expect.
    json binding = nullptr;
    if (out.binding) {
        json map = json::object();
        // Converts the QString map entry by entry so the binding compares as plain JSON.
        for (auto it = out.binding->map.begin(); it != out.binding->map.end(); ++it)
            map[it.key().toStdString()] = it.value().toStdString();
        json required = json::array();
        for (const QString& name : out.binding->requiredInputs)
            required.push_back(name.toStdString());
        binding = {{"table", out.binding->table.toStdString()}, {"map", map}, {"requiredInputs", required}};
    }
    return {{"surface", out.surface}, {"binding", binding}};
}

// Searches direct children only, and a missing id returns a reference to a static null json
// instead of failing.
const json& childWithId(const json& root, const std::string& id)
{
    static const json none;
    for (const json& child : root["children"])
        if (child.value("id", "") == id)
            return child;
    return none;
}

// Lists the ids of direct children in order, and a child without an id gives an empty string so
// positions still line up.
std::vector<std::string> childIds(const json& node)
{
    std::vector<std::string> ids;
    for (const json& child : node["children"])
        ids.push_back(child.value("id", ""));
    return ids;
}

// Gathers card titles from each Grid child of the root in page order, so a page without a card
// grid gives an empty list.
std::vector<std::string> cardTitles(const Output& out)
{
    std::vector<std::string> titles;
    for (const json& child : out.root["children"])
        if (child["type"] == "Grid")
            for (const json& card : child["children"])
                titles.push_back(card["title"]);
    return titles;
}

// Walks the tree depth first and records each string id, descending only into arrays held by
// object members. A lone map under a key is therefore not searched, and non-string ids are
// skipped.
void collectIds(const json& node, std::vector<std::string>& ids)
{
    if (node.is_object() && node.contains("id") && node["id"].is_string())
        ids.push_back(node["id"]);
    if (node.is_object())
        for (const auto& [key, value] : node.items())
            if (value.is_array())
                for (const json& element : value)
                    collectIds(element, ids);
}

}  // namespace

// generate gives an empty optional for a capitalised name, for a name starting with digits and for
// a table without usable columns, while a single boolean column is enough for a page.
TEST(DashboardGenerator, Refusals)
{
    EXPECT_FALSE(generate(table("Orders", orderFields), false, std::nullopt));
    EXPECT_FALSE(generate(table("2024_sales", orderFields), false, std::nullopt));
    EXPECT_FALSE(generate(table("orders", {}), false, std::nullopt));
    // Columns whose names could not reach the site's database are skipped; none left is no page.
    EXPECT_FALSE(generate(table("orders", {{"Bad Name", T::text, false}}), false, std::nullopt));
    EXPECT_TRUE(generate(table("orders", {{"x", T::boolean, false}}), false, std::nullopt));
}

// The worked pages, written out by hand from the page rules and compared
// whole: nothing regenerates these expectations from the builder.
TEST(DashboardGenerator, WorkedPages)
{
    // Fragments shared by the orders cases, spliced into one page per case so that only the chart
    // node and its declaration differ.
    const char* ordersHead = R"J(
        {"type": "PageHeader", "id": "orders-head", "title": "Orders dashboard",
         "description": "Live view of the orders table."})J";
    const char* ordersKpis = R"J(
        {"type": "Grid", "id": "orders-kpis", "minimum": "compact", "children": [
          {"type": "Card", "id": "orders-kpi-count", "title": "Total Orders", "value": "@count(orders)"},
          {"type": "Card", "id": "orders-kpi-amount", "title": "Amount total", "value": "@sum(orders.amount)"},
          {"type": "Card", "id": "orders-kpi-amount-avg", "title": "Average Amount", "value": "@avg(orders.amount)"},
          {"type": "Card", "id": "orders-kpi-last", "title": "Last Created", "value": "@max(orders.created)"}]})J";
    const char* ordersSearchGridDrawer = R"J(
        {"type": "Cluster", "id": "orders-search", "children": [
          {"type": "Field", "id": "orders-q", "control": "search", "name": "q", "label": "Search",
           "placeholder": "Search Orders\u2026"},
          {"type": "Button", "id": "orders-q-go", "label": "Search", "variant": "secondary"}]},
        {"type": "DataGrid", "id": "orders-grid", "label": "All Orders", "columns": [
          {"key": "title", "label": "Title"}, {"key": "amount", "label": "Amount"}, {"key": "created", "label": "Created"}]},
        {"type": "Drawer", "id": "orders-detail", "title": "Orders"})J";
    const char* ordersDeclarations = R"J(
        "lists": [{"into": "orders-grid", "table": "orders"}],
        "values": [
          {"into": "orders-kpi-count", "table": "orders", "aggregate": "count"},
          {"into": "orders-kpi-amount", "table": "orders", "aggregate": "sum", "column": "amount"},
          {"into": "orders-kpi-amount-avg", "table": "orders", "aggregate": "avg", "column": "amount"},
          {"into": "orders-kpi-last", "table": "orders", "aggregate": "max", "column": "created"}],
        "searches": [{"into": "orders-grid", "table": "orders", "columns": ["title"]}])J";
    // Wraps children and declarations in the shell every page shares. The surface name is the
    // table plus -dashboard, the root Stack id is the table plus -page, and binding is raw JSON
    // text, "null" for read-only pages.
    auto page = [](const QString& surface, const QString& children, const QString& database, const char* binding) {
        return json::parse(QStringLiteral(R"J({"surface": {"surface": "%1",
            "root": {"type": "Stack", "id": "%2", "gap": "medium", "children": [%3]},
            "database": {%4}}, "binding": %5})J")
                               .arg(surface + QStringLiteral("-dashboard"), surface + QStringLiteral("-page"), children,
                                    database, QLatin1String(binding))
                               .toStdString());
    };

    // The orders page: everything but its one chart node and declaration.
    auto ordersPage = [&](const char* chart, const char* chartDeclaration) {
        // Children follow a fixed order: header, cards, chart, then search, grid and drawer, and
        // the chart declaration is the sole entry of charts.
        return page("orders",
                    QStringLiteral("%1,%2,%3,%4").arg(QLatin1String(ordersHead), QLatin1String(ordersKpis),
                                                      QLatin1String(chart), QLatin1String(ordersSearchGridDrawer)),
                    QStringLiteral("%1, \"charts\": [%2]")
                        .arg(QLatin1String(ordersDeclarations), QLatin1String(chartDeclaration)),
                    "null");
    };

    struct Case {
        const char* name;
        DatabaseSchema::Table table;
        bool editable;
        Options options;
        json expected;
    };
    // By default the orders chart sums amount over the created date as an area. Category with topN
    // 3 gives a bar of amount by title, with top written as "3". The editor page drops cards and
    // search, adds a form cluster with one input per column and an Add button, and declares delete
    // and update mutations with table and map.
    const Case cases[] = {
        {"a table with only a boolean column", table("flags", {{"done", T::boolean, false}}, "dashboard"), false,
         std::nullopt,
         page("flags", R"J(
            {"type": "PageHeader", "id": "flags-head", "title": "Flags dashboard",
             "description": "Live view of the flags table."},
            {"type": "Grid", "id": "flags-kpis", "minimum": "compact", "children": [
              {"type": "Card", "id": "flags-kpi-count", "title": "Total Flags", "value": "@count(flags)"}]},
            {"type": "DataGrid", "id": "flags-grid", "label": "All Flags", "columns": [{"key": "done", "label": "Done"}]},
            {"type": "Drawer", "id": "flags-detail", "title": "Flags"})J",
              R"J("lists": [{"into": "flags-grid", "table": "flags"}],
                 "values": [{"into": "flags-kpi-count", "table": "flags", "aggregate": "count"}])J",
              "null")},
        {"title, amount and created", table("orders", orderFields, "dashboard"), false, std::nullopt,
         ordersPage(R"J({"type": "Chart", "id": "orders-time", "label": "Amount over time", "mark": "area", "x": "Created"})J",
                    R"J({"into": "orders-time", "table": "orders", "labelColumn": "created", "valueColumn": "amount",
                         "aggregate": "sum", "bucket": "date"})J")},
        {"the same with a category chart of the top 3", table("orders", orderFields, "dashboard"), false,
         with([](auto& o) { o.chartKind = "category"; o.topN = 3; }),
         ordersPage(R"J({"type": "Chart", "id": "orders-chart", "label": "Amount by Title \u00b7 top 3", "mark": "bar",
                         "x": "Title"})J",
                    R"J({"into": "orders-chart", "table": "orders", "labelColumn": "title", "valueColumn": "amount",
                         "aggregate": "sum", "top": "3"})J")},
        {"an editor", table("tasks", {{"title", T::text, true}}, "editor"), true,
         with([](auto& o) { o.rowLimit = 50; }),
         page("tasks", R"J(
            {"type": "PageHeader", "id": "tasks-head", "title": "Tasks dashboard",
             "description": "Overview and data editor for the tasks table."},
            {"type": "DataGrid", "id": "tasks-grid", "label": "All Tasks", "columns": [{"key": "title", "label": "Title"}]},
            {"type": "Drawer", "id": "tasks-detail", "title": "Tasks"},
            {"type": "Cluster", "id": "tasks-form", "children": [
              {"type": "Field", "id": "tasks-f-title", "label": "Title", "name": "title", "control": "input"},
              {"type": "Button", "id": "tasks-add", "label": "Add Tasks", "variant": "primary"}]})J",
              R"J("lists": [{"into": "tasks-grid", "table": "tasks", "limit": "50"}],
                 "mutations": [{"into": "tasks-grid", "table": "tasks", "allow": ["delete", "update"]}],
                 "table": "tasks", "map": {"title": "title"})J",
              R"J({"table": "tasks", "map": {"title": "title"}, "requiredInputs": ["title"]})J")},
    };
    // Each page is compared whole through describe, so any change to a node, declaration or
    // binding fails here, and SCOPED_TRACE names the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = generate(c.table, c.editable, c.options);
        ASSERT_TRUE(out);
        const json actual = describe(*out);
        EXPECT_EQ(actual, c.expected) << actual.dump(2);
    }
}

TEST(DashboardGenerator, HeaderCardsAndCharts)
{
    const auto orders = table("order_items", orderFields, "dashboard");
    // With a 30-day range the header description gains a suffix and the list takes the range on
    // the created column. The first card takes it too, but the last-date card keeps both range and
    // range column unset.
    const auto ranged = generate(orders, false, with([](auto& o) { o.timeRange = 30; }));
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->root["children"][0]["description"],
              "Live view of the order_items table \u2014 last 30 days.");
    EXPECT_EQ(ranged->lists[0].range, 30);
    EXPECT_EQ(ranged->lists[0].rangeColumn, QString("created"));
    EXPECT_EQ(ranged->values.last().into, "order_items-kpi-last");
    EXPECT_FALSE(ranged->values.last().range);
    EXPECT_FALSE(ranged->values.last().rangeColumn);
    EXPECT_EQ(ranged->values.first().range, 30);  // other cards take the range

    // Returns the card titles of a read-only page, dereferencing the result unchecked, so every
    // table passed here must be accepted.
    auto titles = [](const DatabaseSchema::Table& t, Options o = std::nullopt) {
        return cardTitles(*generate(t, false, o));
    };
    const auto ab = table("t", {{"a", T::number, false}, {"b", T::number, false}, {"d", T::date, false}});
    using V = std::vector<std::string>;
    // The cards run count, first number total, the date's Last card, then the next number total.
    // With five numbers and no date, only A, B and C totals follow the count, four cards in all.
    EXPECT_EQ(titles(ab), (V{"Total T", "A total", "Last D", "B total"}));
    // kpiMeasure avg:b takes the second slot, and A total moves to the end.
    EXPECT_EQ(titles(ab, with([](auto& o) { o.kpiMeasure = "avg:b"; })), (V{"Total T", "Average B", "Last D", "A total"}));
    EXPECT_EQ(titles(table("t", {{"a", T::number, false}, {"b", T::number, false}, {"c", T::number, false},
                                 {"e", T::number, false}, {"f", T::number, false}})),
              (V{"Total T", "A total", "B total", "C total"}));
    // With one number and avg:a, Average A appears twice before Last D.
    EXPECT_EQ(titles(table("t", {{"a", T::number, false}, {"d", T::date, false}}), with([](auto& o) { o.kpiMeasure = "avg:a"; })),
              (V{"Total T", "Average A", "Average A", "Last D"}));
    // kpiMode count keeps only the total card, and none drops the card grid, so the chart becomes
    // the child right after the header.
    EXPECT_EQ(titles(orders, with([](auto& o) { o.kpiMode = "count"; })), (V{"Total Order Items"}));
    EXPECT_EQ(titles(orders, with([](auto& o) { o.kpiMode = "none"; })), V{});
    EXPECT_EQ(childIds(generate(orders, false, with([](auto& o) { o.kpiMode = "none"; }))->root)[1], "order_items-time");

    struct ChartCase {
        const char* name;
        DatabaseSchema::Table table;
        ViewOptions options;
        const char* label;
        const char* mark;
    };
    // regional has two text columns, a number and a date, while plain has a single datetime column
    // and no number.
    const auto regional = table("orders", {{"title", T::text, false}, {"region", T::text, false},
                                           {"amount", T::number, false}, {"created", T::date, false}});
    const auto plain = table("orders", {{"created_at", T::datetime, false}});
    // Each case checks the chart's label and mark. Without topN a category chart shows top 10,
    // while a donut caps at top 8.
    const ChartCase charts[] = {
        {"number over time", regional, {}, "Amount over time", "area"},
        {"measure, split, month", regional,
         with([](auto& o) { o.measure = "sum:amount"; o.splitBy = "region"; o.timeBucket = "month"; }),
         "Total Amount by Region per month", "line"},
        {"activity", plain, {}, "Created At activity", "area"},
        {"per week without numbers", plain, with([](auto& o) { o.timeBucket = "week"; }), "Orders per week", "area"},
        {"number per week drops over time", regional, with([](auto& o) { o.timeBucket = "week"; }), "Amount per week", "area"},
        {"time mark", regional, with([](auto& o) { o.timeMark = "bar"; }), "Amount over time", "bar"},
        {"category top", regional, with([](auto& o) { o.chartKind = "category"; o.topN = 5; }),
         "Amount by Title \u00B7 top 5", "bar"},
        {"category donut caps at 8", regional, with([](auto& o) { o.chartKind = "category"; o.categoryMark = "donut"; }),
         "Amount by Title \u00B7 top 8", "donut"},
        {"category average", regional, with([](auto& o) { o.chartKind = "category"; o.measure = "avg:amount"; }),
         "Average Amount by Title \u00B7 top 10", "bar"},
    };
    // Finds the chart node by the id its declaration targets, which ties the declaration to a real
    // node.
    for (const ChartCase& c : charts) {
        const auto out = generate(c.table, false, c.options);
        ASSERT_EQ(out->charts.size(), 1) << c.name;
        const json& node = childWithId(out->root, out->charts[0].into.toStdString());
        EXPECT_EQ(node["label"], c.label) << c.name;
        EXPECT_EQ(node["mark"], c.mark) << c.name;
    }
    // A category chart with a time range keeps created as range column and an empty bucket.
    const auto category = generate(regional, false, with([](auto& o) { o.chartKind = "category"; o.timeRange = 9; }));
    EXPECT_EQ(category->charts[0].rangeColumn, QString("created"));
    EXPECT_EQ(category->charts[0].bucket, "");
    // A split chart also takes created as range column, but range stays unset because no time
    // range was asked.
    const auto split = generate(regional, false, with([](auto& o) { o.splitBy = "region"; }));
    EXPECT_EQ(split->charts[0].split, "region");
    EXPECT_EQ(split->charts[0].rangeColumn, QString("created"));
    EXPECT_FALSE(split->charts[0].range);  // no time range asked
}

// Each view type fixes the header title and which children appear, in order. In every case listed,
// editable adds the form node, a binding and exactly one mutation.
TEST(DashboardGenerator, ViewTypes)
{
    const auto fields = orderFields;
    struct Case {
        const char* view;
        bool editable;
        ViewOptions options;
        const char* title;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        {"charts", false, with([](auto& o) { o.chartHidden = true; }), "Orders chart", {"orders-head", "orders-time"}},
        {"table", false, {}, "Orders", {"orders-head", "orders-search", "orders-grid", "orders-detail"}},
        {"editor", true, {}, "Orders dashboard", {"orders-head", "orders-grid", "orders-detail", "orders-form"}},
        {"list", false, with([](auto& o) { o.chartHidden = true; }), "Orders dashboard",
         {"orders-head", "orders-kpis", "orders-search", "orders-grid", "orders-detail"}},
        {"dashboard", true, {}, "Orders dashboard",
         {"orders-head", "orders-kpis", "orders-time", "orders-grid", "orders-detail", "orders-form"}},
        {"charts", true, {}, "Orders chart", {"orders-head", "orders-time", "orders-form"}},
    };
    for (const Case& c : cases) {
        const auto out = generate(table("orders", fields, c.view), c.editable, c.options);
        ASSERT_TRUE(out) << c.view;
        EXPECT_EQ(out->root["children"][0]["title"], c.title) << c.view;
        EXPECT_EQ(childIds(out->root), c.children) << c.view;
        EXPECT_EQ(out->lists.size(), 1) << c.view;  // also for charts, which have no grid
        EXPECT_EQ(out->binding.has_value(), c.editable) << c.view;
        EXPECT_EQ(out->mutations.size(), c.editable ? 1 : 0) << c.view;
    }
    // The editor description differs from the live-view wording of the dashboard header.
    const auto editor = generate(table("orders", fields, "editor"), true, std::nullopt);
    EXPECT_EQ(editor->root["children"][0]["description"], "Overview and data editor for the orders table.");

    // Visible columns keep the table's order.
    const auto visible = generate(table("orders", fields, "table"), false,
                                  with([](auto& o) { o.visibleColumns = QStringList{"created", "title"}; }));
    // Asked for created then title, the grid still lists title before created.
    EXPECT_EQ(childWithId(visible->root, "orders-grid")["columns"],
              json::parse(R"([{"key":"title","label":"Title"},{"key":"created","label":"Created"}])"));
}

// Twelve columns with c10 and c11 required and c11 a number. The form takes the first eight
// columns plus every required one, so c9 and c12 get no input, and the add button comes last.
TEST(DashboardGenerator, EveryRequiredColumnGetsAnInput)
{
    QList<DatabaseSchema::Field> fields;
    for (int i = 1; i <= 12; ++i)
        fields << DatabaseSchema::Field{QStringLiteral("c%1").arg(i), i == 11 ? T::number : T::text, i == 10 || i == 11};
    const auto out = generate(table("wide", fields, "editor"), true, std::nullopt);
    ASSERT_TRUE(out && out->binding);
    const json& form = childWithId(out->root, "wide-form");
    std::vector<std::string> expected;
    for (const char* c : {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c10", "c11"})
        expected.push_back(std::string("wide-f-") + c);
    expected.push_back("wide-add");
    EXPECT_EQ(childIds(form), expected);
    // Index 9 is the tenth input, c11, and its number type gives a number input.
    EXPECT_EQ(form["children"][9]["inputType"], "number");
    // Required inputs map to columns of the same name, and the map holds one entry per input, ten
    // in all, mirrored in the database object.
    EXPECT_EQ(out->binding->requiredInputs, QStringList({"c10", "c11"}));
    for (const QString& required : out->binding->requiredInputs)
        EXPECT_EQ(out->binding->map.value(required), required);
    EXPECT_EQ(out->binding->map.size(), 10);
    EXPECT_EQ(out->surface["database"]["map"].size(), 10u);
}

// Columns named count and last would take the ids of the count card and the last card, so all ids
// in the tree must still be distinct.
TEST(DashboardGenerator, ColumnIdsNeverTakeTemplateIds)
{
    const auto clash = table("t", {{"count", T::number, false}, {"last", T::number, false}, {"when", T::date, false}});
    const auto out = generate(clash, false, std::nullopt);
    ASSERT_TRUE(out);
    std::vector<std::string> ids;
    collectIds(out->root, ids);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    QStringList into;
    for (const ValueDecl& v : out->values)
        into << v.into;
    // The generated ids for the count and last columns get a col- infix, since t-kpi-count and
    // t-kpi-last belong to the template cards.
    EXPECT_EQ(into, QStringList({"t-kpi-count", "t-kpi-col-count", "t-kpi-last", "t-kpi-col-last"}));
    EXPECT_EQ(out->values[1].column, QString("count"));
    EXPECT_EQ(out->values[2].column, QString("when"));
    // The "database" object moved with them.
    EXPECT_EQ(out->surface["database"]["values"][1]["into"], "t-kpi-col-count");
}

// A 64-character table name and column names must still yield ids within maxNodeIdLength.
// Generating twice must give equal surfaces, so the shortening is deterministic.
TEST(DashboardGenerator, LongNamesGiveShortStableIds)
{
    const QString t = "l" + QString(63, u'x');
    const QString c = "c" + QString(63, u'y');
    const auto long64 = table(t, {{c, T::number, true}, {"d" + QString(63, u'z'), T::date, false},
                                  {"e" + QString(63, u'w'), T::text, false}}, "dashboard");
    const auto out = generate(long64, false, std::nullopt);
    ASSERT_TRUE(out);
    const auto again = generate(long64, false, std::nullopt);
    EXPECT_EQ(out->surface, again->surface);  // stable
    std::vector<std::string> ids;
    collectIds(out->root, ids);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // Each id must fit the limit and remain a valid node id after a row suffix such as -r99 is
    // appended.
    for (const std::string& id : ids) {
        EXPECT_LE(id.size(), size_t(maxNodeIdLength)) << id;
        EXPECT_TRUE(isNodeId(QString::fromStdString(id) + "-r99")) << id;
    }
    // No top-level child other than a Cluster may end in -search, the ending the search cluster's
    // id carries in the worked pages.
    for (const json& child : out->root["children"])
        if (child["type"] != "Cluster") {
            EXPECT_FALSE(QString::fromStdString(child["id"]).endsWith("-search")) << child["id"];
        }
    // Every declaration target is a node of the page.
    const std::set<std::string> known(ids.begin(), ids.end());
    for (const ValueDecl& v : out->values)
        EXPECT_TRUE(known.count(v.into.toStdString())) << v.into.toStdString();
    EXPECT_TRUE(known.count(out->lists[0].into.toStdString()));
    EXPECT_TRUE(known.count(out->charts[0].into.toStdString()));
    // Short ids stay as they are.
    EXPECT_EQ(nodeId("orders-grid"), "orders-grid");
}

// rowSection suffixes every id and keeps header, cards, chart and grid while dropping the search
// cluster and drawer. It removes search records from the Output but keeps them in the database
// object, and it drops the mutations.
TEST(DashboardSections, SuffixesAndDrops)
{
    const auto row = generate(table("orders", orderFields, "dashboard"), false, std::nullopt);
    const Output section = rowSection(*row, "-r2");
    EXPECT_EQ(childIds(section.root),
              (std::vector<std::string>{"orders-head-r2", "orders-kpis-r2", "orders-time-r2", "orders-grid-r2"}));
    EXPECT_EQ(section.root["id"], "orders-page-r2");
    EXPECT_EQ(childWithId(section.root, "orders-kpis-r2")["children"][0]["id"], "orders-kpi-count-r2");
    EXPECT_EQ(section.lists[0].into, "orders-grid-r2");
    EXPECT_EQ(section.values[0].into, "orders-kpi-count-r2");
    // The surface name is not suffixed.
    EXPECT_EQ(section.surfaceName, "orders-dashboard");
    EXPECT_TRUE(section.searches.isEmpty());
    EXPECT_EQ(section.surface["database"]["searches"][0]["into"], "orders-grid-r2");  // still declared
    EXPECT_FALSE(section.surface["database"].contains("mutations"));

    const auto charts = generate(table("orders", orderFields, "charts"), false, std::nullopt);
    EXPECT_EQ(childIds(rowSection(*charts, "-r3").root), (std::vector<std::string>{"orders-head-r3", "orders-time-r3"}));

    // An editable page keeps its form node in the section, while mutations and binding are
    // dropped.
    const auto editable = generate(table("orders", orderFields, "editor"), true, std::nullopt);
    const Output editSection = rowSection(*editable, "-r2");
    EXPECT_EQ(childIds(editSection.root).back(), "orders-form-r2");
    EXPECT_TRUE(editSection.mutations.isEmpty());
    EXPECT_FALSE(editSection.binding);

    // An empty suffix leaves ids unchanged but still drops the search cluster and drawer.
    const Output unsuffixed = rowSection(*row, "");
    EXPECT_EQ(childIds(unsuffixed.root), (std::vector<std::string>{"orders-head", "orders-kpis", "orders-time", "orders-grid"}));

    // Lists of maps at any depth, "columns" too; single maps and other lists are left alone.
    const json tree = json::parse(R"({"id": "a", "children": [{"id": "b", "items": [{"content": [{"id": "c"}]}]}],
        "columns": [{"key": "k", "id": "col"}], "single": {"id": "x"}, "mixed": [{"id": "y"}, 1], "n": {"id": 5}})");
    // suffixingIds rewrites string ids in arrays made only of objects, at any depth and under any
    // key such as columns. An id in a single map, in a mixed array or with a number value is left
    // as it was.
    EXPECT_EQ(suffixingIds(tree, "-r2"), json::parse(R"({"id": "a-r2", "children": [{"id": "b-r2", "items": [{"content":
        [{"id": "c-r2"}]}]}], "columns": [{"key": "k", "id": "col-r2"}], "single": {"id": "x"}, "mixed": [{"id": "y"}, 1],
        "n": {"id": 5}})"));
}

// merge appends each section's children to the primary root and adds the sections' lists, values
// and searches to the database object. The Output keeps the primary's mutations, binding and
// searches.
TEST(DashboardSections, Merge)
{
    const auto primary = generate(table("tasks", {{"title", T::text, true}}, "editor"), true, std::nullopt);
    const auto orders = generate(table("orders", orderFields, "dashboard"), false, std::nullopt);
    const Output merged = merge(*primary, {rowSection(*orders, "-r2"), rowSection(*orders, "-r3")});
    std::vector<std::string> ids;
    collectIds(merged.root, ids);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // Four children come from the primary editor and four from each of the two sections.
    EXPECT_EQ(childIds(merged.root).size(), 4u + 4u + 4u);
    EXPECT_EQ(merged.lists.size(), 3);
    // The tasks editor has no cards, so every value comes from the two sections.
    EXPECT_EQ(merged.values.size(), 2 * orders->values.size());
    EXPECT_EQ(merged.mutations, primary->mutations);
    EXPECT_EQ(merged.binding, primary->binding);
    EXPECT_EQ(merged.searches, primary->searches);
    const json& db = merged.surface["database"];
    EXPECT_EQ(db["lists"].size(), 3u);
    EXPECT_EQ(db["searches"].size(), 2u);  // the sections' searches, in the object only
    EXPECT_EQ(db["mutations"], primary->surface["database"]["mutations"]);
    EXPECT_EQ(db["map"], primary->surface["database"]["map"]);
    // embeddedSurface pairs the primary surface name with the merged root.
    EXPECT_EQ(merged.embeddedSurface, (json{{"surface", "tasks-dashboard"}, {"root", merged.root}}));

    // No sections: declarations unchanged, and "lists" always present.
    Output bare = *primary;
    // With the database object emptied and no sections, merge rebuilds it holding only an empty
    // lists array.
    bare.surface["database"] = json::object();
    const Output alone = merge(bare, {});
    EXPECT_EQ(alone.surface["database"], json({{"lists", json::array()}}));
    EXPECT_EQ(alone.root, primary->root);
    EXPECT_EQ(alone.lists, primary->lists);

    // A section without a children list is appended whole.
    Output leaf = rowSection(*orders, "-r2");
    // Replacing the section root with a childless node shows that merge appends such a root as one
    // child.
    leaf.root = json{{"type", "Text"}, {"id", "lone-r2"}};
    const Output withLeaf = merge(*primary, {leaf});
    EXPECT_EQ(withLeaf.root["children"].back()["id"], "lone-r2");
}

// The declarations agree with the page: every target is a node, the "database"
// object is the records' dictionary form.
TEST(DashboardGenerator, MatrixDeclarationsMatchTheirNodes)
{
    for (const auto& page : DashboardMatrix::pages()) {
        const Output& out = page.output;
        std::vector<std::string> ids;
        collectIds(out.root, ids);
        const std::set<std::string> known(ids.begin(), ids.end());
        EXPECT_EQ(known.size(), ids.size()) << page.name << ": duplicate id";
        for (const ValueDecl& v : out.values)
            EXPECT_TRUE(known.count(v.into.toStdString())) << page.name << " " << v.into.toStdString();
        for (const ChartDecl& c : out.charts)
            EXPECT_TRUE(known.count(c.into.toStdString())) << page.name << " " << c.into.toStdString();
        for (const std::string& id : ids)
            EXPECT_TRUE(isNodeId(QString::fromStdString(id))) << page.name << " " << id;
        EXPECT_EQ(out.embeddedSurface["root"], out.root) << page.name;
    }
}

// Every page of the matrix renders through the component library without a
// PHP notice or warning.
TEST(DashboardGenerator, MatrixRendersWithRealPhp)
{
    // All embedded surfaces go to one PHP process as a JSON array on stdin. The script turns
    // notices and warnings into exceptions and prints "index: message" for a failure or for output
    // lacking the root's id attribute.
    json documents = json::array();
    std::vector<std::string> names;
    for (const auto& page : DashboardMatrix::pages()) {
        documents.push_back(page.output.embeddedSurface);
        names.push_back(page.name);
    }
    const QString renderer = TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/corvanelle-surface.php");
    const QString code = QStringLiteral(
        "require $argv[1];"
        "set_error_handler(function ($no, $text, $file, $line) { throw new ErrorException($text, 0, $no, $file, $line); });"
        "$docs = json_decode(stream_get_contents(STDIN), true, 512, JSON_THROW_ON_ERROR);"
        "foreach ($docs as $i => $d) {"
        "  try { $html = CorvanelleSurface::container($d);"
        "    if (strpos($html, 'data-corva-id=\"' . htmlspecialchars($d['root']['id']) . '\"') === false) echo \"$i: no root\\n\"; }"
        "  catch (Throwable $e) { echo \"$i: \", $e->getMessage(), \"\\n\"; } }");
    // Errors are sent to stderr and error_reporting -1 reports every level, so any text on stderr
    // fails the test.
    const auto result = TestSupport::run(TestSupport::phpPath(),
                                         {"-d", "display_errors=stderr", "-d", "error_reporting=-1", "-r", code, "--", renderer},
                                         QByteArray::fromStdString(documents.dump()));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    for (const QByteArray& line : result.out.split('\n')) {
        if (line.isEmpty())
            continue;
        // The number before the colon is the page's index, which maps the line back to the page
        // name for the failure message.
        const int index = line.left(line.indexOf(':')).toInt();
        ADD_FAILURE() << names.at(size_t(index)) << " — " << line.toStdString();
    }
}
