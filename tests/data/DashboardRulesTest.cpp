/*
 * Unit tests for the DashboardRules functions. Each rule takes the options (or one optional field
 * of them) plus a table, field list or fallback mark, and returns the setting to use. The tests
 * pin the defaults, the exact spellings each rule accepts and the clamps on numbers. Most checks
 * run over case tables and stream the case name into each failure, so a failing row is named
 * without stopping the loop. The orders fixture gives the filter, split, sort and visible-column
 * rules real text, number, date and boolean columns to check against.
 */
#include "data/DashboardRules.h"

#include <gtest/gtest.h>

using namespace DashboardGenerator;
using Type = DatabaseSchema::FieldType;

namespace {

// Every test table is called orders and leaves its three optional members unset.
DatabaseSchema::Table table(const QList<DatabaseSchema::Field>& fields)
{
    return {QStringLiteral("orders"), fields, std::nullopt, std::nullopt, std::nullopt};
}

const DatabaseSchema::Table orders = table({{"title", Type::text, true},
                                            {"amount", Type::number, false},
                                            {"created", Type::date, false},
                                            {"status", Type::text, false},
                                            {"paid", Type::boolean, false}});

// Builds ViewOptions by running the setter on a default-constructed value. The parameter is auto,
// so any callable taking ViewOptions& works.
ViewOptions with(auto set)
{
    ViewOptions o;
    set(o);
    return o;
}

}  // namespace

TEST(DashboardRules, NoOptionsGiveTheDefaults)
{
    // A default-constructed Options holds no ViewOptions at all, which differs from holding an
    // empty one.
    const Options none;
    EXPECT_EQ(timeBucket(none), "date");
    EXPECT_EQ(timeMark(none, "line"), QString("line"));
    // With an empty fallback there is no time mark. categoryMark falls back to "bar" instead.
    EXPECT_EQ(timeMark(none, ""), std::nullopt);
    EXPECT_EQ(categoryMark(none, "line"), "line");
    EXPECT_EQ(categoryMark(none, ""), "bar");
    EXPECT_FALSE(filterColumn(none, orders));
    EXPECT_FALSE(splitColumn(none, orders));
    // When both a category column and a time column are available and no kind is chosen, the time
    // chart wins.
    EXPECT_EQ(chartKind(none, QString("title"), QString("created")), "time");
    EXPECT_FALSE(rowLimit(none));
    EXPECT_EQ(topN(none, "bar"), 10);
    EXPECT_FALSE(timeRange(none, true));
    EXPECT_EQ(kpiMode(none), KpiMode::full);
    EXPECT_FALSE(chartHidden(none, "dashboard"));
    // dateFormat, measure, sortOrder and visibleColumns take the single optional field rather than
    // the whole options. An empty string means no date format was chosen.
    EXPECT_EQ(dateFormat(std::nullopt), "");
    EXPECT_EQ(measure(std::nullopt, {"amount"}), (Measure{"count", std::nullopt}));
    EXPECT_FALSE(sortOrder(std::nullopt, orders.fields));
    EXPECT_FALSE(visibleColumns(std::nullopt, orders.fields));
}

TEST(DashboardRules, MarksBucketsAndKinds)
{
    struct Case {
        const char* name;
        ViewOptions options;
        QString fallback;
        std::optional<QString> timeMark;
        QString categoryMark;
    };
    // From these rows: "pie" is never returned by either rule and falls through to the fallback.
    // "donut" comes out of both rules, whether it is the fallback or is set as the category mark.
    // A "stacked-bar" time mark is kept, while the category side falls back to "bar" when the
    // fallback is empty.
    const Case cases[] = {
        {"time mark pie ignores the fallback", with([](auto& o) { o.timeMark = "pie"; }), "line", std::nullopt, "line"},
        {"time mark from the donut fallback", {}, "donut", QString("donut"), "donut"},
        {"stacked-bar time mark", with([](auto& o) { o.timeMark = "stacked-bar"; }), "", QString("stacked-bar"), "bar"},
        {"category pie falls back to the row", with([](auto& o) { o.categoryMark = "pie"; }), "line", QString("line"), "line"},
        {"category pie without row mark", with([](auto& o) { o.categoryMark = "pie"; }), "", std::nullopt, "bar"},
        {"category donut", with([](auto& o) { o.categoryMark = "donut"; }), "line", QString("line"), "donut"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeMark(c.options, c.fallback), c.timeMark) << c.name;
        EXPECT_EQ(categoryMark(c.options, c.fallback), c.categoryMark) << c.name;
    }
    // The bucket is matched case-sensitively, so "Week" is refused and the default "date" is used.
    EXPECT_EQ(timeBucket(with([](auto& o) { o.timeBucket = "Week"; })), "date");
    EXPECT_EQ(timeBucket(with([](auto& o) { o.timeBucket = "month"; })), "month");

    // A requested kind is honoured only when its column exists; otherwise the rule picks whatever
    // column is available. A "none" request with only a category column still yields "category",
    // and "none" comes back only when neither column exists.
    const auto category = with([](auto& o) { o.chartKind = "category"; });
    EXPECT_EQ(chartKind(category, QString("title"), QString("created")), "category");
    EXPECT_EQ(chartKind(category, std::nullopt, QString("created")), "time");
    EXPECT_EQ(chartKind(with([](auto& o) { o.chartKind = "none"; }), QString("title"), std::nullopt), "category");
    EXPECT_EQ(chartKind(category, std::nullopt, std::nullopt), "none");
}

