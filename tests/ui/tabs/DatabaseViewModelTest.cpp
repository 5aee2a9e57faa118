/*
 * Checks the static helpers of DatabaseViewModel, which turn a schema and the connect form's typed
 * text into what the database tab shows and sends, with no widgets built. The helpers split tables
 * into included and not-included lists, render a connection without its password, parse and judge
 * port text, map driver failures to a sentence plus raw detail, and build a connection config only
 * from a complete form. Every test is table-driven: a Case array is looped with SCOPED_TRACE, so a
 * failure names the case it came from.
 */
#include "ui/tabs/DatabaseViewModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Builds a table with `fields` columns named c0, c1, … and the given flag; zero fields gives a
// table without columns, which the cases below expect in the not-included list whatever its flag
// says.
DatabaseSchema::Table table(const QString& name, int fields, std::optional<bool> included)
{
    DatabaseSchema::Table result;
    result.name = name;
    for (int i = 0; i < fields; ++i)
        result.fields.append({QStringLiteral("c%1").arg(i)});
    result.included = included;
    return result;
}

// Reduces tables to their names, so the comparisons check membership and order only.
QStringList names(const QList<DatabaseSchema::Table>& tables)
{
    QStringList result;
    for (const DatabaseSchema::Table& entry : tables)
        result << entry.name;
    return result;
}

}  // namespace

