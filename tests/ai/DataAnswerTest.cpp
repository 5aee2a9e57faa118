/*
 * Checks how a model's reply is turned into a query plan or refused, and how a plan becomes
 * parameterised SQL. Most cases go through decodeReply against one shared five-table schema.
 * outcomeText flattens each Outcome to a single string, so one expected line pins every plan field
 * or every message at once. Other tables of cases cover LenientInt, filter value text, cleanedName
 * and field lookup, and buildQuery's SQL, parameters, description and row limit. The backtick test
 * builds its own table list and calls decodeReply on it directly.
 */
#include "ai/DataAnswer.h"
#include "ai/DataAnswerPlanDTO.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using DataAnswer::Outcome;
using DataAnswer::Plan;
using FT = DatabaseSchema::FieldType;
using Kind = Outcome::Kind;

namespace {

// Builds a Table from a name and a field list. Only these two vary between the test tables.
DatabaseSchema::Table table(const QString& name, QList<DatabaseSchema::Field> fields)
{
    // The three trailing members are brace-initialised to empty values. None of the cases here set
    // them.
    return {name, std::move(fields), {}, {}, {}};
}

// orders: a created_at column and a second date column; Visits: created_at
// that is no date and one real date; events: two dates; tags: none.
const QList<DatabaseSchema::Table>& schema()
{
    // This function-local static is built once, on the first call. Every decode and direct lookup
    // then shares the same list. Order matters: CleanedName takes schema().first() as orders.
    // Visits has a text created_at, so a time range falls back to seen_on. "empty" has no columns,
    // so a listing on it becomes SELECT *.
    static const QList<DatabaseSchema::Table> tables{
        table(QStringLiteral("orders"),
              {{QStringLiteral("status"), FT::text, true},
               {QStringLiteral("amount"), FT::number, true},
               {QStringLiteral("region"), FT::text, false},
               {QStringLiteral("paid"), FT::boolean, false},
               {QStringLiteral("Created_At"), FT::datetime, false},
               {QStringLiteral("shipped_on"), FT::date, false},
               {QStringLiteral("Note"), FT::text, false}}),
        table(QStringLiteral("Visits"),
              {{QStringLiteral("created_at"), FT::text, false}, {QStringLiteral("seen_on"), FT::date, false}}),
        table(QStringLiteral("events"),
              {{QStringLiteral("name"), FT::text, true},
               {QStringLiteral("starts"), FT::date, false},
               {QStringLiteral("ends"), FT::datetime, false}}),
        table(QStringLiteral("tags"), {{QStringLiteral("label"), FT::text, true}, {QStringLiteral("weight"), FT::number, false}}),
        table(QStringLiteral("empty"), {}),
    };
    // Returning a reference to the static avoids copying the list on each decode.
    return tables;
}

// Every walk case is decoded against schema(). Only NamesWithBackticks supplies its own tables.
Outcome decode(const QString& reply) { return DataAnswer::decodeReply(reply, schema()); }

// Every field of a plan on one line, so a table row pins all of them.
std::string summary(const Plan& plan)
{
    // A missing optional prints as "-". A present but empty string prints as nothing, so "field=-"
    // in an expectation means absent, not blank.
    auto text = [](const std::optional<QString>& s) { return s ? s->toStdString() : std::string("-"); };
    std::string out = plan.table.name.toStdString();
    // The aggregate prints through rawValue. For example, a reply with "COUNT" appears as
    // "agg=count".
    out += " agg=" + (plan.aggregate ? DataAnswer::rawValue(*plan.aggregate).toStdString() : std::string("-"));
    out += " field=" + text(plan.field) + " filters=[";
    // Filters are joined with "; ", each as "field op value". An empty value leaves a trailing
    // space, as in "status equals " for a null value.
    for (qsizetype i = 0; i < plan.filters.size(); ++i)
        out += (i ? "; " : "") + plan.filters[i].field.toStdString() + " " + plan.filters[i].op.toStdString() + " " +
               plan.filters[i].value.toStdString();
    // The time field and the window length share one slot, separated by "/". For example,
    // "time=Created_At/30", or "shipped_on/-" when no range was given.
    out += "] time=" + text(plan.timeField) + "/" +
           (plan.timeRangeDays ? std::to_string(*plan.timeRangeDays) : std::string("-"));
    // topN and rowLimit are plain numbers and always print. ascending prints as asc or desc.
    // plainListing shows the defaults: top=10, desc, limit=10.
    out += " group=" + text(plan.groupBy) + " top=" + std::to_string(plan.topN) + " order=" + text(plan.orderByField) +
           (plan.ascending ? " asc" : " desc") + " limit=" + std::to_string(plan.rowLimit);
    return out;
}

// What an outcome is, in one comparable line: the plan summary, the
// messages joined by " | ", or "not data".
std::string outcomeText(const Outcome& outcome)
{
    // Each of the three kinds gives a distinct prefix. An invalid outcome lists every message in
    // the order they were added.
    switch (outcome.kind()) {
    case Kind::plan: return "plan " + summary(outcome.plan());
    case Kind::invalid: return "invalid " + outcome.messages().join(QStringLiteral(" | ")).toStdString();
    case Kind::notData: return "not data";
    }
    // This line is reached only for a kind outside the three cases. The empty string it returns
    // cannot equal any expectation.
    return {};
}

// name labels the case in failure traces. reply is the raw model text. expected is the outcomeText
// line.
struct Case {
    const char* name;
    QString reply;
    std::string expected;
};

// EXPECT_EQ rather than ASSERT lets all cases run after one fails. The reply text is streamed with
// the failure for context.
void walk(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the case name to any failure inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeText(decode(c.reply)), c.expected) << c.reply.toStdString();
    }
}

