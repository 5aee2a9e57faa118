// Plans run against the shared MariaDB server through the application's
// runner: the SQL must mean on a real server what the plan says.
#include "ai/DataAnswer.h"
#include "support/MySQLLive.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using DataAnswer::Outcome;
using FT = DatabaseSchema::FieldType;
using TestSupport::MySQLLive;

namespace {

// Each test creates its tables on the live server and sets m_tables to match, then sends
// model-style JSON replies through the same decode, build and run steps the chat uses.
class DataAnswerLive : public MySQLLive {
protected:
    // The seeded rows, by id:
    //   1 widget           north 10.50 paid   2 days ago
    //   2 50%_off\ deal    south 20.00 unpaid 5 days ago
    //   3 50 percent_off   north 30.00 paid   40 days ago
    //   4 500 off deal     east   5.00 unpaid 400 days ago
    //   5 5000_offer       south  7.25 paid   1 day ago
    void seed()
    {
        // Row 2's item gets its backslash from CHAR(92) in CONCAT, so no escaping inside the SQL
        // literal can change the stored text that the contains cases depend on.
        execute({QStringLiteral("CREATE TABLE sales (id INT PRIMARY KEY, item VARCHAR(40), region VARCHAR(20),"
                                " amount DECIMAL(8,2), paid TINYINT(1), created_at DATETIME)"),
                 QStringLiteral("INSERT INTO sales VALUES"
                                " (1, 'widget', 'north', 10.50, 1, NOW() - INTERVAL 2 DAY),"
                                " (2, CONCAT('50%_off', CHAR(92), ' deal'), 'south', 20, 0, NOW() - INTERVAL 5 DAY),"
                                " (3, '50 percent_off', 'north', 30, 1, NOW() - INTERVAL 40 DAY),"
                                " (4, '500 off deal', 'east', 5, 0, NOW() - INTERVAL 400 DAY),"
                                " (5, '5000_offer', 'south', 7.25, 1, NOW() - INTERVAL 1 DAY)")});
        // m_tables must describe the seeded table exactly, because decodeReply checks plan fields
        // against it, and the field types decide how filter values are read.
        m_tables = {{QStringLiteral("sales"),
                     {{QStringLiteral("id"), FT::number, true},
                      {QStringLiteral("item"), FT::text, false},
                      {QStringLiteral("region"), FT::text, false},
                      {QStringLiteral("amount"), FT::number, false},
                      {QStringLiteral("paid"), FT::boolean, false},
                      {QStringLiteral("created_at"), FT::datetime, false}},
                     {},
                     {},
                     {}}};
    }

