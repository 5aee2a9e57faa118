/*
 * Checks the MySQL data source at three depths. The first covers pure functions that quote names,
 * map column types, trim an introspected schema and decode the php script's JSON replies. The
 * second covers failures raised before or around that script, using fake php executables in
 * temporary directories. The third covers live runs against a MariaDB server through the MySQLLive
 * fixture, whose connection config and helpers create the tables the cases read. Most tests loop
 * over a table of cases under SCOPED_TRACE, and failureOf turns each thrown error into a case and
 * a message, so success and every failure are checked with the same two expectations.
 */
#include "data/MySQLSchemaImport.h"
#include "data/MySQLSource.h"
#include "common/Text.h"
#include "support/QtPrinters.h"
#include "support/MySQLLive.h"
#include "support/NoPHPOnPath.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace MySQLSource {
// Readable failures: the case and its payload.
void PrintTo(const DataCell& cell, std::ostream* out)
{
    // gtest finds this overload by argument-dependent lookup, which is why it sits in DataCell's
    // namespace. Each kind prints a tag before its payload, so a mismatch shows for example "int
    // 2" against "double 2".
    switch (cell.kind()) {
    case DataCell::Kind::boolValue: *out << "bool " << cell.toBool(); break;
    case DataCell::Kind::intValue: *out << "int " << cell.toInt(); break;
    case DataCell::Kind::doubleValue: *out << "double " << cell.toDouble(); break;
    case DataCell::Kind::stringValue: *out << "string " << cell.toString().toStdString(); break;
    case DataCell::Kind::null: *out << "null"; break;
    }
}
}  // namespace MySQLSource

using MySQLSource::DataCell;
using MySQLSource::MySQLSourceError;
using TestSupport::MySQLLive;
using TestSupport::MySQLTest;
using TestSupport::TempDir;
using FT = DatabaseSchema::FieldType;