// Any reply from which no JSON plan can be decoded, and which has no NOT_DATA marker, ends with
// this single message.
const std::string notValid = "invalid The reply was not a valid JSON plan.";
// An unknown, missing or "None" table gives only this message. No later step adds another, even
// when other keys are also wrong.
const std::string noTable = "invalid Table must be one of the listed schema tables.";
// The default plan for orders when the reply sets nothing else: no aggregate, no filters, no
// window, top 10, descending, 10 rows.
const std::string plainListing = "plan orders agg=- field=- filters=[] time=-/- group=- top=10 order=- desc limit=10";

}  // namespace

// The NOT_DATA marker is matched in any letter case and anywhere in the text. It also wins when
// the JSON fails to decode, so a failed decode whose text contains the key still counts as not
// data. A JSON object is found inside surrounding prose or code fences, or inside an array. Two
// objects in a row, a raw tab in a string, or a brace followed by a combining mark fail the
// decode. Wrong value types fail it too, except for integers, which are read leniently. For
// example, topN [1] reads as 0, and 0 then clamps to 1.
TEST(DataAnswerDecoding, RepliesAndMarkers)
{
    walk({
        {"just the marker", QStringLiteral("NOT_DATA"), "not data"},
        {"marker in prose, any letter case", QStringLiteral("Sorry, that is Not_Data for me."), "not data"},
        {"not_data true wins over a table", QStringLiteral(R"({"not_data": true, "table": "orders"})"), "not data"},
        {"not_data false is a plan", QStringLiteral(R"({"not_data": false, "table": "orders"})"), plainListing},
        {"prose and a code fence around the object",
         QStringLiteral("Here you go:\n```json\n{\"table\": \"orders\"}\n```\nAnything else?"), plainListing},
        {"only closing brace before the opening one", QStringLiteral("} nothing here {"), notValid},
        {"no braces, no marker", QStringLiteral("The total is 42."), notValid},
        {"empty reply", QString(), notValid},
        {"broken JSON", QStringLiteral(R"({"table": "orders",})"), notValid},
        {"broken JSON holding the marker", QStringLiteral(R"({"table": not_data})"), "not data"},
        {"two objects in a row", QStringLiteral(R"({"table": "orders"} {"table": "tags"})"), notValid},
        {"filter without value", QStringLiteral(R"({"table": "orders", "filters": [{"field": "status"}]})"), notValid},
        {"filter value null is allowed",
         QStringLiteral(R"({"table": "orders", "filters": [{"field": "status", "value": null}]})"),
         "plan orders agg=- field=- filters=[status equals ] time=-/- group=- top=10 order=- desc limit=10"},
        {"null filter entry", QStringLiteral(R"({"table": "orders", "filters": [null]})"), notValid},
        {"number under table", QStringLiteral(R"({"table": 5})"), notValid},
        {"number under table with the marker", QStringLiteral(R"(NOT_DATA {"table": 5})"), "not data"},
        // The decode fails; the key itself then reads as the marker.
        {"string under not_data", QStringLiteral(R"({"not_data": "false", "table": "orders"})"), "not data"},
        {"object under filters", QStringLiteral(R"({"table": "orders", "filters": {"field": "status"}})"), notValid},
        {"number under a filter's op",
         QStringLiteral(R"({"table": "orders", "filters": [{"field": "status", "op": 1, "value": "x"}]})"), notValid},
        {"boolean under groupBy", QStringLiteral(R"({"table": "orders", "groupBy": true})"), notValid},
        {"array under order", QStringLiteral(R"({"table": "orders", "order": ["asc"]})"), notValid},
        {"null counts as missing",
         QStringLiteral(R"({"not_data": null, "table": "orders", "aggregate": null, "filters": null, "topN": null,
                            "rowLimit": null, "order": null})"),
         plainListing},
        {"unknown keys are ignored", QStringLiteral(R"({"table": "orders", "sql": "DROP TABLE orders", "limit": 3})"),
         plainListing},
        {"keys match exactly", QStringLiteral(R"({"Table": "orders"})"), noTable},
        {"other spellings are not read", QStringLiteral(R"({"table": "orders", "row_limit": 3, "top_n": 3})"),
         plainListing},
        {"the object inside an array", QStringLiteral(R"([{"table": "orders"}])"), plainListing},
        {"a raw tab inside a JSON string", QStringLiteral("{\"table\": \"\torders\"}"), notValid},
        {"a brace joined to a combining mark is no brace",
         QStringLiteral("{\u0301\"table\": \"orders\"}"), notValid},
        {"lenient numbers never fail the decode", QStringLiteral(R"({"table": "orders", "topN": [1], "rowLimit": {}})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=1 order=- desc limit=1"},
    });
}

