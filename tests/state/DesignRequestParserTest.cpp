/*
 * Checks the chat's design-request parser against fixed messages. parse takes a message and the
 * project's table names, and returns either nothing or a Request: new-page flag, slug, table, view
 * type, chart kind, day range and split column. timeRange reads the day range on its own. Each
 * case pairs an input with its exact result, so the expectations fix which wordings count as a
 * request, how the day count is read, capped or dropped, and how the split word is cut by
 * characters rather than code units.
 */
#include "state/chat/DesignRequestParser.h"

#include <gtest/gtest.h>

using DesignRequestParser::Request;

namespace {

// Builds an expected Request in field order; the three trailing fields default to empty, so most
// cases spell out only the flag, slug, table and view type.
Request request(bool newPage, const char* slug, const char* table, const char* viewType,
                std::optional<QString> chartKind = {}, std::optional<qint64> timeRange = {},
                std::optional<QString> splitBy = {})
{
    return {newPage, QString::fromUtf8(slug), QString::fromUtf8(table), QString::fromUtf8(viewType),
            chartKind, timeRange, splitBy};
}

// The chart kind an expected request carries when the message gives a usable day range or time
// wording.
const QString timeKind = QStringLiteral("time");

}  // namespace

TEST(DesignRequestParser, Messages)
{
    const QStringList orders{QStringLiteral("orders")};
    // One row: the message, the table names it is parsed against, and the result, where nullopt
    // means the message is not taken as a request.
    struct Case {
        const char* message;
        QStringList tables;
        std::optional<Request> expected;
    };
    // Traces worth noting: "show the orders table" and "create an orders page" give nullopt, while
    // adding "page" or "with a grid" makes a table view. "new page" sets the flag and a lower-case
    // "table-view" slug; otherwise the slug is "current". "order" finds "orders", and with "user"
    // and "users" listed the row expects "user". 0 days gives neither range nor chart kind, 99999
    // is capped at 3650, and a 20-digit count drops the range. "per id" sets no split, and an
    // empty table list gives nullopt.
    const Case cases[] = {
        {"create a page with a downloads chart for the last 30 days", {QStringLiteral("downloads")},
         request(true, "downloads-charts", "downloads", "charts", timeKind, 30)},
        {"make an orders dashboard", orders, request(false, "current", "orders", "dashboard")},
        {"show the orders table", orders, std::nullopt},
        {"show the orders table page", orders, request(false, "current", "orders", "table")},
        {"show the orders table view", orders, request(false, "current", "orders", "charts")},
        {"create an orders page", orders, std::nullopt},
        {"create an orders page with a grid", orders, request(false, "current", "orders", "table")},
        {"add a page for the order chart", orders, request(true, "orders-charts", "orders", "charts")},
        {"make a users chart page", {QStringLiteral("user"), QStringLiteral("users")},
         request(false, "current", "user", "charts")},
        {"what is in the orders view?", orders, std::nullopt},
        {"what is the address view of orders", orders, request(false, "current", "orders", "charts")},
        {"make an orders page since last week, past 14 days", orders, std::nullopt},
        {"make an orders chart page since last week, past 14 days", orders,
         request(false, "current", "orders", "charts", timeKind, 14)},
        {"make an orders chart page for the past 0 days", orders, request(false, "current", "orders", "charts")},
        {"make an orders chart page for the last 99999 days", orders,
         request(false, "current", "orders", "charts", timeKind, 3650)},
        {"make an orders chart page for the last 3 weeks", orders,
         request(false, "current", "orders", "charts", timeKind, 3)},
        {"make an orders chart page for the last 99999999999999999999 days", orders,
         request(false, "current", "orders", "charts")},
        {"create an orders chart page per customer", orders,
         request(false, "current", "orders", "charts", std::nullopt, std::nullopt, QStringLiteral("customer"))},
        {"create an orders chart page per region per day", orders,
         request(false, "current", "orders", "charts", timeKind, std::nullopt, QStringLiteral("region"))},
        {"create an orders chart page per id", orders, request(false, "current", "orders", "charts")},
        {"create an orders chart page per  customer", orders,
         request(false, "current", "orders", "charts", std::nullopt, std::nullopt, QStringLiteral("customer"))},
        {"create an orders chart page per abcdefghijklmnopqrstuvwxyz", orders,
         request(false, "current", "orders", "charts", std::nullopt, std::nullopt,
                 QStringLiteral("abcdefghijklmnopqrstuvwx"))},
        {"create an orders chart page over timeKind", orders, request(false, "current", "orders", "charts", timeKind)},
        {"CREATE A NEW PAGE WITH THE ORDERS DASHBOARD", orders,
         request(true, "orders-dashboard", "orders", "dashboard")},
        {"create a new page with the Orders dashboard", {QStringLiteral("Orders")},
         request(true, "orders-dashboard", "Orders", "dashboard")},
        {"make an orders dashboard", {}, std::nullopt},
    };
    // The message goes into the failure text so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(DesignRequestParser::parse(QString::fromUtf8(c.message), c.tables), c.expected) << c.message;
}