namespace {

// Passed as the executable directory in which the source looks for php; the failure tests swap in
// directories holding no php or fake scripts.
const QString exeDir = QStringLiteral(VARNELITH_BINARY_DIR "/bin");  // holds the php link

// Blocks the calling thread until the future finishes, then returns its value. It is used only
// where the test need not keep an event loop running.
template <class T>
T resultOf(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// The error a call ends with: its case and message; nothing when it succeeded.
struct Failure {
    // Empty both when the call succeeded and when it threw a VarnelithError that is not a
    // MySQLSourceError; only the message then tells those apart.
    std::optional<MySQLSourceError::Case> kind;
    QString message;
};
// MySQLSourceError is caught before the general VarnelithError handler so that its case survives.
// Other exception types are not caught here and fail the test.
template <class Call>
Failure failureOf(Call call)
{
    try {
        call();
    } catch (const MySQLSourceError& e) {
        return {e.kind(), e.message()};
    } catch (const VarnelithError& e) {
        return {std::nullopt, e.message()};
    }
    // Success yields no case and an empty message, which the success paths compare against
    // QString().
    return {std::nullopt, {}};
}

// Writes the script into the directory and adds the owner's execute bit, so that a fake php can be
// started as a program.
QString makeExecutable(const TempDir& dir, const QString& relative, const QByteArray& script)
{
    const QString path = dir.write(relative, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

using MySQLSchemaImportRules = MySQLTest;

// Quoting wraps the name in backticks and doubles every backtick inside: "a`b" becomes "`a``b`",
// and two backticks become six. Quotes and backslashes pass through, and an empty name becomes a
// bare pair of backticks.
TEST(MySQLSourceNames, QuotedName)
{
    struct Case {
        const char* name;
        QString plain;
        QString quoted;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("orders"), QStringLiteral("`orders`")},
        {"inner backtick doubled", QStringLiteral("a`b"), QStringLiteral("`a``b`")},
        {"only backticks", QStringLiteral("``"), QStringLiteral("``````")},
        {"backtick at both ends", QStringLiteral("`x`"), QStringLiteral("```x```")},
        {"other quotes untouched", QStringLiteral("it's \\ \"x\""), QStringLiteral("`it's \\ \"x\"`")},
        {"empty", QString(), QStringLiteral("``")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MySQLSource::quotedName(c.plain), c.quoted);
    }
}

// tinyint counts as boolean only with display width 1, whatever the letter case or an UNSIGNED
// suffix; widths 4 and 10 are numbers. Types outside number, date and datetime, such as time,
// year, bit and json, become text.
TEST(MySQLSchemaImportTypes, Mapping)
{
    struct Case {
        const char* dataType;
        const char* columnType;
        FT expected;
    };
    const Case cases[] = {
        {"tinyint", "tinyint(1)", FT::boolean},   {"TINYINT", "TINYINT(1) UNSIGNED", FT::boolean},
        {"tinyint", "tinyint(4)", FT::number},    {"tinyint", "tinyint(10)", FT::number},
        {"int", "int(11)", FT::number},           {"bigint", "bigint(20) unsigned", FT::number},
        {"decimal", "decimal(10,2)", FT::number}, {"double", "double", FT::number},
        {"date", "date", FT::date},               {"datetime", "datetime", FT::datetime},
        {"timestamp", "timestamp", FT::datetime}, {"bool", "tinyint(1)", FT::boolean},
        {"varchar", "varchar(255)", FT::text},    {"enum", "enum('a','b')", FT::text},
        {"time", "time", FT::text},               {"year", "year(4)", FT::text},
        {"bit", "bit(1)", FT::text},              {"json", "longtext", FT::text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType + std::string(" ") + c.columnType);
        EXPECT_EQ(MySQLSchemaImport::fieldType(QString::fromLatin1(c.dataType), QString::fromLatin1(c.columnType)),
                  c.expected);
    }
}

TEST(MySQLSchemaImportTypes, ConversionCapsAndSkips)
{
    using MySQLSchemaImport::IntrospectedColumn;
    using MySQLSchemaImport::IntrospectedTable;
    auto column = [](const QString& name, bool nullable = true) {
        return IntrospectedColumn{name, QStringLiteral("varchar"), QStringLiteral("varchar(20)"), nullable};
    };
    QList<IntrospectedTable> tables;
    // In the first "orders", id, created_at and the capitalised Note are dropped. The second total
    // is also dropped, and the first, non-null one is kept as required. "Orders", the second
    // "orders", "_private" and the 65-character name are skipped, and only_ids disappears because
    // none of its columns remain.
    tables.append({QStringLiteral("orders"),
                   {column(QStringLiteral("id")), column(QStringLiteral("total"), false),
                    column(QStringLiteral("created_at")), column(QStringLiteral("Note")),
                    column(QStringLiteral("total")), column(QStringLiteral("note"))}});
    tables.append({QStringLiteral("Orders"), {column(QStringLiteral("x"))}});
    tables.append({QStringLiteral("only_ids"), {column(QStringLiteral("id")), column(QStringLiteral("created_at"))}});
    tables.append({QStringLiteral("orders"), {column(QStringLiteral("again"))}});
    tables.append({QStringLiteral("_private"), {column(QStringLiteral("x"))}});
    tables.append({QString(65, QLatin1Char('a')), {column(QStringLiteral("x"))}});
    // Seventy columns, of which only the first 64 are kept, ending at c63.
    IntrospectedTable wide{QStringLiteral("wide"), {}};
    for (int i = 0; i < 70; ++i)
        wide.columns.append(column(QStringLiteral("c%1").arg(i)));
    tables.append(wide);
    // Filler names come from the current list size, zero-padded to three digits, so the first
    // filler is t007 and they run to t249.
    while (tables.size() < 250)
        tables.append({QStringLiteral("t%1").arg(tables.size(), 3, 10, QLatin1Char('0')), {column(QStringLiteral("v"))}});

    const DatabaseSchema schema = MySQLSchemaImport::schema(tables);
    // Guards the two index reads below against a schema that lost tables.
    ASSERT_GE(schema.tables.size(), 2);
    const DatabaseSchema::Table& orders = schema.tables[0];
    EXPECT_EQ(orders.name, QStringLiteral("orders"));
    ASSERT_EQ(orders.fields.size(), 2);
    EXPECT_EQ(orders.fields[0].name, QStringLiteral("total"));
    EXPECT_TRUE(orders.fields[0].required);
    EXPECT_EQ(orders.fields[1].name, QStringLiteral("note"));
    EXPECT_FALSE(orders.fields[1].required);
    EXPECT_FALSE(orders.included.has_value());
    EXPECT_EQ(schema.tables[1].name, QStringLiteral("wide"));
    ASSERT_EQ(schema.tables[1].fields.size(), 64);
    EXPECT_EQ(schema.tables[1].fields.last().name, QStringLiteral("c63"));
    // Of 250 tables only the first 200 are considered: 7 hand-made, then t007…t199.
    EXPECT_EQ(schema.tables.size(), 2 + (200 - 7));
    EXPECT_EQ(schema.tables.last().name, QStringLiteral("t199"));
}

// Decoding is strict. ok must be a JSON boolean, each table needs columns and each column needs
// nullable. Any text before the JSON, such as a php notice, makes decoding fail, and so does an
// empty reply.
TEST(MySQLSchemaImportTypes, ReplyIsDecodedStrictly)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    const Case cases[] = {
        {"test reply", R"({"ok":true,"server":"10.11.6-MariaDB"})", true},
        {"error reply", R"({"ok":false,"error":"Access denied"})", true},
        {"schema reply", R"({"ok":true,"tables":[{"name":"t","columns":[{"name":"a","data_type":"int",)"
                         R"("column_type":"bigint","nullable":true}]}]})", true},
        {"ok missing", R"({"server":"x"})", false},
        {"ok as number", R"({"ok":1})", false},
        {"column without nullable", R"({"ok":true,"tables":[{"name":"t","columns":[{"name":"a","data_type":"int",)"
                                    R"("column_type":"int"}]}]})", false},
        {"table without columns", R"({"ok":true,"tables":[{"name":"t"}]})", false},
        {"notice before json", "Notice: x\n{\"ok\":true}", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MySQLSchemaImport::IntrospectionResult::decode(c.json).has_value(), c.decodes);
    }
}

TEST(MySQLDataQueryReply, CellsRowsAndErrors)
{
    // The non-string column name 7 is dropped from columns. The row holding an array value and the
    // string row are skipped, leaving two rows. A whole 2.0 becomes an int, while 1e16 and
    // -9000000000000001 come back as doubles, and the decimal stays the text the server sent.
    const MySQLSource::QueryResult result = MySQLSource::readQueryReply(
        R"({"ok":true,"columns":["i","d","f","big","dec","n","b",7],)"
        R"("rows":[{"i":3,"d":2.5,"f":2.0,"big":1e16,"dec":"12.50","n":null,"b":true},)"
        R"({"i":4,"d":[1]},"not a row",{"i":-9000000000000001}]})");
    EXPECT_EQ(result.columns, (QStringList{"i", "d", "f", "big", "dec", "n", "b"}));
    ASSERT_EQ(result.rows.size(), 2);
    const QHash<QString, DataCell>& row = result.rows[0];
    EXPECT_EQ(row["i"], DataCell::fromInt(3));
    EXPECT_EQ(row["d"], DataCell::fromDouble(2.5));
    EXPECT_EQ(row["f"], DataCell::fromInt(2));
    EXPECT_EQ(row["big"], DataCell::fromDouble(1e16));
    EXPECT_EQ(row["dec"], DataCell::fromString(QStringLiteral("12.50")));
    EXPECT_EQ(row["n"], DataCell::null());
    EXPECT_EQ(row["b"], DataCell::fromBool(true));
    EXPECT_EQ(result.rows[1]["i"], DataCell::fromDouble(-9000000000000001.0));

    struct Case {
        const char* name;
        QByteArray reply;
        MySQLSourceError::Case kind;
        QString message;
    };
    // An HTML page of 1000 bytes; the error keeps only its first 300.
    const QByteArray html = "<html>" + QByteArray(994, 'x');
    // A JSON object without a true ok is a server error. With ok missing, its error string is the
    // message; with ok false and no error, or ok as text and a numeric error, the message is
    // generic. Anything that is not a JSON object is a script failure quoting the first 300 bytes
    // decoded as UTF-8: 299 a's plus the first byte of é give 299 a's and a replacement character.
    const Case cases[] = {
        {"ok missing", R"({"error":"Table 'x' doesn't exist"})", MySQLSourceError::Case::serverError,
         QStringLiteral("Table 'x' doesn't exist")},
        {"ok false without error", R"({"ok":false})", MySQLSourceError::Case::serverError,
         QStringLiteral("Unknown MySQL error")},
        {"ok as text", R"({"ok":"true","error":5})", MySQLSourceError::Case::serverError,
         QStringLiteral("Unknown MySQL error")},
        {"top level array", "[1]", MySQLSourceError::Case::scriptFailed,
         QStringLiteral("MySQL connection failed: [1]")},
        {"html page", html, MySQLSourceError::Case::scriptFailed,
         QStringLiteral("MySQL connection failed: ") + QString::fromLatin1(html.left(300))},
        {"character cut at byte 300", QByteArray(299, 'a') + "\xc3\xa9", MySQLSourceError::Case::scriptFailed,
         QStringLiteral("MySQL connection failed: ") + QString(299, QLatin1Char('a')) + QChar(0xFFFD)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure f = failureOf([&] { MySQLSource::readQueryReply(c.reply); });
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.message, c.message);
    }
}

TEST_F(MySQLSchemaImportRules, FailuresBeforeAndAroundTheScript)
{
    // An empty directory: used as the executable directory, it holds no php.
    TempDir noPHP;
    const TestSupport::NoPHPOnPath onlyThePHPsHere;
    TempDir fakes;
    const MySQLSourceError::Case scriptFailed = MySQLSourceError::Case::scriptFailed;
    struct Case {
        const char* name;
        QString executableDirectory;
        QString host;
        std::optional<MySQLSourceError::Case> kind;
        QString message;
    };
    // Both fakes read all of their standard input before answering. This one prints <html> and
    // 1000 x's, of which the error keeps 294, so the quoted output is 300 characters.
    makeExecutable(fakes, QStringLiteral("html/php"),
                   "#!/bin/sh\ncat >/dev/null\nprintf '<html>'; head -c 1000 /dev/zero | tr '\\0' x\n");
    // Prints a php-like fatal message and exits with status 255; the error quotes that output.
    makeExecutable(fakes, QStringLiteral("crash/php"), "#!/bin/sh\ncat >/dev/null\nprintf 'Fatal error'; exit 255\n");
    const Case cases[] = {
        {"no php", noPHP.path(), QStringLiteral("127.0.0.1"), MySQLSourceError::Case::phpMissing,
         QStringLiteral("No PHP binary was found — the MySQL driver ships with PHP's pdo_mysql.")},
        {"semicolon in host", exeDir, QStringLiteral("127.0.0.1;unix_socket=/tmp/x"),
         MySQLSourceError::Case::serverError, QStringLiteral("The host and database name cannot contain “;”.")},
        {"html instead of json", fakes.file(QStringLiteral("html")), QStringLiteral("127.0.0.1"), scriptFailed,
         QStringLiteral("MySQL connection failed: <html>") + QString(294, QLatin1Char('x'))},
        {"php exits with an error", fakes.file(QStringLiteral("crash")), QStringLiteral("127.0.0.1"), scriptFailed,
         QStringLiteral("MySQL connection failed: Fatal error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 1 and made-up credentials: no case here expects a working server.
        MySQLConnectionConfig config{c.host, 1, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("d")};
        // Each case runs through both the query path and the introspection path and must fail the
        // same way on each.
        for (bool query : {false, true}) {
            const Failure f = failureOf([&] {
                if (query)
                    MySQLSource::queryNow(config, QStringLiteral("SELECT 1"), {}, 5, c.executableDirectory);
                else
                    MySQLSource::introspectNow(config, QStringLiteral("test"), c.executableDirectory);
            });
            EXPECT_EQ(f.kind, c.kind);
            EXPECT_EQ(f.message, c.message);
        }
    }
}

TEST_F(MySQLLive, TestModeReportsTheServerVersion)
{
    // Test mode reports the server version and returns an empty schema.
    const MySQLSource::IntrospectResult result =
        resultOf(MySQLSource::introspect(m_config, QStringLiteral("test"), exeDir));
    ASSERT_TRUE(result.serverVersion.has_value());
    EXPECT_TRUE(result.serverVersion->contains(QStringLiteral("MariaDB"))) << result.serverVersion->toStdString();
    EXPECT_EQ(result.schema, DatabaseSchema::empty());

    MySQLConnectionConfig wrong = m_config;
    // A wrong password must surface the server's access-denied text without echoing the password.
    wrong.password += QStringLiteral("-wrong");
    const Failure f = failureOf([&] { MySQLSource::introspectNow(wrong, QStringLiteral("test"), exeDir); });
    EXPECT_EQ(f.kind, MySQLSourceError::Case::serverError);
    EXPECT_TRUE(f.message.contains(QStringLiteral("Access denied"))) << f.message.toStdString();
    EXPECT_FALSE(f.message.contains(wrong.password));
}

TEST_F(MySQLLive, SchemaImportKeepsBaseTablesInNameOrder)
{
    // The view, the capitalised table and only_ids, whose columns are all dropped, must be absent.
    // The rest come back sorted by name, so customers precedes orders although it was created
    // later, and schema mode reports no server version.
    execute({
        QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY, created_at TIMESTAMP NULL, total DECIMAL(8,2) NOT NULL,"
                       " paid TINYINT(1) NULL, qty TINYINT(4) NULL, placed TIMESTAMP NULL, note VARCHAR(40) NULL,"
                       " day DATE NULL)"),
        QStringLiteral("CREATE TABLE customers (id INT, name VARCHAR(20) NOT NULL)"),
        QStringLiteral("CREATE TABLE `Capital` (name VARCHAR(20))"),
        QStringLiteral("CREATE TABLE only_ids (id INT, created_at DATETIME)"),
        QStringLiteral("CREATE VIEW big_orders AS SELECT total FROM orders"),
    });
    const MySQLSource::IntrospectResult result =
        resultOf(MySQLSource::introspect(m_config, QStringLiteral("schema"), exeDir));
    DatabaseSchema expected;
    // Each field is given as name, type and required. NOT NULL columns are required, and orders
    // keeps its declared column order minus id and created_at.
    expected.tables.append({QStringLiteral("customers"), {{QStringLiteral("name"), FT::text, true}}, {}, {}, {}});
    expected.tables.append({QStringLiteral("orders"),
                            {{QStringLiteral("total"), FT::number, true},
                             {QStringLiteral("paid"), FT::boolean, false},
                             {QStringLiteral("qty"), FT::number, false},
                             {QStringLiteral("placed"), FT::datetime, false},
                             {QStringLiteral("note"), FT::text, false},
                             {QStringLiteral("day"), FT::date, false}},
                            {},
                            {},
                            {}});
    EXPECT_EQ(result.schema, expected);
    EXPECT_FALSE(result.serverVersion.has_value());
}

TEST_F(MySQLLive, TypedCells)
{
    // Repeats the cell conversions of the offline reply test against a real server, plus a round
    // trip of a non-ASCII string.
    execute({QStringLiteral("CREATE TABLE cells (i INT, d DOUBLE, f DOUBLE, dec_value DECIMAL(6,2), n INT NULL,"
                            " big DOUBLE, word VARCHAR(10))"),
             QStringLiteral("INSERT INTO cells VALUES (3, 2.5, 2.0, 12.50, NULL, 1e16, 'größe')")});
    const MySQLSource::QueryResult result = query(QStringLiteral("SELECT * FROM cells"));
    EXPECT_EQ(result.columns, (QStringList{"i", "d", "f", "dec_value", "n", "big", "word"}));
    ASSERT_EQ(result.rows.size(), 1);
    const QHash<QString, DataCell>& row = result.rows[0];
    EXPECT_EQ(row["i"], DataCell::fromInt(3));
    EXPECT_EQ(row["d"], DataCell::fromDouble(2.5));
    EXPECT_EQ(row["f"], DataCell::fromInt(2));
    EXPECT_EQ(row["dec_value"], DataCell::fromString(QStringLiteral("12.50")));
    EXPECT_EQ(row["n"], DataCell::null());
    EXPECT_EQ(row["big"], DataCell::fromDouble(1e16));
    EXPECT_EQ(row["word"], DataCell::fromString(QStringLiteral("größe")));

    // A query matching no row returns no column names either, not just an empty row list.
    const MySQLSource::QueryResult none = query(QStringLiteral("SELECT * FROM cells WHERE i = ?"), 50, {"99"});
    EXPECT_TRUE(none.columns.isEmpty());
    EXPECT_TRUE(none.rows.isEmpty());
    // The bound parameter is non-ASCII text, so a match shows it reached the server intact.
    const MySQLSource::QueryResult bound = query(QStringLiteral("SELECT i FROM cells WHERE word = ?"), 50, {"größe"});
    EXPECT_EQ(bound.rows.size(), 1);
    // A lone column named "0" still makes a row object, not a list.
    const MySQLSource::QueryResult zero = query(QStringLiteral("SELECT 7 AS `0`"));
    EXPECT_EQ(zero.columns, QStringList{"0"});
    ASSERT_EQ(zero.rows.size(), 1);
    EXPECT_EQ(zero.rows[0].value("0"), DataCell::fromInt(7));
}

TEST_F(MySQLLive, StatementsAndLimits)
{
    const QString refused = QStringLiteral("Only one read-only SELECT statement is allowed.");
    struct Case {
        const char* name;
        QString sql;
        int rowLimit;
        int expectedRows;  // -1: refused with the message
    };
    // The row limit applies to statements without their own LIMIT: 0 is raised to 1 and 500
    // lowered to 200, while an own LIMIT 1000 returns all 1000 rows. Only a single SELECT passes;
    // trailing semicolons are allowed. WITH, a second statement, empty text and file or lock
    // clauses are refused with the same message.
    const Case cases[] = {
        {"lower case with two semicolons", QStringLiteral("select seq from seq_1_to_300;;"), 7, 7},
        {"row limit 0 sent as 1", QStringLiteral("SELECT seq FROM seq_1_to_300"), 0, 1},
        {"row limit 500 sent as 200", QStringLiteral("SELECT seq FROM seq_1_to_300"), 500, 200},
        {"own LIMIT kept", QStringLiteral("SELECT seq FROM seq_1_to_1000 LIMIT 1000"), 5, 1000},
        {"LIMIT after a line break", QStringLiteral("SELECT seq FROM seq_1_to_300\nLIMIT\t250"), 5, 250},
        {"two statements", QStringLiteral("SELECT 1; SELECT 2"), 5, -1},
        {"WITH", QStringLiteral("WITH x AS (SELECT 1) SELECT * FROM x"), 5, -1},
        // A semicolon ends a statement only where the server reads code.
        {"semicolon in a literal", QStringLiteral("SELECT ';' AS s"), 5, 1},
        {"semicolon in a back-quoted name", QStringLiteral("SELECT seq AS `a;b` FROM seq_1_to_3"), 5, 3},
        {"semicolon in comments", QStringLiteral("SELECT 1 /* ; */ -- ;\n# ;"), 5, 1},
        {"semicolon in an executable comment", QStringLiteral("SELECT 1 /*! ; SELECT 2 */"), 5, -1},
        {"semicolon after a quote that ends at a backslash in one reading",
         QStringLiteral("SELECT 'a\\'; SELECT 2 #'"), 5, -1},
        {"second statement after a name", QStringLiteral("SELECT 1 AS `x`;SELECT 2"), 5, -1},
        {"empty", QStringLiteral("  ;  "), 5, -1},
        {"into outfile", QStringLiteral("SELECT 1 INTO OUTFILE '/tmp/varnelith-out'"), 5, -1},
        {"into dumpfile", QStringLiteral("SELECT 1 into\ndumpfile '/tmp/varnelith-out'"), 5, -1},
        {"for update", QStringLiteral("SELECT seq FROM seq_1_to_3 FOR UPDATE"), 5, -1},
        {"for share", QStringLiteral("SELECT seq FROM seq_1_to_3 FOR SHARE"), 5, -1},
        {"lock in share mode", QStringLiteral("SELECT seq FROM seq_1_to_3 LOCK IN SHARE MODE"), 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failure is assigned from the lambda, and result, captured by reference, is filled only
        // when the call returns.
        Failure f;
        MySQLSource::QueryResult result;
        f = failureOf([&] { result = MySQLSource::queryNow(m_config, c.sql, {}, c.rowLimit, exeDir); });
        if (c.expectedRows < 0) {
            EXPECT_EQ(f.kind, MySQLSourceError::Case::serverError);
            EXPECT_EQ(f.message, refused);
        } else {
            EXPECT_EQ(f.message, QString());
            EXPECT_EQ(result.rows.size(), c.expectedRows);
        }
    }
    // Errors from the server itself, here a syntax error, also arrive as server errors carrying
    // the server's text.
    const Failure syntax = failureOf([&] { MySQLSource::queryNow(m_config, QStringLiteral("SELECT FROM"), {}, 5, exeDir); });
    EXPECT_EQ(syntax.kind, MySQLSourceError::Case::serverError);
    EXPECT_TRUE(syntax.message.contains(QStringLiteral("syntax"))) << syntax.message.toStdString();
}

TEST_F(MySQLLive, FileAndLockClausesAreRefusedWhereverTheyHide)
{
    // The server runs on this machine as a user who may write here: a
    // statement that got through would leave its file behind.
    TempDir out;
    const QString refused = QStringLiteral("Only one read-only SELECT statement is allowed.");
    struct Case {
        const char* name;
        const char* sql;  // %1: the file the statement would write
    };
    const Case cases[] = {
        {"comment between INTO and OUTFILE", "SELECT 1 INTO/**/OUTFILE '%1'"},
        {"INTO in an executable comment", "SELECT 1 /*!INTO*/ OUTFILE '%1'"},
        {"hash comment and line break", "SELECT 1 INTO#c\nOUTFILE '%1'"},
        {"dash comment and line break", "SELECT 1 INTO -- c\nOUTFILE '%1'"},
        {"DUMPFILE after a comment", "SELECT 1 INTO/**/DUMPFILE '%1'"},
        {"versioned executable comments", "SELECT 1 /*!50000INTO*//*!50000OUTFILE '%1'*/"},
        {"server-specific executable comment", "SELECT 1 /*M!INTO*/ OUTFILE '%1'"},
        {"number glued to INTO", "SELECT 1.5INTO OUTFILE '%1'"},
        {"quote that ends at a backslash in one reading", "SELECT 'a\\' INTO OUTFILE '%1' #'"},
        {"into a variable", "SELECT 1 INTO @x"},
        {"LOAD_FILE", "SELECT LOAD_FILE('/etc/passwd') AS f"},
        {"LOAD_FILE back-quoted", "SELECT `load_file`('/etc/passwd') AS f"},
        {"FOR UPDATE in a subquery after a comment", "SELECT * FROM (SELECT seq FROM seq_1_to_3 FOR/**/UPDATE) AS t"},
        {"LOCK IN SHARE MODE in an executable comment", "SELECT seq FROM seq_1_to_3 /*!LOCK IN SHARE MODE*/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to its own file, named after the case with spaces turned to dashes, so
        // the existence check below belongs to that case alone.
        const QString target = out.file(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString sql = QString::fromUtf8(c.sql).arg(target);
        const Failure f = failureOf([&] { MySQLSource::queryNow(m_config, sql, {}, 5, exeDir); });
        EXPECT_EQ(f.kind, MySQLSourceError::Case::serverError);
        EXPECT_EQ(f.message, refused);
        // The absent file shows the statement never ran, not merely that an error came back.
        EXPECT_FALSE(QFile::exists(target));
    }

    // The same words inside strings, names and comments are data, not clauses.
    const QString allowed[] = {
        QStringLiteral("SELECT 'INTO OUTFILE' AS s"),
        QStringLiteral("SELECT 1 AS `into` /* FOR UPDATE */"),
        QStringLiteral("SELECT 'LOAD_FILE(x)' AS s -- LOCK IN SHARE MODE"),
    };
    // Each of these must run and return its single row.
    for (const QString& sql : allowed) {
        SCOPED_TRACE(sql.toStdString());
        Failure f;
        MySQLSource::QueryResult result;
        f = failureOf([&] { result = MySQLSource::queryNow(m_config, sql, {}, 5, exeDir); });
        EXPECT_EQ(f.message, QString());
        EXPECT_EQ(result.rows.size(), 1);
    }
}

TEST_F(MySQLLive, LargeResultsStopAtTheCeilingAndSayTheyWereCut)
{
    // php may use at most 100 MB here; holding 600,000 rows takes several times that.
    TempDir bounded;
    // The wrapper execs the real php with a 100 MB memory limit and passes on its arguments. Its
    // directory is then given as the executable directory, so the source starts it instead of the
    // real php.
    makeExecutable(bounded, QStringLiteral("php"),
                   "#!/bin/sh\nexec '" + QFile::encodeName(TestSupport::phpPath()) + "' -d memory_limit=100M \"$@\"\n");
    struct Case {
        const char* name;
        QString sql;
        bool truncated;
    };
    // At most 10000 rows come back whatever LIMIT the statement carries, and truncated is set only
    // when more rows existed. A statement returning exactly 10000 rows is not truncated. The
    // second case has no real LIMIT clause yet still returns the 10000-row ceiling rather than the
    // 50-row limit.
    const Case cases[] = {
        {"own LIMIT far above the ceiling",
         QStringLiteral("SELECT seq, 'some padding text' AS pad FROM seq_1_to_600000 LIMIT 600000"), true},
        {"LIMIT only in a literal", QStringLiteral("SELECT seq, ' LIMIT ' AS pad FROM seq_1_to_600000"), true},
        {"exactly the ceiling", QStringLiteral("SELECT seq, 'x' AS pad FROM seq_1_to_10000 LIMIT 10000"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Failure f;
        MySQLSource::QueryResult result;
        f = failureOf([&] { result = MySQLSource::queryNow(m_config, c.sql, {}, 50, bounded.path()); });
        ASSERT_EQ(f.message, QString());
        EXPECT_EQ(result.columns, (QStringList{"seq", "pad"}));
        ASSERT_EQ(result.rows.size(), 10000);
        EXPECT_EQ(result.rows.first().value("seq"), DataCell::fromInt(1));
        EXPECT_EQ(result.rows.last().value("seq"), DataCell::fromInt(10000));
        EXPECT_EQ(result.truncated, c.truncated);
    }
    // A result under the ceiling is not marked truncated.
    EXPECT_FALSE(query(QStringLiteral("SELECT seq FROM seq_1_to_300")).truncated);
}

TEST_F(MySQLLive, WritesPastTheTextCheckAreStoppedByTheReadOnlyTransaction)
{
    // sneaky() inserts into audit, yet calling it is a plain SELECT that passes the text check.
    // The read-only transaction makes the server refuse it, and audit stays empty.
    execute({QStringLiteral("CREATE TABLE audit (v INT)"),
             QStringLiteral("CREATE FUNCTION sneaky() RETURNS INT MODIFIES SQL DATA "
                            "BEGIN INSERT INTO audit VALUES (1); RETURN 1; END")});
    const Failure f = failureOf([&] { MySQLSource::queryNow(m_config, QStringLiteral("SELECT sneaky()"), {}, 5, exeDir); });
    EXPECT_EQ(f.kind, MySQLSourceError::Case::serverError);
    EXPECT_TRUE(f.message.contains(QStringLiteral("READ ONLY"), Qt::CaseInsensitive)) << f.message.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) AS n FROM audit")).rows.value(0).value("n"), DataCell::fromInt(0));
}

TEST_F(MySQLTest, SilentServerEndsInBoundedTimeWithoutBlockingTheCaller)
{
    // Accepts connections (through the backlog) and never says a word.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so port 0 lets the kernel pick a free loopback port, which getsockname
    // reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 8 the kernel completes the client's handshake although nothing ever calls
    // accept.
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const MySQLConnectionConfig config{QStringLiteral("127.0.0.1"), ntohs(address.sin_port), QStringLiteral("u"),
                                       QStringLiteral("p"), QStringLiteral("d")};

    QElapsedTimer timer;
    timer.start();
    // query returns at once. The event loop below runs until the future finishes or 120 s pass,
    // counting 100 ms ticks to show the caller stayed responsive.
    QFuture<MySQLSource::QueryResult> future = MySQLSource::query(config, QStringLiteral("SELECT 1"), {}, 5, exeDir);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QEventLoop loop;
    QFutureWatcher<MySQLSource::QueryResult> watcher;
    QObject::connect(&watcher, &QFutureWatcher<MySQLSource::QueryResult>::finished, &loop, &QEventLoop::quit);
    // Safety stop so a hung query cannot hang the test; the 70 s expectation below is the real
    // bound.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
    ::close(fd);

    ASSERT_TRUE(future.isFinished());
    EXPECT_LT(timer.elapsed(), 70000);
    EXPECT_GT(ticks, 10);  // the caller's event loop kept running meanwhile
    // waitForFinished is expected to rethrow the error the future ended with, so failureOf sees
    // it; either a server error or a timeout is accepted.
    const Failure f = failureOf([&] { future.waitForFinished(); });
    ASSERT_TRUE(f.kind.has_value()) << f.message.toStdString();
    EXPECT_TRUE(*f.kind == MySQLSourceError::Case::serverError || *f.kind == MySQLSourceError::Case::timedOut);
}

}  // namespace