// Numbers keep their integer part, truncated toward zero, so 7.9 gives 7 and -2.5 gives -2.
// Numbers beyond 64 bits saturate to INT64_MAX or INT64_MIN. Strings are read only when the whole
// text, after trimming space separators, is an optional sign and ASCII digits. Line breaks are not
// trimmed. Unlike numbers, an out-of-range string gives 0 rather than saturating. Booleans, arrays
// and objects give 0.
TEST(DataAnswerDecoding, LenientInt)
{
    struct Row {
        const char* json;
        qint64 expected;
    };
    // 18446744073709551615 as a number saturates to INT64_MAX. "9223372036854775808" as a string,
    // one past the maximum, gives 0.
    const Row rows[] = {
        {"12", 12},
        {"-7", -7},
        {"5.0", 5},
        {"7.9", 7},
        {"-2.5", -2},
        {"9223372036854775807", INT64_MAX},
        {"18446744073709551615", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999999", INT64_MIN},
        {"1e300", INT64_MAX},
        {"-1e300", INT64_MIN},
        {R"("12")", 12},
        {R"("+12")", 12},
        {R"("-12")", -12},
        {R"(" \t12\t ")", 12},
        {"\"\u00a012\u3000\u2009\"", 12},
        {R"("12\n")", 0},
        {R"("\n12")", 0},
        {R"("1 2")", 0},
        {R"("12.5")", 0},
        {R"("1e3")", 0},
        {R"("0x10")", 0},
        {R"("twelve")", 0},
        {R"("")", 0},
        {R"("+")", 0},
        {R"("+-3")", 0},
        {"\"\u0661\u0662\"", 0},
        {R"("9223372036854775807")", INT64_MAX},
        {R"("9223372036854775808")", 0},
        {R"("-9223372036854775808")", INT64_MIN},
        {R"("-9223372036854775809")", 0},
        {"true", 0},
        {"[3]", 0},
        {R"({"value": 3})", 0},
    };
    // Each literal is parsed by nlohmann::json first, so read receives a real JSON value of the
    // matching type.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(DataAnswer::LenientInt::read(nlohmann::json::parse(row.json)).value, row.expected);
    }
}

// Whole-valued numbers print without a fraction, so 5.0, 5e0 and -0.0 give "5", "5" and "0". Large
// magnitudes such as 1e19 and tiny ones such as 1.5e-7 switch to exponent form. The row for
// 18446744073709551615 expects the last digit rounded to ...616, not the literal. Booleans become
// their words. Strings are kept verbatim, trailing space included. null, arrays and objects give
// empty text.
TEST(DataAnswerDecoding, FilterValueText)
{
    struct Row {
        const char* json;
        const char* expected;
    };
    const Row rows[] = {
        {"5", "5"},
        {"5.0", "5"},
        {"5e0", "5"},
        {"-0.0", "0"},
        {"2.5", "2.5"},
        {"0.1", "0.1"},
        {"-3", "-3"},
        {"1e18", "1000000000000000000"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9223372036854775808"},
        {"18446744073709551615", "18446744073709551616"},
        {"1e19", "1e+19"},
        {"2.5e25", "2.5e+25"},
        {"-1e19", "-1e+19"},
        {"1e20", "1e+20"},
        {"1.5e-7", "1.5e-07"},
        {"true", "true"},
        {"false", "false"},
        {R"("Paid ")", "Paid "},
        {R"("")", ""},
        {"null", ""},
        {"[1]", ""},
        {R"({"a": 1})", ""},
    };
    // read is called on the filter value alone. The surrounding filter object plays no part in
    // these rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(DataAnswer::PlanDTO::FilterDTO::Value::read(nlohmann::json::parse(row.json)).text,
                  QString::fromUtf8(row.expected));
    }
}

