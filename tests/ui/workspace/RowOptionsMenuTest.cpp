// The row view-options menu as a tree: its sections for each kind of row and
// table, the marks, the label's count, and what every choice changes.
#include "ui/workspace/RowOptionsMenu.h"

#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"

#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using Node = RowOptionsMenu::Node;
using FT = DatabaseSchema::FieldType;

namespace {

// Builds a schema table from a name and its fields, leaving the three trailing optional members
// empty so only the columns shape the menu.
DatabaseSchema::Table table(const char* name, QList<DatabaseSchema::Field> fields)
{
    return {QString::fromLatin1(name), fields, std::nullopt, std::nullopt, std::nullopt};
}

// The third member is always false here, so columns differ only in name and type.
DatabaseSchema::Field column(const char* name, FT type) { return {QString::fromLatin1(name), type, false}; }

// The example tables of the menu's rules, one per situation.
DatabaseSchema fixtureSchema()
{
    // Each table is built to reach one branch of the menu: text only, two date columns with a
    // datetime first, date and number, text and number without a date, every role at once, no date
    // or text at all, and five columns of five types.
    DatabaseSchema schema;
    schema.tables = {
        table("tickets", {column("status", FT::text)}),
        table("tasks", {column("created_at", FT::datetime), column("due_on", FT::date)}),
        table("readings", {column("taken_on", FT::date), column("value", FT::number)}),
        table("products", {column("category", FT::text), column("name", FT::text), column("unit_price", FT::number)}),
        table("orders", {column("placed_at", FT::date), column("customer", FT::text), column("total", FT::number)}),
        table("counters", {column("hits", FT::number), column("paid", FT::boolean)}),
        table("people", {column("id", FT::number), column("name", FT::text), column("total", FT::number)}),
        table("five", {column("a", FT::text), column("b", FT::text), column("c", FT::number), column("d", FT::date),
                       column("e", FT::boolean)}),
    };
    return schema;
}

// The third member stays empty. Options default to none, which is how a row with nothing stored is
// built.
PageDesign design(const char* tableName, const char* viewType, std::optional<ViewOptions> options = std::nullopt)
{
    return PageDesign{QString::fromLatin1(tableName), QString::fromLatin1(viewType), std::nullopt, options};
}

// A tree written out: one line per node, submenus' children indented,
// tooltips after " — ".
void render(const QList<Node>& nodes, int depth, QStringList& lines)
{
    // Each node gives one line, with two spaces per level of depth. A leaf's children list is
    // empty, so the recursion adds nothing for it.
    for (const Node& node : nodes) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + node.title;
        // The " >" suffix is what marks a submenu in the expected lists, so `sub` must append the
        // same suffix.
        if (node.kind == Node::Kind::submenu)
            line += QStringLiteral(" >");
        // A tooltip, when present, goes after the title and any " >".
        if (!node.toolTip.isEmpty())
            line += QStringLiteral(" — ") + node.toolTip;
        lines << line;
        render(node.children, depth + 1, lines);
    }
}

QStringList tree(const PageDesign& d) {
    QStringList lines;
    // Builds from a fresh fixture schema each time, so a choice applied in one case never leaks
    // into the next.
    render(RowOptionsMenu::build(fixtureSchema(), d, 1), 0, lines);
    return lines;
}

// Expected submenus, written out.
QStringList sub(const QString& title, const QStringList& items, const QString& tip = {})
{
    // The header line repeats `render`'s format exactly. The items are indented for depth one
    // only, so a deeper level, like the KPI total fields, has to be appended by hand with four
    // spaces.
    QStringList lines{title + QStringLiteral(" >") + (tip.isEmpty() ? QString() : QStringLiteral(" — ") + tip)};
    for (const QString& item : items)
        lines << QStringLiteral("  ") + item;
    return lines;
}