    // The reply decoded, built and run exactly as the chat would; each row as
    // its `columns` joined by "|".
    QStringList answer(const QString& reply, const QStringList& columns)
    {
        // A reply that decodes to anything but a plan fails the current case with its messages, or
        // with "not data", and returns no rows, so the later comparison fails as well.
        const Outcome outcome = DataAnswer::decodeReply(reply, m_tables);
        if (outcome.kind() != Outcome::Kind::plan) {
            ADD_FAILURE() << "no plan: " << (outcome.kind() == Outcome::Kind::invalid
                                                 ? outcome.messages().join(" | ").toStdString()
                                                 : std::string("not data"));
            return {};
        }
        // The built query's SQL, parameters and row limit go straight to queryNow, so these tests
        // check the same SQL the application would send.
        const DataAnswer::Query query = DataAnswer::buildQuery(outcome.plan());
        const MySQLSource::QueryResult result =
            MySQLSource::queryNow(m_config, query.sql, query.params, query.rowLimit, executableDirectory());
        QStringList rows;
        for (const auto& row : result.rows) {
            QStringList cells;
            for (const QString& column : columns) {
                const MySQLSource::DataCell cell = row.value(column);
                // Each kind of cell becomes plain text so that rows compare as strings; a column
                // missing from the row comes back from row.value as whatever cell that call
                // returns.
                switch (cell.kind()) {
                case MySQLSource::DataCell::Kind::intValue: cells << QString::number(cell.toInt()); break;
                case MySQLSource::DataCell::Kind::stringValue: cells << cell.toString(); break;
                case MySQLSource::DataCell::Kind::doubleValue: cells << QString::number(cell.toDouble()); break;
                case MySQLSource::DataCell::Kind::boolValue: cells << (cell.toBool() ? "true" : "false"); break;
                case MySQLSource::DataCell::Kind::null: cells << QStringLiteral("NULL"); break;
                }
            }
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    QList<DatabaseSchema::Table> m_tables;
};

}  // namespace

// Worked sums: north is 10.50 + 30.00 = 40.50 and south is 20.00 + 7.25 = 27.25, so top 2 drops
// east. amount > 7 keeps 10.50, 20, 30 and 7.25, giving a count of 4.
TEST_F(DataAnswerLive, PlansReturnExactlyTheirRows)
{
    seed();
    struct Case {
        const char* name;
        QString reply;
        QStringList columns;
        QStringList expected;
    };
    const Case cases[] = {
        {"listing, cheapest first",
         QStringLiteral(R"({"table": "sales", "orderByField": "amount", "order": "asc", "rowLimit": 3})"),
         {"id", "amount"},
         {"4|5.00", "5|7.25", "1|10.50"}},
        {"grouped sum, top 2",
         QStringLiteral(R"({"table": "sales", "aggregate": "sum", "field": "amount", "groupBy": "region", "topN": 2})"),
         {"region", "total"},
         {"north|40.50", "south|27.25"}},
        {"single count over a number filter",
         QStringLiteral(R"({"table": "sales", "aggregate": "count", "filters": [{"field": "amount", "op": "gt", "value": 7}]})"),
         {"total"},
         {"4"}},
        {"boolean filter",
         QStringLiteral(R"({"table": "sales", "filters": [{"field": "paid", "value": "Yes"}], "orderByField": "id",
                            "order": "asc"})"),
         {"id"},
         {"1", "3", "5"}},
        {"contains with percent, underscore and a final backslash",
         QStringLiteral(R"({"table": "sales", "filters": [{"field": "item", "op": "contains", "value": "50%_off\\"}]})"),
         {"id"},
         {"2"}},
        {"contains with percent and underscore inside",
         QStringLiteral(R"({"table": "sales", "filters": [{"field": "item", "op": "contains", "value": "0%_o"}],
                            "orderByField": "id"})"),
         {"id"},
         {"2"}},
        {"contains with a plain underscore",
         QStringLiteral(R"({"table": "sales", "filters": [{"field": "item", "op": "contains", "value": "_off"}],
                            "orderByField": "id", "order": "asc"})"),
         {"id"},
         {"2", "3", "5"}},
        {"last 30 days",
         QStringLiteral(R"({"table": "sales", "timeRange": "last_30_days", "orderByField": "id", "order": "asc"})"),
         {"id"},
         {"1", "2", "5"}},
        {"count over the last 90 days of the north",
         QStringLiteral(R"({"table": "sales", "aggregate": "count", "timeRange": "last_90_days",
                            "filters": [{"field": "region", "value": "north"}]})"),
         {"total"},
         {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(c.reply, c.columns), c.expected);
    }
}

// Backticks inside table and column names must survive quoting: in the DDL `odd``table` names
// odd`table. The sum gives a`b as 1 + 3 = 4 and c as 2.
TEST_F(DataAnswerLive, NamesHoldingBackticks)
{
    execute({QStringLiteral("CREATE TABLE `odd``table` (`na``me` VARCHAR(20), `n` INT)"),
             QStringLiteral("INSERT INTO `odd``table` VALUES ('a`b', 1), ('c', 2), ('a`b', 3)")});
    m_tables = {{QStringLiteral("odd`table"),
                 {{QStringLiteral("na`me"), FT::text, false}, {QStringLiteral("n"), FT::number, false}},
                 {},
                 {},
                 {}}};
    EXPECT_EQ(answer(QStringLiteral(R"({"table": "odd`table", "aggregate": "sum", "field": "n", "groupBy": "na`me"})"),
                     {"na`me", "total"}),
              (QStringList{"a`b|4", "c|2"}));
    // No order is given here, and the expected 3 before 1 shows that an orderByField on its own
    // sorts descending.
    EXPECT_EQ(answer(QStringLiteral(R"({"table": "odd`table", "filters": [{"field": "na`me", "value": "a`b"}],
                                        "orderByField": "n"})"),
                     {"na`me", "n"}),
              (QStringList{"a`b|3", "a`b|1"}));
}