TEST(DashboardRules, FiltersAndSplits)
{
    struct Case {
        const char* name;
        std::optional<QString> column;
        std::optional<QString> value;
        bool kept;
    };
    // An accepted value has 1 to 64 characters drawn from ASCII letters, digits, spaces and ( ) @
    // . : / _ -. A semicolon, a quote or a non-ASCII letter refuses it. The column must be an
    // existing text column, so the number column amount and the missing column region are both
    // refused.
    const Case cases[] = {
        {"valid", "status", "Open (new) a@b.c:1/2_x-y", true},
        {"number column", "amount", "5", false},
        {"empty value", "status", "", false},
        {"65 characters", "status", QString(65, u'a'), false},
        {"64 characters", "status", QString(64, u'a'), true},
        {"semicolon", "status", "a;b", false},
        {"quote", "status", "a'b", false},
        {"non-ASCII letter", "status", "caf\u00E9", false},
        {"missing column", "region", "north", false},
        {"value without column", std::nullopt, "north", false},
    };
    for (const Case& c : cases) {
        const auto options = with([&](auto& o) {
            o.filterColumn = c.column;
            o.filterValue = c.value;
        });
        const auto filter = filterColumn(options, orders);
        EXPECT_EQ(filter.has_value(), c.kept) << c.name;
        // The filter's contents are compared only on rows where it was expected to be kept.
        if (filter && c.kept) {
            EXPECT_EQ(*filter, (Filter{*c.column, *c.value})) << c.name;
        }
    }
    // A split column must be an existing text column, so the date column created and the unknown
    // nope both give nothing.
    EXPECT_EQ(splitColumn(with([](auto& o) { o.splitBy = "status"; }), orders), QString("status"));
    EXPECT_FALSE(splitColumn(with([](auto& o) { o.splitBy = "created"; }), orders));
    EXPECT_FALSE(splitColumn(with([](auto& o) { o.splitBy = "nope"; }), orders));
}

TEST(DashboardRules, MeasuresSortsAndColumns)
{
    const QStringList numbers{"amount"};
    struct MeasureCase {
        const char* text;
        Measure expected;
    };
    // Only lowercase sum or avg followed by a listed number column is accepted. Anything else,
    // including max, uppercase SUM, an empty column or the text column title, falls back to a
    // plain count.
    const MeasureCase measures[] = {
        {"sum:amount", {"sum", QString("amount")}},
        {"avg:amount", {"avg", QString("amount")}},
        {"SUM:amount", {"count", std::nullopt}},
        {"sum:", {"count", std::nullopt}},
        {"sum:title", {"count", std::nullopt}},
        {"max:amount", {"count", std::nullopt}},
    };
    for (const auto& c : measures)
        EXPECT_EQ(measure(QString(c.text), numbers), c.expected) << c.text;

    struct SortCase {
        const char* text;
        std::optional<QString> expected;
    };
    // The column must exist in the fields and be followed by a colon and some text. A
    // case-insensitive asc gives ASC, and any other text, such as up, :asc or b:c, gives DESC.
    const SortCase sorts[] = {
        {"amount:Asc", QString("amount:ASC")}, {"amount:up", QString("amount:DESC")},
        {"missing:ASC", std::nullopt},         {"title:desc", QString("title:DESC")},
        {"title", std::nullopt},               {"title:", std::nullopt},
        {":ASC", std::nullopt},                {"title::asc", QString("title:DESC")},
        {"title:b:c", QString("title:DESC")},
    };
    for (const auto& c : sorts)
        EXPECT_EQ(sortOrder(QString(c.text), orders.fields), c.expected) << c.text;

    const auto abc = table({{"a", Type::text, false}, {"b", Type::text, false}, {"c", Type::text, false}});
    // The result follows the table's field order, not the list's order, with duplicates and
    // unknown names dropped. When no names survive, the result is nullopt rather than an empty
    // list.
    const auto visible = visibleColumns(QStringList{"c", "a", "a", "zz"}, abc.fields);
    ASSERT_TRUE(visible);
    ASSERT_EQ(visible->size(), 2);
    EXPECT_EQ((*visible)[0].name, "a");
    EXPECT_EQ((*visible)[1].name, "c");
    EXPECT_FALSE(visibleColumns(QStringList{"zz"}, abc.fields));

    // Only the lowercase codes are recognised. Any other code gives an empty format.
    EXPECT_EQ(dateFormat(QString("dmy")), "d/m/Y");
    EXPECT_EQ(dateFormat(QString("mdy")), "m/d/Y");
    EXPECT_EQ(dateFormat(QString("human")), "j M Y");
    EXPECT_EQ(dateFormat(QString("DMY")), "");
}