// The filter entry is a plain leaf, not a submenu, which is why cases wrap it in a QStringList
// instead of using `sub`.
const QString filter = QStringLiteral("Filter… — Show only rows where a text column equals a value");
// The tick on the first entry is what the menu shows when the option is unset, so these constants
// hold only for rows with nothing stored.
const QStringList timeRange = sub("Time range", {"✓ All time", "Last 7 days", "Last 30 days", "Last 90 days", "Last 365 days"});
const QStringList rows = sub("Rows", {"✓ Default (200)", "50 rows", "100 rows", "250 rows", "500 rows"});
const QStringList dateFormat = sub("Date format", {"✓ As stored (2026-07-01)", "1 Jul 2026", "01/07/2026", "07/01/2026"});
// Six time-series marks. `leaves` relies on this count to tell this submenu from the three-entry
// category one.
const QStringList timeMarks = sub("Chart type", {"✓ Default", "Area", "Line", "Bars", "Sparkline", "Stacked bars"});
const QStringList categoryMarks = sub("Chart type", {"✓ Default", "Bars", "Donut"});
const QStringList timeBucket = sub("Time bucket", {"✓ Auto (day)", "Week", "Month"});
const QStringList categories = sub("Categories", {"✓ All", "Top 5", "Top 10"});
const QString splitTip = QStringLiteral("One series per value of the chosen column (top 8)");

// Takes the list by value, so chaining `+ QString` onto a shared constant such as `rows` never
// alters it.
QStringList operator+(QStringList a, const QString& b) { return a << b; }

// Every leaf with the path of titles leading to it.
void leaves(const QList<Node>& nodes, QStringList path, QList<std::pair<QStringList, const Node*>>& out)
{
    // `path` is copied per node, so sibling paths do not share appended titles.
    for (const Node& node : nodes) {
        QStringList here = path;
        QString title = node.title;
        // The tick and its space are two UTF-16 units, hence `mid(2)`. Stripping them lets a
        // choice be found whether or not it is the current one.
        if (title.startsWith(QStringLiteral("✓ ")))
            title = title.mid(2);
        // The two "Chart" submenus are told apart by their first choice.
        if (node.kind == Node::Kind::submenu && title == QLatin1String("Chart") && !node.children.isEmpty())
            title = node.children.first().title.endsWith(QLatin1String("Shown")) ? QStringLiteral("Chart/visible")
                                                                                  : QStringLiteral("Chart/kind");
        // With the same title for both chart-type submenus, the child count decides: six means the
        // time marks, three means the category marks. Any other count leaves the title as "Chart
        // type".
        if (node.kind == Node::Kind::submenu && title == QLatin1String("Chart type") && node.children.size() == 6)
            title = QStringLiteral("Chart type/time");
        if (node.kind == Node::Kind::submenu && title == QLatin1String("Chart type") && node.children.size() == 3)
            title = QStringLiteral("Chart type/category");
        here << title;
        // The stored pointer points into `nodes`, so it is valid only while the built list it came
        // from is alive.
        if (node.kind == Node::Kind::submenu)
            leaves(node.children, here, out);
        else
            out << std::pair{here, &node};
    }
}

}  // namespace