// A table lands in the included list only when it has at least one field and its flag is not
// false; an unset flag counts as true, and both lists keep schema order.
TEST(DatabaseViewModelTest, TablesFallIntoExactlyOneListInSchemaOrder)
{
    struct Case {
        const char* name;
        QList<DatabaseSchema::Table> tables;
        QStringList included;
        QStringList notIncluded;
    };
    // Tracing the "order kept" case: zeta (1 field, unset) and mid (4, true) are included; empty
    // (0 fields, true), alpha (false) and beta (false) are not, each list in the order given.
    const Case cases[] = {
        {"flag absent counts as included", {table("orders", 2, std::nullopt)}, {"orders"}, {}},
        {"flag true", {table("orders", 1, true)}, {"orders"}, {}},
        {"flag false", {table("orders", 3, false)}, {}, {"orders"}},
        {"no fields, whatever the flag",
         {table("a", 0, true), table("b", 0, std::nullopt), table("c", 0, false)},
         {},
         {"a", "b", "c"}},
        {"order kept within each list",
         {table("zeta", 1, std::nullopt), table("empty", 0, true), table("alpha", 2, false), table("mid", 4, true),
          table("beta", 1, false)},
         {"zeta", "mid"},
         {"empty", "alpha", "beta"}},
        {"no tables", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseSchema schema;
        schema.tables = c.tables;
        const DatabaseViewModel::TableLists lists = DatabaseViewModel::tableLists(schema);
        EXPECT_EQ(names(lists.included), c.included);
        EXPECT_EQ(names(lists.notIncluded), c.notIncluded);
    }
}

// The format is user@host:port/database; the password never appears, and host and port are written
// as they stand, a blank host and port -1 included, so no checking happens here.
TEST(DatabaseViewModelTest, ConnectionLineNamesEverythingButThePassword)
{
    const MySQLConnectionConfig config{QStringLiteral("db.example.org"), 3307, QStringLiteral("reader"),
                                       QStringLiteral("s3cret"), QStringLiteral("shop")};
    EXPECT_EQ(DatabaseViewModel::connectionLine(config), QStringLiteral("reader@db.example.org:3307/shop"));
    const MySQLConnectionConfig negative{QStringLiteral(" "), -1, QStringLiteral("u"), {}, QStringLiteral("d")};
    EXPECT_EQ(DatabaseViewModel::connectionLine(negative), QStringLiteral("u@ :-1/d"));
    // The field count is followed by a fixed suffix.
    EXPECT_EQ(DatabaseViewModel::fieldCountText(table("t", 3, std::nullopt)),
              QStringLiteral("3 fields · reads live data"));
}

// parsePort accepts one optional sign and ASCII digits over the full qint64 range; out-of-range
// values such as 99999 still parse, since range is judged elsewhere, while blanks, a hex prefix, a
// second sign, overflow past 64 bits and non-ASCII digits give nullopt.
TEST(DatabaseViewModelTest, PortTextParsesAsTyped)
{
    struct Case {
        const char* port;
        std::optional<qint64> value;
    };
    const Case cases[] = {
        {"3306", 3306},
        {"+3306", 3306},
        {"0", 0},
        {"-1", -1},
        {"99999", 99999},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"3306 ", std::nullopt},
        {" 3306", std::nullopt},
        {"33a6", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-3", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"٣٣٠٦", std::nullopt},  // digits, but not ASCII ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(DatabaseViewModel::parsePort(QString::fromUtf8(c.port)), c.value);
    }
}

// portProblem adds the 1…65535 range to parsing; malformed, overflowing and out-of-range text all
// get the same sentence, and an empty field gives no message, though connectionConfig below still
// refuses an empty port.
TEST(DatabaseViewModelTest, PortProblemIsSaidInWords)
{
    const QString refusal = QStringLiteral("The port must be a number from 1 to 65535.");
    struct Case {
        const char* port;
        QString problem;
    };
    const Case cases[] = {
        {"3306", {}}, {"+3306", {}}, {"1", {}}, {"65535", {}}, {"", {}},
        {"0", refusal}, {"-1", refusal}, {"-3306", refusal}, {"65536", refusal}, {"99999999999999999999", refusal},
        {"33a6", refusal}, {"3306 ", refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(DatabaseViewModel::portProblem(QString::fromUtf8(c.port)), c.problem);
    }
}

// What the driver says stays as the detail; the sentence says what to fix.
TEST(DatabaseViewModelTest, ConnectFailuresSayWhatToFix)
{
    // The raw driver text is kept whole as the detail; three kinds of failure get their own
    // sentence, and both 2002 failures, a refused connection and a failed name lookup, share the
    // reachability sentence.
    const QString denied = QStringLiteral(
        "SQLSTATE[HY000] [1045] Access denied for user 'shop'@'localhost' (using password: YES)");
    const QString refused = QStringLiteral("SQLSTATE[HY000] [2002] Connection refused");
    const QString noHost = QStringLiteral(
        "SQLSTATE[HY000] [2002] php_network_getaddresses: getaddrinfo for nowhere.invalid failed: Name or service not known");
    const QString noDatabase = QStringLiteral("SQLSTATE[HY000] [1049] Unknown database 'shop'");
    const QString noPhp = QStringLiteral("No PHP binary was found — the MySQL driver ships with PHP's pdo_mysql.");
    struct Case {
        const char* name;
        QString result;
        QString sentence;
        QString detail;
    };
    // Failures not recognised get the generic sentence, while success messages, the disconnected
    // text and an empty result pass through as the sentence with an empty detail.
    const Case cases[] = {
        {"wrong password", denied, QStringLiteral("The user name or password is wrong."), denied},
        {"nothing listens", refused, QStringLiteral("The database server could not be reached. Check the host and port."),
         refused},
        {"unknown host", noHost, QStringLiteral("The database server could not be reached. Check the host and port."),
         noHost},
        {"unknown database", noDatabase, QStringLiteral("The server has no database of that name."), noDatabase},
        {"anything else", noPhp, QStringLiteral("Could not connect to the database."), noPhp},
        {"a test that worked", QStringLiteral("Connected — MySQL 10.11.6."), QStringLiteral("Connected — MySQL 10.11.6."),
         {}},
        {"an import that worked", QStringLiteral("Connected — 2 table(s) ready."),
         QStringLiteral("Connected — 2 table(s) ready."), {}},
        {"disconnected", DatabaseViewModel::disconnectedText(), DatabaseViewModel::disconnectedText(), {}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseViewModel::ResultText shown = DatabaseViewModel::resultText(c.result);
        EXPECT_EQ(shown.sentence, c.sentence);
        EXPECT_EQ(shown.detail, c.detail);
    }
}

// A config comes back only when host, database and user are non-empty and the port parses into
// 1…65535; the password may be empty and no value is trimmed, so " " and " p " are sent as typed.
TEST(DatabaseViewModelTest, ConnectionConfigNeedsPortHostDatabaseAndUser)
{
    const auto fields = [](QString host, QString port, QString database, QString user, QString password) {
        DatabaseViewModel::ConnectFields result;
        result.host = std::move(host);
        result.port = std::move(port);
        result.database = std::move(database);
        result.user = std::move(user);
        result.password = std::move(password);
        return result;
    };
    struct Case {
        const char* name;
        DatabaseViewModel::ConnectFields fields;
        std::optional<MySQLConnectionConfig> config;
    };
    // MySQLConnectionConfig takes host, port, user, password, database in that order, unlike the
    // form's host, port, database, user, password, so user and database swap places in each
    // expected config.
    const Case cases[] = {
        {"all filled", fields("127.0.0.1", "3306", "shop", "app", "pw"),
         MySQLConnectionConfig{"127.0.0.1", 3306, "app", "pw", "shop"}},
        {"empty password allowed", fields("h", "+3306", "d", "u", ""), MySQLConnectionConfig{"h", 3306, "u", "", "d"}},
        {"blank host sent unchanged", fields(" ", "3306", "d", "u", " p "),
         MySQLConnectionConfig{" ", 3306, "u", " p ", "d"}},
        {"highest port", fields("h", "65535", "d", "u", ""), MySQLConnectionConfig{"h", 65535, "u", "", "d"}},
        {"lowest port", fields("h", "1", "d", "u", ""), MySQLConnectionConfig{"h", 1, "u", "", "d"}},
        // No server listens there: a port outside 1…65535 is refused in the sheet.
        {"port zero", fields("h", "0", "d", "u", ""), std::nullopt},
        {"negative port", fields("h", "-1", "d", "u", ""), std::nullopt},
        {"port above 65535", fields("h", "65536", "d", "u", ""), std::nullopt},
        {"empty host", fields("", "3306", "d", "u", "p"), std::nullopt},
        {"empty database", fields("h", "3306", "", "u", "p"), std::nullopt},
        {"empty user", fields("h", "3306", "d", "", "p"), std::nullopt},
        {"port with a trailing blank", fields("h", "3306 ", "d", "u", "p"), std::nullopt},
        {"port with a letter", fields("h", "33a6", "d", "u", "p"), std::nullopt},
        {"empty port", fields("h", "", "d", "u", "p"), std::nullopt},
        {"port beyond 64 bits", fields("h", "99999999999999999999", "d", "u", "p"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseViewModel::connectionConfig(c.fields), c.config);
    }
    // The form's starting texts lack database and user.
    EXPECT_EQ(DatabaseViewModel::connectionConfig({}), std::nullopt);
    // A default ConnectFields prefills host and port but leaves database and user empty, which is
    // why the empty form above yields nullopt.
    EXPECT_EQ(DatabaseViewModel::ConnectFields().host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(DatabaseViewModel::ConnectFields().port, QStringLiteral("3306"));
}