TEST(DashboardRules, NumbersModesAndVisibility)
{
    // The limit is clamped into 1..500, so 0 and -4 become 1 and 1000 becomes 500.
    auto limit = [](qint64 n) { return rowLimit(with([&](auto& o) { o.rowLimit = n; })); };
    EXPECT_EQ(limit(0), 1);
    EXPECT_EQ(limit(-4), 1);
    EXPECT_EQ(limit(1000), 500);
    EXPECT_EQ(limit(42), 42);

    // Zero, negative or unset falls back to the default for the mark: 10 for bar and 8 for donut.
    // A donut is also capped at 8, so 20 becomes 8 while bar keeps 20.
    auto top = [](std::optional<qint64> n, const QString& mark) { return topN(with([&](auto& o) { o.topN = n; }), mark); };
    // Unset, a category chart shows the ten largest groups, not one per value.
    EXPECT_EQ(top(0, "bar"), 10);
    EXPECT_EQ(top(std::nullopt, "bar"), 10);
    EXPECT_EQ(top(20, "bar"), 20);
    EXPECT_EQ(top(20, "donut"), 8);
    EXPECT_EQ(top(3, "donut"), 3);
    EXPECT_EQ(top(std::nullopt, "donut"), 8);
    EXPECT_EQ(top(-1, "donut"), 8);

    // The range is capped at 3650, and it is dropped when it is zero or the table has no date
    // column.
    auto range = [](qint64 n, bool hasDate) { return timeRange(with([&](auto& o) { o.timeRange = n; }), hasDate); };
    EXPECT_EQ(range(5000, true), 3650);
    EXPECT_EQ(range(30, true), 30);
    EXPECT_EQ(range(30, false), std::nullopt);
    EXPECT_EQ(range(0, true), std::nullopt);

    // The mode is matched case-sensitively, so "None" is refused and the full default is kept.
    EXPECT_EQ(kpiMode(with([](auto& o) { o.kpiMode = "None"; })), KpiMode::full);
    EXPECT_EQ(kpiMode(with([](auto& o) { o.kpiMode = "none"; })), KpiMode::none);
    EXPECT_EQ(kpiMode(with([](auto& o) { o.kpiMode = "count"; })), KpiMode::count);

    // Hiding the chart takes effect only on the "dashboard" view.
    const auto hidden = with([](auto& o) { o.chartHidden = true; });
    EXPECT_TRUE(chartHidden(hidden, "dashboard"));
    EXPECT_FALSE(chartHidden(hidden, "charts"));
}

TEST(DashboardRules, LabelsAndHumanize)
{
    // sum becomes "Total" and avg becomes "Average", each followed by the humanized column name. A
    // count uses the given fallback label unchanged.
    EXPECT_EQ(measureLabel({"sum", QString("unit_price")}, "x"), "Total Unit Price");
    EXPECT_EQ(measureLabel({"avg", QString("amount")}, "x"), "Average Amount");
    EXPECT_EQ(measureLabel({"count", std::nullopt}, "Orders"), "Orders");
    EXPECT_EQ(appendingTop(5, "Orders by Region"), QString("Orders by Region \u00B7 top 5"));

    struct Case {
        QString input;
        QString expected;
    };
    // Underscores become single spaces and are dropped at the ends or when repeated. Each word's
    // first letter is uppercased without lowering the rest, so camelCase becomes CamelCase.
    // Uppercasing ß gives SS, as in "SStraße".
    const Case cases[] = {
        {"order_items", "Order Items"}, {"__created__at_", "Created At"}, {"camelCase", "CamelCase"},
        {"a1_b", "A1 B"},               {"", ""},                         {"\u00DFtra\u00DFe", "SStra\u00DFe"},
        {"\u00E9t\u00E9", "\u00C9t\u00E9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanize(c.input), c.expected) << c.input.toStdString();
}

TEST(DashboardRules, IdentifierPatterns)
{
    // An identifier starts with a lowercase letter and is at most 64 characters: "a" plus 63 nines
    // passes, and one more fails. Uppercase letters, a leading digit, a trailing newline and the
    // empty string are all refused.
    EXPECT_TRUE(isIdentifier("a"));
    EXPECT_TRUE(isIdentifier("a" + QString(63, u'9')));
    EXPECT_FALSE(isIdentifier("a" + QString(64, u'9')));
    EXPECT_FALSE(isIdentifier("Orders"));
    EXPECT_FALSE(isIdentifier("2024_sales"));
    EXPECT_FALSE(isIdentifier("a\n"));
    EXPECT_FALSE(isIdentifier(""));
    // Node ids allow mixed case, digits, hyphens and underscores. 81 characters or a space is
    // refused.
    EXPECT_TRUE(isNodeId("Orders-grid_2"));
    EXPECT_FALSE(isNodeId(QString(81, u'a')));
    EXPECT_FALSE(isNodeId("a b"));
}