// Each case compares the whole rendered tree, so the order of sections, their ticks and their
// tooltips are all checked at once.
TEST(RowOptionsMenuTree, SectionsFollowTheRowAndItsTable)
{
    // Only the chart-hidden flag is set, to check that the chart sections after the visibility
    // submenu drop out.
    ViewOptions hidden;
    hidden.chartHidden = true;
    ViewOptions byCategory;
    // A stored category kind, used on "readings", which has no text column to categorise by.
    byCategory.chartKind = QStringLiteral("category");
    // The nested "Total field" children are added with four-space indents, since `sub` indents
    // only one level.
    const QStringList kpis = sub("KPIs", {"✓ Auto", "Count only", "None", "Total field >"})
                             + QStringLiteral("    ✓ Auto (first numeric)") + QStringLiteral("    Total");
    const QStringList visibility = sub("Chart", {"✓ Shown", "Hidden"});
    const QStringList hiddenVisibility = sub("Chart", {"Shown", "✓ Hidden"});
    // Each case pairs a name for the failure trace with a design and its expected rendered lines.
    struct Case {
        const char* name;
        PageDesign design;
        QStringList expected;
    };
    const Case cases[] = {
        {"table row, one text column",
         design("tickets", "table"),
         QStringList{filter} + rows + sub("Sort", {"✓ Recent inserts first", "Status A–Z", "Status Z–A"})
             + sub("Columns", {"✓ Auto (first 8)", "✓ Status"})},
        {"the first date column wins the sort",
         design("tasks", "editor"),
         timeRange + rows
             + sub("Sort", {"✓ Recent inserts first", "Newest Created At first", "Oldest Created At first"})
             + sub("Columns", {"✓ Auto (first 8)", "✓ Created At", "✓ Due On"}) + dateFormat},
        {"charts row, date and number, no text",
         design("readings", "charts"),
         timeRange + timeMarks + timeBucket
             + sub("Measure", {"✓ Count of rows", "Sum of Value", "Average Value"})},
        {"charts row, text and number, no date",
         design("products", "charts"),
         QStringList{filter} + categoryMarks + categories
             + sub("Measure", {"✓ Count of rows", "Sum of Unit Price", "Average Unit Price"})},
        {"dashboard row with every role",
         design("orders", "dashboard"),
         QStringList{filter} + timeRange + rows
             + sub("Sort", {"✓ Recent inserts first", "Newest Placed At first", "Oldest Placed At first",
                            "Customer A–Z", "Customer Z–A"})
             + sub("Columns", {"✓ Auto (first 8)", "✓ Placed At", "✓ Customer", "✓ Total"}) + dateFormat + kpis
             + visibility + sub("Chart", {"✓ Time series", "By category"}) + timeMarks + timeBucket
             + sub("Split by", {"✓ No split", "Customer"}, splitTip)
             + sub("Measure", {"✓ Count of rows", "Sum of Total", "Average Total"})},
        {"dashboard row with its chart hidden",
         design("orders", "dashboard", hidden),
         QStringList{filter} + timeRange + rows
             + sub("Sort", {"✓ Recent inserts first", "Newest Placed At first", "Oldest Placed At first",
                            "Customer A–Z", "Customer Z–A"})
             + sub("Columns", {"✓ Auto (first 8)", "✓ Placed At", "✓ Customer", "✓ Total"}) + dateFormat + kpis
             + hiddenVisibility},
        {"stored category kind without text columns: time range stays, measure only",
         design("readings", "charts", byCategory),
         timeRange + sub("Measure", {"✓ Count of rows", "Sum of Value", "Average Value"})},
        {"charts row without date or text columns: nothing", design("counters", "charts"), {}},
        {"missing table, table row", design("gone", "table"), rows},
        {"missing table, dashboard row", design("gone", "dashboard"),
         rows + sub("KPIs", {"✓ Auto", "Count only", "None"}) + visibility},
        {"missing table, charts row", design("gone", "charts"), {}},
    };
    // SCOPED_TRACE names the failing case. The streamed join prints the actual tree line by line
    // for comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tree(c.design), c.expected) << tree(c.design).join('\n').toStdString();
    }
}

