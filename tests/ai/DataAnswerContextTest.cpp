// The text side of chat questions that needs no database: which questions go
// to the database, the plan prompt, the answer guard and how cells read.
#include "ai/DataAnswer.h"
#include "data/MySQLSource.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using FT = DatabaseSchema::FieldType;
using MySQLSource::DataCell;

namespace {

// Builds a table with only a name and fields; the other three members stay empty, since the
// functions tested here read only names and field types.
DatabaseSchema::Table table(const QString& name, QList<DatabaseSchema::Field> fields = {})
{
    return {name, std::move(fields), {}, {}, {}};
}

// Turns a list of names into bare tables with no fields, which is all that looksLikeDataQuestion
// needs to match table names.
QList<DatabaseSchema::Table> tablesNamed(const QStringList& names)
{
    QList<DatabaseSchema::Table> tables;
    for (const QString& name : names)
        tables << table(name);
    return tables;
}

}  // namespace

// Rules these cases pin down: with no tables, the answer is always false; phrases match in any
// letter case, even inside longer words; "top" counts only when a space follows it; and table
// names count only as whole words.
TEST(DataAnswerContext, RecognisesDataQuestions)
{
    const QStringList shop{QStringLiteral("orders")};
    struct Case {
        const char* name;
        QString question;
        QStringList tables;
        bool expected;
    };
    // More rules: the question is lower-cased but a table name is used as stored, so "Visits"
    // never matches; a name ending in s also matches without that s, but only when more than three
    // characters remain ("user" matches, "cat" does not).
    const Case cases[] = {
        {"no tables, even with a phrase", QStringLiteral("How many orders are there?"), {}, false},
        {"phrase in any letter case", QStringLiteral("HOW MANY visitors came?"), shop, true},
        {"TOP followed by a space", QStringLiteral("Show the TOP 5 customers"), shop, true},
        {"stop at the very end", QStringLiteral("When does it stop"), shop, false},
        {"top at the end without its space", QStringLiteral("what is on top"), shop, false},
        {"last phrase of the list", QStringLiteral("anything more than that?"), shop, true},
        {"phrase inside a longer word still counts", QStringLiteral("the bestaverage mood"), shop, true},
        {"table as a whole word", QStringLiteral("show my orders please"), shop, true},
        {"table inside a longer word", QStringLiteral("look at orders_archive"), shop, false},
        {"table name with a leading letter", QStringLiteral("reorders are fine"), shop, false},
        {"singular of users", QStringLiteral("find the user called ann"), {QStringLiteral("users")}, true},
        {"singular needs more than 3 characters", QStringLiteral("is there a cat"), {QStringLiteral("cats")}, false},
        {"plural of cats still whole", QStringLiteral("are there cats"), {QStringLiteral("cats")}, true},
        {"name used as stored, not lower-cased", QStringLiteral("show Visits"), {QStringLiteral("Visits")}, false},
        {"metacharacters in a name are literal",
         QStringLiteral("what is in order.items"),
         {QStringLiteral("order.items")},
         true},
        {"an escaped dot matches only a dot",
         QStringLiteral("what is in orderxitems"),
         {QStringLiteral("order.items")},
         false},
        {"non-ASCII letters belong to the word", QStringLiteral("zeig die größe"), {QStringLiteral("größ")}, false},
        {"non-ASCII whole word", QStringLiteral("zeig die kunden"), {QStringLiteral("kunden")}, true},
        {"upper-case question reaches lower-case name", QStringLiteral("ORDERS?"), shop, true},
        {"later table of the schema",
         QStringLiteral("list the invoices"),
         {QStringLiteral("orders"), QStringLiteral(""), QStringLiteral("invoices")},
         true},
        {"nothing that matches", QStringLiteral("make the header blue"), shop, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataAnswer::looksLikeDataQuestion(c.question, tablesNamed(c.tables)), c.expected) << c.name;
}

// cellText turns a cell into example text. Booleans become 1 or 0. An integral double prints
// without a decimal point while it fits the 64-bit range or just past it, so -0.0 gives "0" and
// 2^63 prints in full. 1e300 switches to exponent form.
TEST(DataAnswerContext, CellTexts)
{
    struct Case {
        const char* name;
        DataCell cell;
        QString expected;
    };
    const Case cases[] = {
        {"true", DataCell::fromBool(true), QStringLiteral("1")},
        {"false", DataCell::fromBool(false), QStringLiteral("0")},
        {"negative int", DataCell::fromInt(-42), QStringLiteral("-42")},
        {"largest int", DataCell::fromInt(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807")},
        {"integral double", DataCell::fromDouble(3.0), QStringLiteral("3")},
        {"negative zero", DataCell::fromDouble(-0.0), QStringLiteral("0")},
        {"lowest int as double", DataCell::fromDouble(-9223372036854775808.0), QStringLiteral("-9223372036854775808")},
        {"integral double just past the range", DataCell::fromDouble(9223372036854775808.0),
         QStringLiteral("9223372036854775808")},
        {"huge integral double", DataCell::fromDouble(1e300), QStringLiteral("1e+300")},
        {"fraction, shortest round trip", DataCell::fromDouble(0.1), QStringLiteral("0.1")},
        {"fraction that needs 17 digits", DataCell::fromDouble(0.1 + 0.2), QStringLiteral("0.30000000000000004")},
        {"large non-integral", DataCell::fromDouble(12345.625), QStringLiteral("12345.625")},
        {"string as it is", DataCell::fromString(QStringLiteral(" a\t\"b\" ")), QStringLiteral(" a\t\"b\" ")},
        {"empty string is no NULL", DataCell::fromString(QString()), QString()},
        {"null", DataCell::null(), QStringLiteral("NULL")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataAnswer::cellText(c.cell), c.expected) << c.name;
}

TEST(DataAnswerContext, PlanPromptMatchesGolden)
{
    // The golden file is read from the source tree, not the build tree; the assertion stops the
    // test if the file is missing, instead of comparing against an empty string.
    const QByteArray golden = TestSupport::readFile(TestSupport::sourceDir() + "/tests/ai/data/plan-prompt.txt");
    ASSERT_FALSE(golden.isEmpty());
    const QString prompt = DataAnswer::planPrompt(QStringLiteral("How many orders were paid?"), QStringLiteral("shop"),
                                                  QStringLiteral("Tables:\n- orders: id (number), status (text)\n  "
                                                                 "example: {\"id\": \"1\", \"status\": \"paid\"}"));
    // The comparison is on UTF-8 bytes, so any change of whitespace, quotes or line ends in the
    // prompt shows up as a failure.
    EXPECT_EQ(prompt.toUtf8(), golden);
    // The plan shape is pinned both by its byte size and by being the exact tail of the golden
    // prompt, so the prompt must end with the shape and nothing after it.
    EXPECT_EQ(DataAnswer::planShape().toUtf8().size(), 811);
    EXPECT_TRUE(golden.endsWith(DataAnswer::planShape().toUtf8()));
}

// guardAnswer swaps the whole answer for the fallback when it finds a code marker, and returns it
// unchanged otherwise. Markers match in any case; "function" counts only directly before "(",
// "foreach" only with its space, and "$5" is no marker.
TEST(DataAnswerContext, GuardDropsAnswersWithCode)
{
    const QString fallback = QStringLiteral("fallback");
    struct Case {
        const char* name;
        QString answer;
        bool replaced;
    };
    const Case cases[] = {
        {"plain sentence", QStringLiteral("The page lists your orders as a table."), false},
        {"first marker in capitals", QStringLiteral("It starts with <?PHP echo"), true},
        {"PDO variable with a capital P", QStringLiteral("It calls $Pdo to connect"), true},
        {"short echo tag", QStringLiteral("<?= $title ?>"), true},
        {"code fence", QStringLiteral("```\nx\n```"), true},
        {"function with a space before the parenthesis", QStringLiteral("the function (a helper) sorts"), false},
        {"function directly before the parenthesis", QStringLiteral("uses function() here"), true},
        {"foreach needs its space", QStringLiteral("foreach(rows)"), false},
        {"last marker, any case", QStringLiteral("through CORVA_ROW_WHERE"), true},
        {"method call", QStringLiteral("$db->prepare(sql)"), true},
        {"dollar words that are no marker", QStringLiteral("It costs $5 per order"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataAnswer::guardAnswer(c.answer, fallback), c.replaced ? fallback : c.answer) << c.name;
}

// optionsSummary starts with " — " and then joins parts with ", " in a fixed order: time range,
// measure, time bucket, top N, sort, hidden chart. Row limit, filter column, visible columns and
// chart kind never appear, so an options set with only those gives an empty string.
TEST(DataAnswerContext, OptionsAndTableSummaries)
{
    ViewOptions all;
    all.timeRange = 30;
    all.measure = QStringLiteral("sum:amount");
    all.timeBucket = QStringLiteral("week");
    all.topN = 5;
    all.sortOrder = QStringLiteral("amount:DESC");
    all.chartHidden = true;
    all.rowLimit = 50;
    all.filterColumn = QStringLiteral("status");
    ViewOptions hiddenChart;
    hiddenChart.chartHidden = true;
    ViewOptions shownChart;
    shownChart.chartHidden = false;
    ViewOptions unsummarised;
    unsummarised.rowLimit = 10;
    unsummarised.visibleColumns = QStringList{QStringLiteral("id")};
    unsummarised.chartKind = QStringLiteral("bar");
    ViewOptions count;
    count.measure = QStringLiteral("count");

    struct Case {
        const char* name;
        ViewOptions options;
        QString expected;
    };
    const Case cases[] = {
        {"every summarised option, in order", all,
         QStringLiteral(" \u2014 last 30 days, sum of amount, per week, top 5, "
                        "sorted amount DESC, no chart")},
        {"only a hidden chart", hiddenChart, QStringLiteral(" \u2014 no chart")},
        {"a shown chart says nothing", shownChart, QString()},
        {"nothing summarisable", unsummarised, QString()},
        {"nothing set", ViewOptions{}, QString()},
        {"count has no colon", count, QStringLiteral(" \u2014 count")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataAnswer::optionsSummary(c.options), c.expected) << c.name;

    // Two tables differ only in letter case. The expected summary shows that the lookup ignores
    // case, takes the first match ("Orders" with its fields), and prints the name as it was asked
    // for.
    const QList<DatabaseSchema::Table> tables{
        table(QStringLiteral("Orders"),
              {{QStringLiteral("id"), FT::number, true}, {QStringLiteral("placed"), FT::datetime, false}}),
        table(QStringLiteral("orders"), {{QStringLiteral("other"), FT::text, false}}),
        table(QStringLiteral("tags")),
    };
    EXPECT_EQ(DataAnswer::tableSummary(QStringLiteral("orders"), tables),
              QStringLiteral("orders (id: number, placed: datetime)"));
    // A table that is found but has no fields still gets empty brackets, while a name not found,
    // or an empty table list, gives the bare name.
    EXPECT_EQ(DataAnswer::tableSummary(QStringLiteral("tags"), tables), QStringLiteral("tags ()"));
    EXPECT_EQ(DataAnswer::tableSummary(QStringLiteral("missing"), tables), QStringLiteral("missing"));
    EXPECT_EQ(DataAnswer::tableSummary(QStringLiteral("orders"), {}), QStringLiteral("orders"));
}