// The table name matches in any letter case after trimming spaces, tabs and Unicode space
// separators. A line break is kept, so the match fails. The aggregate words none, NULL, nil and
// empty all mean no aggregate. Any aggregate without grouping forces limit=1. count drops the
// field and the order-by. The field takes its schema spelling, so " AMOUNT " becomes amount and
// note becomes Note. A sum over text is refused, and the test name ties the grouping message that
// follows to that refused aggregate.
TEST(DataAnswerValidation, TableAndAggregate)
{
    walk({
        {"table in other letter case with spaces and tabs",
         QStringLiteral("{\"table\": \" \\tORDERS\u00a0\u3000\"}"), plainListing},
        {"a line break around the table is kept", QStringLiteral(R"({"table": "\norders"})"), noTable},
        {"unknown table is the only message",
         QStringLiteral(R"({"table": "customers", "aggregate": "median", "groupBy": "x"})"), noTable},
        {"missing table", QStringLiteral(R"({"aggregate": "count"})"), noTable},
        {"table named none", QStringLiteral(R"({"table": "None"})"), noTable},
        {"aggregate none", QStringLiteral(R"({"table": "orders", "aggregate": "none", "field": "amount"})"), plainListing},
        {"aggregate NULL", QStringLiteral(R"({"table": "orders", "aggregate": "NULL"})"), plainListing},
        {"aggregate nil", QStringLiteral(R"({"table": "orders", "aggregate": " nil "})"), plainListing},
        {"aggregate empty", QStringLiteral(R"({"table": "orders", "aggregate": ""})"), plainListing},
        {"aggregate average",
         QStringLiteral(R"({"table": "orders", "aggregate": "average", "field": "amount"})"),
         "invalid aggregate must be count, sum, avg, min, max or none."},
        {"COUNT in capitals drops a given field and the order",
         QStringLiteral(R"({"table": "orders", "aggregate": "COUNT", "field": "amount", "orderByField": "amount",
                            "rowLimit": 30})"),
         "plan orders agg=count field=- filters=[] time=-/- group=- top=10 order=- desc limit=1"},
        {"sum over a column in other letter case keeps the schema spelling",
         QStringLiteral(R"({"table": "orders", "aggregate": "Sum", "field": " AMOUNT "})"),
         "plan orders agg=sum field=amount filters=[] time=-/- group=- top=10 order=- desc limit=1"},
        {"max", QStringLiteral(R"({"table": "tags", "aggregate": "max", "field": "weight"})"),
         "plan tags agg=max field=weight filters=[] time=-/- group=- top=10 order=- desc limit=1"},
        {"sum over text, then a grouping needs an aggregate",
         QStringLiteral(R"({"table": "orders", "aggregate": "sum", "field": "note", "groupBy": "region"})"),
         "invalid \"Note\" is not numeric — sum/avg/min/max need a number field. | "
         "groupBy needs an aggregate such as count or sum."},
        {"avg without a field",
         QStringLiteral(R"({"table": "orders", "aggregate": "avg"})"),
         "invalid The aggregate field must be a field of orders."},
        {"min over an unknown field",
         QStringLiteral(R"({"table": "Visits", "aggregate": "min", "field": "price"})"),
         "invalid The aggregate field must be a field of Visits."},
    });
}

// plan inserts a filters array into an otherwise bare orders reply. listing gives the expected
// plan line with only the filter text varying.
TEST(DataAnswerValidation, Filters)
{
    auto plan = [](const char* filters) {
        return QStringLiteral(R"({"table": "orders", "filters": %1})").arg(QString::fromUtf8(filters));
    };
    auto listing = [](const std::string& filters) {
        return "plan orders agg=- field=- filters=[" + filters + "] time=-/- group=- top=10 order=- desc limit=10";
    };
    // The op is lower-cased but not trimmed, so " gt" and "" fall here along with unknown words.
    const std::string ops =
        "invalid Filter op must be one of equals, not_equals, contains, gt, gte, lt, lte.";
    // A missing op becomes equals. The field takes its schema spelling. Text values are kept as
    // given. A number field accepts decimal text, or a JSON number printed as in FilterValueText.
    // A boolean field accepts yes, no, true, false, 1 and 0 in any case, without trimming, and
    // stores them as "1" or "0". The first filter of each field and op pair wins. Only the first
    // eight entries are examined, so a bad ninth adds no message.
    walk({
        {"missing op is equals", plan(R"([{"field": "Status", "value": "paid"}])"), listing("status equals paid")},
        {"op lower-cased", plan(R"([{"field": "status", "op": "NOT_EQUALS", "value": "x"}])"),
         listing("status not_equals x")},
        {"op not trimmed", plan(R"([{"field": "status", "op": " gt", "value": "x"}])"), ops},
        {"empty op", plan(R"([{"field": "status", "op": "", "value": "x"}])"), ops},
        {"unknown op", plan(R"([{"field": "status", "op": "like", "value": "x"}])"), ops},
        {"unknown field", plan(R"([{"field": "customer", "value": "x"}])"),
         "invalid Filter fields must be fields of orders."},
        {"missing field", plan(R"([{"value": "x"}])"), "invalid Filter fields must be fields of orders."},
        {"text value kept as given", plan(R"([{"field": "note", "op": "contains", "value": " A b "}])"),
         listing("Note contains  A b ")},
        {"number value 1e3", plan(R"([{"field": "amount", "op": "gt", "value": "1e3"}])"), listing("amount gt 1e3")},
        {"number value -2.5e-3", plan(R"([{"field": "amount", "op": "lt", "value": "-2.5e-3"}])"),
         listing("amount lt -2.5e-3")},
        {"number value as a JSON number", plan(R"([{"field": "amount", "op": "gte", "value": 10.0}])"),
         listing("amount gte 10")},
        {"number value with a trailing space", plan(R"([{"field": "amount", "value": "10 "}])"),
         "invalid \"amount\" is numeric — its filter value must be a number."},
        {"number value that is a word", plan(R"([{"field": "amount", "value": "ten"}])"),
         "invalid \"amount\" is numeric — its filter value must be a number."},
        {"number value empty", plan(R"([{"field": "amount", "value": null}])"),
         "invalid \"amount\" is numeric — its filter value must be a number."},
        {"boolean yes in capitals", plan(R"([{"field": "paid", "value": "YES"}])"), listing("paid equals 1")},
        {"boolean false as JSON", plan(R"([{"field": "paid", "value": false}])"), listing("paid equals 0")},
        {"boolean number 1", plan(R"([{"field": "paid", "value": 1}])"), listing("paid equals 1")},
        {"boolean No", plan(R"([{"field": "paid", "value": "No"}])"), listing("paid equals 0")},
        {"boolean with a leading space", plan(R"([{"field": "paid", "value": " yes"}])"),
         "invalid \"paid\" is on/off — use true or false."},
        {"boolean word on", plan(R"([{"field": "paid", "value": "on"}])"),
         "invalid \"paid\" is on/off — use true or false."},
        {"same field and op: the first wins",
         plan(R"([{"field": "status", "value": "a"}, {"field": "STATUS", "op": "equals", "value": "b"}])"),
         listing("status equals a")},
        {"same field, two ops: both kept",
         plan(R"([{"field": "amount", "op": "gt", "value": "1"}, {"field": "amount", "op": "lt", "value": "9"}])"),
         listing("amount gt 1; amount lt 9")},
        {"a refused filter does not block a later one with the same field and op",
         plan(R"([{"field": "amount", "value": "x"}, {"field": "amount", "value": "3"}])"),
         "invalid \"amount\" is numeric — its filter value must be a number."},
        {"a ninth filter is ignored even when invalid",
         plan(R"([{"field": "status", "op": "equals", "value": "1"}, {"field": "status", "op": "not_equals", "value": "2"},
                  {"field": "status", "op": "contains", "value": "3"}, {"field": "status", "op": "gt", "value": "4"},
                  {"field": "status", "op": "gte", "value": "5"}, {"field": "status", "op": "lt", "value": "6"},
                  {"field": "status", "op": "lte", "value": "7"}, {"field": "region", "value": "8"},
                  {"field": "nowhere", "op": "bogus", "value": "9"}])"),
         listing("status equals 1; status not_equals 2; status contains 3; status gt 4; status gte 5; status lt 6; "
                 "status lte 7; region equals 8")},
    });
}