// For every leaf of several menus, applying it to a fully set record must change exactly one JSON
// key, the one its section owns.
TEST(RowOptionsMenuTree, EveryChoiceChangesOnlyItsOwnField)
{
    // Values the menu never writes, so every choice makes a difference.
    ViewOptions full;
    // Each value here, such as a row limit of 7 or the "dots" mark, is not among the menu's
    // choices, so any choice that writes its field shows up as a difference.
    full.rowLimit = 7;
    full.sortOrder = QStringLiteral("other:ASC");
    full.measure = QStringLiteral("max:total");
    full.timeBucket = QStringLiteral("year");
    full.topN = 7;
    full.kpiMode = QStringLiteral("all");
    full.chartHidden = false;
    full.kpiMeasure = QStringLiteral("avg:total");
    full.timeRange = 3;
    full.visibleColumns = QStringList{QStringLiteral("old")};
    full.dateFormat = QStringLiteral("iso");
    full.timeMark = QStringLiteral("dots");
    full.categoryMark = QStringLiteral("pie");
    full.chartKind = QStringLiteral("radar");
    full.filterColumn = QStringLiteral("customer");
    full.filterValue = QStringLiteral("Ann");
    full.splitBy = QStringLiteral("other");
    // The JSON form is the baseline that every choice is diffed against.
    const json before = full.toJson();

    // The keys are section titles as `leaves` names them, including the "Chart/…" and "Chart
    // type/…" names it derives.
    const std::map<QString, std::string> fieldOf = {
        {"Time range", "timeRange"},   {"Rows", "rowLimit"},           {"Sort", "sortOrder"},
        {"Columns", "visibleColumns"}, {"Date format", "dateFormat"},  {"KPIs", "kpiMode"},
        {"Total field", "kpiMeasure"}, {"Chart/visible", "chartHidden"}, {"Chart/kind", "chartKind"},
        {"Chart type/time", "timeMark"}, {"Chart type/category", "categoryMark"}, {"Time bucket", "timeBucket"},
        {"Split by", "splitBy"},       {"Categories", "topN"},         {"Measure", "measure"},
    };
    ViewOptions category;
    category.chartKind = QStringLiteral("category");
    int checked = 0;
    // These five designs cover a dashboard in time and in category mode, a charts row, a table row
    // with dates and an editor row with every column type.
    for (const PageDesign& d : {design("orders", "dashboard"), design("orders", "dashboard", category),
                                design("products", "charts"), design("tasks", "table"), design("five", "editor")}) {
        const QList<Node> built = RowOptionsMenu::build(fixtureSchema(), d, 2);
        QList<std::pair<QStringList, const Node*>> all;
        leaves(built, {}, all);
        for (const auto& [path, node] : all) {
            SCOPED_TRACE((d.table + " " + d.viewType + ": " + path.join(" / ")).toStdString());
            // Filter leaves carry no change function, so they are only checked for that and
            // skipped.
            if (node->kind == Node::Kind::filter) {
                EXPECT_FALSE(node->change);
                continue;
            }
            ASSERT_TRUE(node->change);
            // Applies the choice to a copy, so every leaf starts from the same full record.
            ViewOptions after = full;
            node->change(after);
            const json changed = after.toJson();
            QSet<QString> keys;
            // Diffs both ways: a key removed or altered counts, and so does a key that appears
            // only after the change.
            for (const auto& [key, value] : before.items())
                if (!changed.contains(key) || changed[key] != value)
                    keys << QString::fromStdString(key);
            for (const auto& [key, value] : changed.items())
                if (!before.contains(key))
                    keys << QString::fromStdString(key);
            // The second-to-last title is the submenu that directly holds the leaf. For KPI totals
            // that is "Total field", not "KPIs".
            const QString section = path.at(path.size() - 2);
            ASSERT_TRUE(fieldOf.count(section)) << section.toStdString();
            // "Shown" writes the false that is already there.
            const bool same = section == QLatin1String("Chart/visible") && path.last() == QLatin1String("Shown");
            EXPECT_EQ(keys, same ? QSet<QString>{} : QSet<QString>{QString::fromStdString(fieldOf.at(section))});
            ++checked;
        }
    }
    // Fails if no leaves were reached, so the test cannot pass on empty menus.
    EXPECT_GT(checked, 0);
}

