// The schema context samples rows from the shared MariaDB server through the
// application's runner, exactly as a plan request does.
#include "ai/DataAnswer.h"
#include "support/MySQLLive.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using FT = DatabaseSchema::FieldType;
using TestSupport::MySQLLive;

namespace {

// Pads the number to two digits, so 7 gives "item07" and 12 gives "item12", and the names sort as
// text in number order up to 99.
QString itemName(int number)
{
    return QStringLiteral("item%1").arg(number, 2, 10, QLatin1Char('0'));
}

// The base fixture supplies execute, m_config and executableDirectory, so the tests reach the live
// server with the same settings the application's runner uses.
class DataAnswerContextLive : public MySQLLive {
protected:
    // item01 … itemNN, each (id INT, label VARCHAR) holding the row (n, "row n").
    QList<DatabaseSchema::Table> createItems(int count)
    {
        // The server statements and the matching schema entries are built in the same loop, so
        // table n on the server and entry n in the returned list always describe the same table.
        QStringList statements;
        QList<DatabaseSchema::Table> tables;
        for (int n = 1; n <= count; ++n) {
            statements << QStringLiteral("CREATE TABLE %1 (id INT, label VARCHAR(20))").arg(itemName(n))
                       << QStringLiteral("INSERT INTO %1 VALUES (%2, 'row %2')").arg(itemName(n)).arg(n);
            // The schema entry gives each column by hand: id as a number and label as text, with
            // both flags false and the remaining members left empty.
            tables << DatabaseSchema::Table{
                itemName(n),
                {{QStringLiteral("id"), FT::number, false}, {QStringLiteral("label"), FT::text, false}},
                {},
                {},
                {}};
        }
        // All the CREATE and INSERT statements go to the server in one call after the loop, so
        // every table already holds its row before any test reads the context.
        execute(statements);
        return tables;
    }

    // What the listing says for item tables 1…`listed`, with example lines
    // for the numbers in `sampled`.
    static QString itemListing(int listed, const QList<int>& sampled)
    {
        // Rebuilds the exact text the context is expected to produce: a "Tables:" header, then one
        // "- name: columns" line per listed table, with lines joined by a single newline and no
        // trailing newline.
        QStringList lines{QStringLiteral("Tables:")};
        for (int n = 1; n <= listed; ++n) {
            lines << QStringLiteral("- %1: id (number), label (text)").arg(itemName(n));
            // An example line follows its own table's line, indented by two spaces; every cell is
            // a quoted string, so id 3 shows as "3" and not as a bare number.
            if (sampled.contains(n))
                lines << QStringLiteral("  example: {\"id\": \"%1\", \"label\": \"row %1\"}").arg(n);
        }
        return lines.join(QLatin1Char('\n'));
    }

    // Every call passes the fixture's configuration and executable directory, so each case differs
    // only in its question and in the tables it hands over.
    QString context(const QString& question, const QList<DatabaseSchema::Table>& tables) const
    {
        return DataAnswer::schemaContext(question, m_config, tables, executableDirectory());
    }
};

}  // namespace

// The expected texts show four rules: at most 15 tables are listed; only tables named in the
// question are sampled; when none is named, the first three are sampled; and no more than three
// named tables are sampled.
TEST_F(DataAnswerContextLive, ListsFifteenTablesAndSamplesTheRelevantOnes)
{
    // Twenty tables are created once, and each case hands over only its first tableCount of them,
    // so the cases differ only in the question and the table count.
    const QList<DatabaseSchema::Table> tables = createItems(20);
    struct Case {
        const char* name;
        QString question;
        qsizetype tableCount;
        QString expected;
    };
    const Case cases[] = {
        {"20 tables list 15; nothing named samples the first 3", QStringLiteral("make it blue"), 20,
         itemListing(15, {1, 2, 3})},
        {"only the 17th named: sampled but neither line listed", QStringLiteral("what is in item17?"), 20,
         itemListing(15, {})},
        {"nothing named, 5 tables", QStringLiteral("how many rows?"), 5, itemListing(5, {1, 2, 3})},
        {"nothing named, 2 tables", QStringLiteral("how many rows?"), 2, itemListing(2, {1, 2})},
        {"named tables only", QStringLiteral("compare item05 with item02"), 5, itemListing(5, {2, 5})},
        {"at most three of the named", QStringLiteral("item01 item02 item03 item04"), 5, itemListing(5, {1, 2, 3})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context(c.question, tables.first(c.tableCount)), c.expected) << c.name;
}

// With item02 dropped, its sample query fails, but its line is still listed from the schema; items
// 1 and 3 keep their example lines.
TEST_F(DataAnswerContextLive, FailedSampleLosesOnlyItsOwnExample)
{
    const QList<DatabaseSchema::Table> tables = createItems(3);
    execute({QStringLiteral("DROP TABLE item02")});
    EXPECT_EQ(context(QStringLiteral("show everything"), tables), itemListing(3, {1, 3}));

    // A server that is not there: every sample fails, the listing stays.
    MySQLConnectionConfig nowhere = m_config;
    // Pointing at a local port from freePort, where the test expects no server to listen, makes
    // every sample query fail, so the expected text is the bare listing with no example lines.
    nowhere.host = QStringLiteral("127.0.0.1");
    nowhere.port = TestSupport::freePort();
    EXPECT_EQ(DataAnswer::schemaContext(QStringLiteral("show everything"), nowhere, tables, executableDirectory()),
              itemListing(3, {}));
}

// One row covers each way a cell can turn into example text: escapes in text, integral and
// exponent doubles, a boolean, a NULL and a column name that holds a quote.
TEST_F(DataAnswerContextLive, ExampleCellsAreEscapedText)
{
    execute({QStringLiteral("CREATE TABLE cells (note VARCHAR(40), score DOUBLE, "
                            "ratio DOUBLE, big DOUBLE,"
                            " flag BOOLEAN, missing VARCHAR(5), `we\"ird` INT)"),
             QStringLiteral(R"(INSERT INTO cells VALUES ('a\tb "q" c\\d', 3.0, 2.5, 1e20, TRUE, NULL, 7))"),
             QStringLiteral("CREATE TABLE nothing (id INT)")});
    // The schema is given by hand and mirrors the server columns. The table "nothing" has no
    // fields and no rows, so its line ends in "- nothing: " with a trailing space and no example
    // line.
    const QList<DatabaseSchema::Table> tables{
        {QStringLiteral("cells"),
         {{QStringLiteral("note"), FT::text, false},
          {QStringLiteral("score"), FT::number, false},
          {QStringLiteral("ratio"), FT::number, false},
          {QStringLiteral("big"), FT::number, false},
          {QStringLiteral("flag"), FT::boolean, false},
          {QStringLiteral("missing"), FT::text, false},
          {QStringLiteral("we\"ird"), FT::number, false}},
         {},
         {},
         {}},
        {QStringLiteral("nothing"), {}, {}, {}, {}},
    };
    EXPECT_EQ(context(QStringLiteral("what is in the cells"), tables), QStringLiteral(R"(Tables:
- cells: note (text), score (number), ratio (number), big (number), flag (boolean), missing (text), we"ird (number)
  example: {"note": "a\tb \"q\" c\\d", "score": "3", "ratio": "2.5", "big": "1e+20", "flag": "1", "missing": "NULL", "we\"ird": "7"}
- nothing: )"));
}