// Numbers MySQL would read differently from the text: it compares a string
// such as "0x10", "inf" or "nan" with a number column as 0.
TEST(DataAnswerValidation, NumberFilterValuesAreFiniteDecimals)
{
    // value is the text sent as a JSON string. accepted is whether the plan keeps it.
    struct Row {
        const char* value;
        bool accepted;
    };
    // A sign, a leading or trailing dot, leading zeros and an exponent are allowed. 1e-999
    // underflows and is accepted, while 1e999 overflows and is refused. Surrounding blanks,
    // commas, hex and the words inf or nan are refused.
    const Row rows[] = {
        {"0x10", false}, {"0X1p3", false}, {"inf", false},  {"-Infinity", false}, {"nan", false},
        {"NAN(1)", false}, {"1e999", false}, {" 1", false}, {"1\t", false},      {"1,5", false},
        {"", false},     {"1e3", true},    {"-2.5e-3", true}, {"+7", true},      {".5", true},
        {"5.", true},    {"007", true},    {"1e-999", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The reply is built with nlohmann::json and then dumped. The value is therefore always a
        // JSON string, with any escaping done by the library.
        const nlohmann::json reply{{"table", "orders"},
                                   {"filters", {{{"field", "amount"}, {"op", "gte"}, {"value", row.value}}}}};
        const Outcome outcome = decode(QString::fromStdString(reply.dump()));
        if (row.accepted) {
            ASSERT_EQ(outcome.kind(), Kind::plan) << outcomeText(outcome);
            // QList::value(0) gives a default value on an empty list, so a dropped filter fails
            // this comparison instead of crashing. Accepted text is stored verbatim: "+7" and
            // "007" stay as written.
            EXPECT_EQ(outcome.plan().filters.value(0).value, QString::fromUtf8(row.value));
        } else {
            EXPECT_EQ(outcomeText(outcome), "invalid \"amount\" is numeric — its filter value must be a number.");
        }
    }
}

// The range is lower-cased. Without a timeField, the window uses a date-typed column named
// created_at in any case, or else the table's only date column. A table with no date column drops
// the window silently. Two date columns and no usable created_at refuse the plan. A named
// timeField must be a date; an unknown one is dropped silently. A timeField without a range is
// kept with no day count.
TEST(DataAnswerValidation, TimeFieldAndRange)
{
    walk({
        {"range in capitals picks created_at in any letter case",
         QStringLiteral(R"({"table": "orders", "timeRange": "LAST_30_DAYS"})"),
         "plan orders agg=- field=- filters=[] time=Created_At/30 group=- top=10 order=- desc limit=10"},
        {"a named date field wins", QStringLiteral(R"({"table": "orders", "timeField": "shipped_on", "timeRange": "last_7_days"})"),
         "plan orders agg=- field=- filters=[] time=shipped_on/7 group=- top=10 order=- desc limit=10"},
        {"a time field without a range", QStringLiteral(R"({"table": "orders", "timeField": "SHIPPED_ON"})"),
         "plan orders agg=- field=- filters=[] time=shipped_on/- group=- top=10 order=- desc limit=10"},
        {"created_at that is no date: the only date column",
         QStringLiteral(R"({"table": "visits", "timeRange": "last_365_days"})"),
         "plan Visits agg=- field=- filters=[] time=seen_on/365 group=- top=10 order=- desc limit=10"},
        {"no date column: the window disappears",
         QStringLiteral(R"({"table": "tags", "timeRange": "last_90_days"})"),
         "plan tags agg=- field=- filters=[] time=-/- group=- top=10 order=- desc limit=10"},
        {"two date columns and no created_at",
         QStringLiteral(R"({"table": "events", "timeRange": "last_7_days"})"),
         "invalid timeRange needs a date field in timeField."},
        {"two date columns with one named", QStringLiteral(R"({"table": "events", "timeField": "ends", "timeRange": "last_7_days"})"),
         "plan events agg=- field=- filters=[] time=ends/7 group=- top=10 order=- desc limit=10"},
        {"unknown range", QStringLiteral(R"({"table": "orders", "timeRange": "last_week"})"),
         "invalid timeRange must be last_7_days, last_30_days, last_90_days or last_365_days."},
        {"range none is no window", QStringLiteral(R"({"table": "orders", "timeRange": "none"})"), plainListing},
        {"time field that is no date, the range still finds created_at",
         QStringLiteral(R"({"table": "orders", "timeField": "amount", "timeRange": "last_30_days"})"),
         "invalid \"amount\" is not a date field."},
        {"unknown time field is dropped silently", QStringLiteral(R"({"table": "orders", "timeField": "when"})"),
         plainListing},
    });
}

// topN is read leniently, then clamped to 1..20. For example, "many" gives 0 and then 1, and 99
// gives 20. rowLimit clamps to 1..50, so 500 gives 50, while 0 and a saturated negative give 1.
// The order word is lower-cased but not trimmed, so " asc" leaves the default desc. An unknown
// orderByField is dropped but its direction is kept. An unknown groupBy is dropped, leaving an
// ungrouped count with limit=1.
TEST(DataAnswerValidation, GroupingOrderAndLimits)
{
    walk({
        {"grouped count", QStringLiteral(R"({"table": "orders", "aggregate": "count", "groupBy": "Region", "topN": "12",
                                              "orderByField": "amount", "order": "ASC", "rowLimit": 500})"),
         "plan orders agg=count field=- filters=[] time=-/- group=region top=12 order=amount asc limit=50"},
        {"grouping by a date", QStringLiteral(R"({"table": "orders", "aggregate": "count", "groupBy": "created_at"})"),
         "invalid Grouping by dates is not supported — pick a text or number field."},
        {"grouping without an aggregate", QStringLiteral(R"({"table": "orders", "groupBy": "region"})"),
         "invalid groupBy needs an aggregate such as count or sum."},
        {"unknown grouping is dropped silently", QStringLiteral(R"({"table": "orders", "aggregate": "count", "groupBy": "x"})"),
         "plan orders agg=count field=- filters=[] time=-/- group=- top=10 order=- desc limit=1"},
        {"topN word gives 0, then 1", QStringLiteral(R"({"table": "orders", "topN": "many"})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=1 order=- desc limit=10"},
        {"topN 3.7", QStringLiteral(R"({"table": "orders", "topN": 3.7})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=3 order=- desc limit=10"},
        {"topN 99", QStringLiteral(R"({"table": "orders", "topN": 99})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=20 order=- desc limit=10"},
        {"numbers past 64 bits saturate, then clamp",
         QStringLiteral(R"({"table": "orders", "topN": 99999999999999999999, "rowLimit": -99999999999999999999})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=20 order=- desc limit=1"},
        {"rowLimit 0", QStringLiteral(R"({"table": "orders", "rowLimit": 0})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=10 order=- desc limit=1"},
        {"listing order, asc not trimmed",
         QStringLiteral(R"({"table": "orders", "orderByField": "AMOUNT", "order": " asc", "rowLimit": "7"})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=10 order=amount desc limit=7"},
        {"unknown order-by field", QStringLiteral(R"({"table": "orders", "orderByField": "total", "order": "asc"})"),
         "plan orders agg=- field=- filters=[] time=-/- group=- top=10 order=- asc limit=10"},
    });
}

// Messages follow the step order: aggregate, then each filter in array order, then the time field,
// the time range and the grouping. Within one filter, the field, its value and its op are each
// checked. Grouping on shipped_on gives the date message, not the missing-aggregate one, although
// "median" was refused.
TEST(DataAnswerValidation, MessagesComeInStepOrder)
{
    walk({
        {"every step adds one",
         QStringLiteral(R"({"table": "orders", "aggregate": "median", "timeField": "status", "timeRange": "yesterday",
                            "groupBy": "shipped_on",
                            "filters": [{"field": "paid", "value": "maybe"}, {"field": "x", "value": "1"},
                                        {"field": "amount", "value": "lots"}, {"field": "status", "op": "is", "value": "a"}]})"),
         "invalid aggregate must be count, sum, avg, min, max or none. | \"paid\" is on/off — use true or false. | "
         "Filter fields must be fields of orders. | \"amount\" is numeric — its filter value must be a number. | "
         "Filter op must be one of equals, not_equals, contains, gt, gte, lt, lte. | \"status\" is not a date field. | "
         "timeRange must be last_7_days, last_30_days, last_90_days or last_365_days. | "
         "Grouping by dates is not supported — pick a text or number field."},
        {"the other range and grouping messages",
         QStringLiteral(R"({"table": "events", "aggregate": "sum", "field": "name", "timeRange": "last_30_days",
                            "groupBy": "name"})"),
         "invalid \"name\" is not numeric — sum/avg/min/max need a number field. | "
         "timeRange needs a date field in timeField. | groupBy needs an aggregate such as count or sum."},
    });
}

// cleanedName trims tabs and every Unicode space separator but keeps line breaks and inner spaces.
// Blank, null, none and nil in any case all give no name. Letter case is otherwise kept, and
// "nullable" survives.
TEST(DataAnswerNames, CleanedName)
{
    struct Row {
        const char* name;
        std::optional<QString> text;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"only spaces and tabs", QStringLiteral(" \t\u3000"), std::nullopt},
        {"letter case kept", QStringLiteral("  Orders\t"), QStringLiteral("Orders")},
        {"every space separator", QStringLiteral("\u00a0\u1680\u2000\u200a\u202f\u205f\u3000x\u00a0"),
         QStringLiteral("x")},
        {"line breaks stay", QStringLiteral("\nx\r\n"), QStringLiteral("\nx\r\n")},
        {"inner spaces stay", QStringLiteral(" a b "), QStringLiteral("a b")},
        {"NULL", QStringLiteral(" NULL "), std::nullopt},
        {"None", QStringLiteral("None"), std::nullopt},
        {"nIL", QStringLiteral("nIL"), std::nullopt},
        {"nullable", QStringLiteral("nullable"), QStringLiteral("nullable")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DataAnswer::cleanedName(row.text), row.expected);
    }
    // first() is orders only because of the order in which schema() lists its tables.
    const DatabaseSchema::Table orders = schema().first();
    // field cleans the name and then matches it in any letter case. It returns the schema's own
    // Field, so the result carries "Created_At" and its datetime type.
    const std::optional<DatabaseSchema::Field> found = DataAnswer::field(QStringLiteral("\tcreated_AT "), orders);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (DatabaseSchema::Field{QStringLiteral("Created_At"), FT::datetime, false}));
    // A space does not match an underscore. Names are compared whole after trimming.
    EXPECT_FALSE(DataAnswer::field(QStringLiteral("created at"), orders).has_value());
    EXPECT_FALSE(DataAnswer::field(std::nullopt, orders).has_value());
}

// Three SQL shapes are covered. A grouped aggregate selects the group column and the aggregate AS
// total. It orders by total DESC and limits to topN, ignoring orderByField and order, so rowLimit
// equals topN (5). A single aggregate has no ORDER or LIMIT and a rowLimit of 1. A listing selects
// every column in schema order. Values go into params, except the time window, which is written
// inline.
TEST(DataAnswerQuery, ThreeShapes)
{
    struct Row {
        const char* name;
        QString reply;
        QString sql;
        QStringList params;
        QString description;
        int rowLimit;
    };
    // In the contains parameter, %, _ and backslash are escaped with a backslash and the whole
    // value is wrapped in %. For example, "50%_off\" becomes "%50\%\_off\\%". The description
    // quotes the raw value instead. It also uses ≠, ≥ and ≤, and words asc as oldest first and
    // desc as newest first.
    const Row rows[] = {
        {"the grouped example",
         QStringLiteral(R"({"table": "orders", "aggregate": "sum", "field": "amount",
                            "filters": [{"field": "status", "op": "equals", "value": "paid"}],
                            "timeRange": "last_30_days", "groupBy": "region", "topN": 5,
                            "orderByField": "status", "order": "asc", "rowLimit": 40})"),
         QStringLiteral("SELECT `region`, SUM(`amount`) AS `total` FROM `orders` WHERE `status` = ? AND "
                        "`Created_At` >= NOW() - INTERVAL 30 DAY GROUP BY `region` ORDER BY `total` DESC LIMIT 5"),
         {QStringLiteral("paid")},
         QStringLiteral("sum of amount of orders, grouped by region (top 5) where status = 'paid' in the last 30 days"),
         5},
        {"listing with every operator",
         QStringLiteral(R"({"table": "ORDERS", "orderByField": "amount", "order": "asc", "rowLimit": 3,
                            "filters": [{"field": "status", "op": "not_equals", "value": "void"},
                                        {"field": "note", "op": "contains", "value": "50%_off\\"},
                                        {"field": "amount", "op": "gt", "value": 1},
                                        {"field": "amount", "op": "gte", "value": 2},
                                        {"field": "amount", "op": "lt", "value": 9},
                                        {"field": "amount", "op": "lte", "value": "8.5"}]})"),
         QStringLiteral("SELECT `status`, `amount`, `region`, `paid`, `Created_At`, `shipped_on`, `Note` FROM `orders` "
                        "WHERE `status` <> ? AND `Note` LIKE ? AND `amount` > ? AND `amount` >= ? AND `amount` < ? AND "
                        "`amount` <= ? ORDER BY `amount` ASC LIMIT 3"),
         {QStringLiteral("void"), QStringLiteral("%50\\%\\_off\\\\%"), QStringLiteral("1"), QStringLiteral("2"),
          QStringLiteral("9"), QStringLiteral("8.5")},
         QStringLiteral("rows of orders, by amount oldest first (up to 3) where status ≠ 'void', "
                        "Note contains '50%_off\\', amount > '1', amount ≥ '2', amount < '9', amount ≤ '8.5'"),
         3},
        {"listing newest first in a window",
         QStringLiteral(R"({"table": "Visits", "orderByField": "seen_on", "timeRange": "last_7_days"})"),
         QStringLiteral("SELECT `created_at`, `seen_on` FROM `Visits` WHERE `seen_on` >= NOW() - INTERVAL 7 DAY "
                        "ORDER BY `seen_on` DESC LIMIT 10"),
         {},
         QStringLiteral("rows of Visits, by seen_on newest first (up to 10) in the last 7 days"),
         10},
        {"single count over a boolean",
         QStringLiteral(R"({"table": "orders", "aggregate": "count", "filters": [{"field": "paid", "value": "True"}],
                            "orderByField": "amount", "rowLimit": 20})"),
         QStringLiteral("SELECT COUNT(*) AS `total` FROM `orders` WHERE `paid` = ?"),
         {QStringLiteral("1")},
         QStringLiteral("count of orders where paid = '1'"),
         1},
        {"single average", QStringLiteral(R"({"table": "tags", "aggregate": "avg", "field": "weight"})"),
         QStringLiteral("SELECT AVG(`weight`) AS `total` FROM `tags`"), {}, QStringLiteral("avg of weight of tags"), 1},
        {"listing of a table without columns", QStringLiteral(R"({"table": "empty"})"),
         QStringLiteral("SELECT * FROM `empty` LIMIT 10"), {}, QStringLiteral("rows of empty (up to 10)"), 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = decode(row.reply);
        ASSERT_EQ(outcome.kind(), Kind::plan) << outcomeText(outcome);
        // buildQuery receives the plan alone. Everything in the SQL comes from the fields
        // decodeReply resolved, including schema spellings.
        const DataAnswer::Query query = DataAnswer::buildQuery(outcome.plan());
        EXPECT_EQ(query.sql, row.sql);
        EXPECT_EQ(query.params, row.params);
        EXPECT_EQ(query.description, row.description);
        EXPECT_EQ(query.rowLimit, row.rowLimit);
    }
}

