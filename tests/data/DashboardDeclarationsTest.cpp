/*
 * Checks that the declaration records of a dashboard page (lists, values, charts, searches and
 * mutations) turn into the expected JSON dictionaries, and that databaseObject gathers them into
 * one object. Each case compares a record's dictionaryForm, sometimes called with an id suffix,
 * against a hand-written JSON literal. This pins which fields appear, which are dropped and how
 * numbers are written. The second test builds whole objects from groups of records and an optional
 * form binding.
 */
#include "data/DashboardDeclarations.h"

#include <gtest/gtest.h>

using namespace DashboardGenerator;
using nlohmann::json;

// Each record shape is built first, then its dictionaryForm is compared with a literal, so an
// unset optional field must be absent from the JSON rather than present as null.
TEST(DashboardDeclarations, DictionaryForms)
{
    ListDecl list{"orders-grid", "orders"};
    // Numbers are written as strings in the dictionary, so limit 200 is expected as "200" and
    // range 30 as "30".
    list.limit = 200;
    list.range = 30;
    list.dateColumns = {"created_at"};

    // Copies the base list, so fullList keeps limit, range and dateColumns and adds every
    // remaining optional field, while list itself stays as it was.
    ListDecl fullList = list;
    fullList.order = "amount:DESC";
    fullList.rangeColumn = "created_at";
    fullList.filterColumn = "status";
    fullList.filterValue = "open";
    fullList.dateFormat = "d/m/Y";

    // Only the filter column is set, yet the expected form pairs it with an empty filterValue.
    ListDecl filterOnly{"g", "t"};
    filterOnly.filterColumn = "status";

    // The case name and expected form show that the range column is dropped when no range is set,
    // leaving only column next to the aggregate.
    ValueDecl value{"orders-kpi-last", "orders", "max", QString("created"), QString("created")};
    ValueDecl rangedValue{"k", "t", "count"};
    rangedValue.range = 7;
    rangedValue.filterColumn = "s";
    rangedValue.filterValue = "x";

    // bareChart leaves valueColumn unset and the rest at defaults, which the expected form shows
    // by omitting bucket, split and valueColumn.
    ChartDecl bareChart{"c", "t", "status", std::nullopt, "count"};
    ChartDecl fullChart{"orders-time", "orders", "created", QString("amount"), "sum", "week", 5,
                        QString("created"), 30, QString("status"), QString("open"), "region"};

    // The two booleans pick the allowed actions. With false then true only "update" is allowed,
    // and the database-object test shows true, true giving ["delete", "update"].
    MutationDecl updateOnly{"g", "t", false, true};
    MutationDecl neither{"g", "t", false, false};

    // Pairs each actual dictionary with its expected JSON so one loop can report a failing case by
    // name together with the actual dump.
    struct Case {
        const char* name;
        json actual;
        json expected;
    };
    // In the suffix case, "-r3" is appended to into only (orders-grid becomes orders-grid-r3),
    // while table is unchanged.
    const Case cases[] = {
        {"list: range without column gives empty column, empty format drops date columns",
         list.dictionaryForm(), {{"into", "orders-grid"}, {"table", "orders"}, {"limit", "200"}, {"range", "30"}, {"rangeColumn", ""}}},
        {"list: every field",
         fullList.dictionaryForm(),
         {{"into", "orders-grid"}, {"table", "orders"}, {"limit", "200"}, {"order", "amount:DESC"}, {"range", "30"},
          {"rangeColumn", "created_at"}, {"filterColumn", "status"}, {"filterValue", "open"},
          {"dateColumns", {"created_at"}}, {"dateFormat", "d/m/Y"}}},
        {"list: suffix reaches into only",
         ListDecl{"orders-grid", "orders"}.dictionaryForm("-r3"), {{"into", "orders-grid-r3"}, {"table", "orders"}}},
        {"list: filter column without value", filterOnly.dictionaryForm(),
         {{"into", "g"}, {"table", "t"}, {"filterColumn", "status"}, {"filterValue", ""}}},
        {"value: range column without range is dropped", value.dictionaryForm(),
         {{"into", "orders-kpi-last"}, {"table", "orders"}, {"aggregate", "max"}, {"column", "created"}}},
        {"value: range and filter", rangedValue.dictionaryForm("-r2"),
         {{"into", "k-r2"}, {"table", "t"}, {"aggregate", "count"}, {"range", "7"}, {"rangeColumn", ""},
          {"filterColumn", "s"}, {"filterValue", "x"}}},
        {"chart: empty bucket and split left out", bareChart.dictionaryForm(),
         {{"into", "c"}, {"table", "t"}, {"labelColumn", "status"}, {"aggregate", "count"}}},
        {"chart: every field", fullChart.dictionaryForm(),
         {{"into", "orders-time"}, {"table", "orders"}, {"labelColumn", "created"}, {"valueColumn", "amount"},
          {"aggregate", "sum"}, {"bucket", "week"}, {"top", "5"}, {"range", "30"}, {"rangeColumn", "created"},
          {"filterColumn", "status"}, {"filterValue", "open"}, {"split", "region"}}},
        {"search", SearchDecl{"g", "t", {"a", "b"}}.dictionaryForm("-r2"),
         {{"into", "g-r2"}, {"table", "t"}, {"columns", {"a", "b"}}}},
        {"mutation: update only", updateOnly.dictionaryForm(), {{"into", "g"}, {"table", "t"}, {"allow", {"update"}}}},
        {"mutation: neither", neither.dictionaryForm(), {{"into", "g"}, {"table", "t"}, {"allow", json::array()}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name << "\n" << c.actual.dump();
}

// databaseObject takes lists, values, charts, searches, mutations, an optional binding and an
// optional suffix, and leaves out the groups given as empty, except lists.
TEST(DashboardDeclarations, DatabaseObject)
{
    // An editable page of tasks(title) with a row limit of 50.
    ListDecl list{"tasks-grid", "tasks"};
    list.limit = 50;
    // The binding adds top-level table and map keys to the object, and its required inputs do not
    // appear there.
    const FormBinding binding{"tasks", {{"title", "title"}}, {"title"}};
    const json object = databaseObject({list}, {}, {}, {}, {MutationDecl{"tasks-grid", "tasks", true, true}}, binding);
    EXPECT_EQ(object, json::parse(R"({
        "lists": [{"into": "tasks-grid", "table": "tasks", "limit": "50"}],
        "mutations": [{"into": "tasks-grid", "table": "tasks", "allow": ["delete", "update"]}],
        "table": "tasks",
        "map": {"title": "title"}})"));

    // With nothing to declare, the object still carries an empty lists array and nothing else.
    EXPECT_EQ(databaseObject({}, {}, {}, {}, {}, std::nullopt), json::parse(R"({"lists": []})"));

    // The trailing "-r2" suffix reaches the into of every group, and with no mutations and no
    // binding, neither mutations nor table appears.
    const json all = databaseObject({list}, {ValueDecl{"k", "tasks", "count"}}, {ChartDecl{"c", "tasks", "title", {}, "count"}},
                                    {SearchDecl{"tasks-grid", "tasks", {"title"}}}, {}, std::nullopt, "-r2");
    EXPECT_EQ(all["values"][0]["into"], "k-r2");
    EXPECT_EQ(all["charts"][0]["into"], "c-r2");
    EXPECT_EQ(all["searches"][0]["into"], "tasks-grid-r2");
    EXPECT_FALSE(all.contains("mutations"));
    EXPECT_FALSE(all.contains("table"));
}