TEST(RowOptionsMenuTree, LabelCountsTheOptionsSet)
{
    ViewOptions range;
    range.timeRange = 30;
    ViewOptions kpis;
    kpis.kpiMode = QStringLiteral("count");
    kpis.kpiMeasure = QStringLiteral("sum:total");
    ViewOptions hiddenOnly;
    hiddenOnly.chartHidden = true;
    hiddenOnly.filterValue = QStringLiteral("Ann");
    ViewOptions noColumns;
    noColumns.visibleColumns = QStringList{};
    ViewOptions all;
    // The comma operator runs these assignments in order. Every one is a counted field, and even
    // empty strings and an empty list count because they are set. That gives 15, matching "Options
    // •15".
    all.rowLimit = 1, all.sortOrder = "", all.measure = "", all.timeBucket = "", all.topN = 1, all.kpiMode = "",
    all.kpiMeasure = "", all.timeRange = 1, all.dateFormat = "", all.timeMark = "", all.categoryMark = "",
    all.chartKind = "", all.splitBy = "", all.filterColumn = "", all.visibleColumns = QStringList{};
    // These two fields are left out of the count, as the hidden-chart-and-filter-value case shows
    // by keeping the plain "Options" label.
    all.chartHidden = true, all.filterValue = "";
    struct Case {
        const char* name;
        std::optional<ViewOptions> options;
        QString label;
    };
    // Empty strings and an empty list still count, so presence rather than content is what the
    // label reflects.
    const Case cases[] = {
        {"no options", std::nullopt, "Options"},
        {"an empty record", ViewOptions{}, "Options"},
        {"a 30-day range", range, "Options •1"},
        {"KPI mode and total field", kpis, "Options •2"},
        {"hidden chart and a filter value alone", hiddenOnly, "Options"},
        {"an empty column list", noColumns, "Options •1"},
        {"every counted field", all, "Options •15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowOptionsMenu::label(RowOptionsMenu::activeOptionCount(c.options)), c.label);
    }
}

namespace {

// Applies the choice titled `title` (marks ignored) in submenu `section`.
ViewOptions choose(const PageDesign& d, const QString& section, const QString& title)
{
    // Starts from the stored options, or an empty record when none are stored, as a real click
    // would.
    ViewOptions options = d.options.value_or(ViewOptions{});
    for (const Node& node : RowOptionsMenu::build(fixtureSchema(), d, 0))
        if (node.title == section)
            for (const Node& item : node.children)
                if (item.title == title || item.title == QStringLiteral("✓ ") + title) {
                    item.change(options);
                    return options;
                }
    // On no match the failure is recorded and the options come back unchanged, so later
    // expectations still run.
    ADD_FAILURE() << "no " << section.toStdString() << " / " << title.toStdString();
    return options;
}

QStringList columnsMenu(const PageDesign& d)
{
    // Returns the Columns titles with their ticks, or an empty list when the row has no Columns
    // section.
    for (const Node& node : RowOptionsMenu::build(fixtureSchema(), d, 0))
        if (node.title == QLatin1String("Columns")) {
            QStringList titles;
            for (const Node& item : node.children)
                titles << item.title;
            return titles;
        }
    return {};
}

}  // namespace

TEST(RowOptionsMenuTree, ColumnTogglesKeepTableOrder)
{
    // Five columns, none stored: untick the third, then the rest one by one.
    PageDesign five = design("five", "table");
    // With no stored list, unticking C produces an explicit list of the other four columns in
    // table order, using column names rather than titles.
    five.options = choose(five, "Columns", "C");
    EXPECT_EQ(five.options->visibleColumns, (QStringList{"a", "b", "d", "e"}));
    // After A, B and D are unticked, only "e" remains. The list stays set the whole way.
    for (const char* name : {"A", "B", "D"}) {
        five.options = choose(five, "Columns", name);
        EXPECT_TRUE(five.options->visibleColumns.has_value());
    }
    EXPECT_EQ(five.options->visibleColumns, QStringList{"e"});
    // Unticking the last remaining column clears the list back to unset, so the menu again shows
    // Auto and every column ticked.
    five.options = choose(five, "Columns", "E");
    EXPECT_FALSE(five.options->visibleColumns.has_value());
    EXPECT_EQ(columnsMenu(five), (QStringList{"✓ Auto (first 8)", "✓ A", "✓ B", "✓ C", "✓ D", "✓ E"}));

    // Ticking keeps the table's order, not the clicks'.
    ViewOptions totalAndId;
    totalAndId.visibleColumns = QStringList{"total", "id"};
    // The stored list is in the order total, id. Ticking Name rebuilds it in table order as id,
    // name, total.
    EXPECT_EQ(choose(design("people", "table", totalAndId), "Columns", "Name").visibleColumns,
              (QStringList{"id", "name", "total"}));

    // A stored name that is no longer a column: unticking the last real one leaves an empty list.
    ViewOptions stale;
    stale.visibleColumns = QStringList{"old", "name"};
    PageDesign people = design("people", "table", stale);
    // The stale "old" is dropped when the list is rebuilt, so unticking "name" leaves an empty but
    // set list rather than unset.
    people.options = choose(people, "Columns", "Name");
    EXPECT_EQ(people.options->visibleColumns, QStringList{});
    // With an empty set list, neither Auto nor any column is ticked, yet the label still counts
    // one option.
    EXPECT_EQ(columnsMenu(people), (QStringList{"Auto (first 8)", "Id", "Name", "Total"}));
    EXPECT_EQ(RowOptionsMenu::label(RowOptionsMenu::activeOptionCount(people.options)), "Options •1");
}

TEST(RowOptionsMenuTree, MeasuresTotalsAndTopN)
{
    const PageDesign products = design("products", "dashboard");
    // A measure is stored as the aggregate, a colon and the column name, e.g. "sum:unit_price".
    EXPECT_EQ(choose(products, "Measure", "Sum of Unit Price").measure, std::optional<QString>("sum:unit_price"));
    EXPECT_EQ(choose(products, "Measure", "Average Unit Price").measure, std::optional<QString>("avg:unit_price"));
    ViewOptions kpiOptions;
    // Searches KPIs for "Total field" with or without the submenu suffix, then applies its "Unit
    // Price" child to a blank record.
    for (const Node& node : RowOptionsMenu::build(fixtureSchema(), products, 0))
        if (node.title == QLatin1String("KPIs"))
            for (const Node& item : node.children)
                if (item.title == QLatin1String("Total field >") || item.title == QLatin1String("Total field"))
                    for (const Node& total : item.children)
                        if (total.title == QLatin1String("Unit Price"))
                            total.change(kpiOptions);
    EXPECT_EQ(kpiOptions.kpiMeasure, std::optional<QString>("sum:unit_price"));

    struct Case {
        std::optional<qint64> topN;
        QStringList categories;
    };
    // A topN of 7 is not a menu choice, so nothing in Categories is ticked. Unset ticks "All".
    for (const Case& c : {Case{std::nullopt, {"✓ All", "Top 5", "Top 10"}}, Case{5, {"All", "✓ Top 5", "Top 10"}},
                          Case{7, {"All", "Top 5", "Top 10"}}, Case{10, {"All", "Top 5", "✓ Top 10"}}}) {
        ViewOptions options;
        options.topN = c.topN;
        QStringList titles;
        for (const Node& node : RowOptionsMenu::build(fixtureSchema(), design("products", "charts", options), 0))
            if (node.title == QLatin1String("Categories"))
                for (const Node& item : node.children)
                    titles << item.title;
        EXPECT_EQ(titles, c.categories) << c.topN.value_or(-1);
    }

    // A filter marks the button and adds the bullet.
    ViewOptions filtered;
    filtered.filterColumn = QStringLiteral("name");
    const QList<Node> nodes = RowOptionsMenu::build(fixtureSchema(), design("products", "table", filtered), 0);
    // Only filterColumn is set, and that alone changes the first node's title to a ticked,
    // bulleted filter entry.
    ASSERT_FALSE(nodes.isEmpty());
    EXPECT_EQ(nodes.first().title, "✓ Filter •…");
}