// Identifiers are wrapped in backticks, with each inner backtick doubled. For example, a`b becomes
// `a``b`, and a name of two backticks becomes six. The table matches in any case ("WE`IRD"). The
// LIKE parameter leaves the backtick unescaped. The description shows the names raw.
TEST(DataAnswerQuery, NamesWithBackticks)
{
    // This schema is local and passed straight to decodeReply, so schema() plays no part in this
    // test.
    const QList<DatabaseSchema::Table> tables{
        table(QStringLiteral("we`ird"), {{QStringLiteral("a`b"), FT::text, false}, {QStringLiteral("``"), FT::number, false}})};
    const Outcome outcome = DataAnswer::decodeReply(
        QStringLiteral(R"({"table": "WE`IRD", "aggregate": "max", "field": "``", "groupBy": "a`b",
                           "filters": [{"field": "A`B", "op": "contains", "value": "`"}]})"),
        tables);
    ASSERT_EQ(outcome.kind(), Kind::plan) << outcomeText(outcome);
    const DataAnswer::Query query = DataAnswer::buildQuery(outcome.plan());
    EXPECT_EQ(query.sql, QStringLiteral("SELECT `a``b`, MAX(``````) AS `total` FROM `we``ird` WHERE `a``b` LIKE ? "
                                        "GROUP BY `a``b` ORDER BY `total` DESC LIMIT 10"));
    EXPECT_EQ(query.params, QStringList{QStringLiteral("%`%")});
    EXPECT_EQ(query.description, QStringLiteral("max of `` of we`ird, grouped by a`b (top 10) where a`b contains '`'"));
}