// timeRange reads the first "last" phrase and then a "past" phrase, needing one space and plain
// ASCII digits. A count is capped at 3650, and one beyond qint64 gives nothing, so
// 9223372036854775807 yields 3650 but one more fails.
TEST(DesignRequestParser, TimeRangeDigitsAndWindow)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<qint64> days;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("last 7 days"), 7},
        {"two spaces", QStringLiteral("last  7 days"), std::nullopt},
        {"later occurrence not read", QStringLiteral("last week and last 5 days"), std::nullopt},
        {"past tried after last", QStringLiteral("last week, past 5 days"), 5},
        {"Arabic-Indic digits are numeric but not decimal text", QStringLiteral("last ٣٠ days"), std::nullopt},
        {"a superscript digit ends the reading", QStringLiteral("last 3² days"), std::nullopt},
        {"a fraction ends the reading", QStringLiteral("last 1½ days, past 4 days"), 4},
        {"largest 64-bit value capped", QStringLiteral("last 9223372036854775807 days"), 3650},
        {"one past 64 bits fails", QStringLiteral("last 9223372036854775808 days"), std::nullopt},
        {"upper case still found", QStringLiteral("LAST 12 days"), 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesignRequestParser::timeRange(c.text), c.days) << c.name;
}

// Split words keep at most 24 user-perceived characters, need at least three, and end only at a
// space.
TEST(DesignRequestParser, SplitWindowCountsCharactersAndSplitsAtSpacesOnly)
{
    // 23 letters, then an emoji with a skin-tone modifier as the 24th character.
    const QString longWord = QStringLiteral("abcdefghijklmnopqrstuvw👍🏽xyz");
    auto parsed = DesignRequestParser::parse(QStringLiteral("make an orders chart page per ") + longWord,
                                             {QStringLiteral("orders")});
    ASSERT_TRUE(parsed);
    // The emoji and its modifier stay together as the 24th character; a cut at 24 UTF-16 units
    // would fall inside them, since the 23 letters and the two surrogate pairs come to 27 units.
    EXPECT_EQ(parsed->splitBy, QStringLiteral("abcdefghijklmnopqrstuvw👍🏽"));

    parsed = DesignRequestParser::parse(QStringLiteral("make an orders chart page per région\tx"),
                                        {QStringLiteral("orders")});
    ASSERT_TRUE(parsed);
    // The tab does not end the word, so "région\tx" is kept whole.
    EXPECT_EQ(parsed->splitBy, QStringLiteral("région\tx"));

    // Two characters in three code points are too short; three characters are enough.
    parsed = DesignRequestParser::parse(QStringLiteral("make an orders chart page per e\u0301\u0301e"),
                                        {QStringLiteral("orders")});
    ASSERT_TRUE(parsed);
    // The request still parses; only the split is dropped, as the word is under three characters.
    EXPECT_EQ(parsed->splitBy, std::nullopt);
    parsed = DesignRequestParser::parse(QStringLiteral("make an orders chart page per e\u0301ex"),
                                        {QStringLiteral("orders")});
    ASSERT_TRUE(parsed);
    // Three characters pass although one of them carries a combining accent.
    EXPECT_EQ(parsed->splitBy, QStringLiteral("e\u0301ex"));
}
