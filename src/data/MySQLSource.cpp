#include "data/MySQLSource.h"

#include "common/ChildProcess.h"
#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "common/OffThread.h"
#include "common/ResourceText.h"
#include "common/Text.h"
#include "data/MySQLSchemaImport.h"
#include "project/PHPRuntime.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <nlohmann/json.hpp>

namespace MySQLSource {

namespace {

using json = nlohmann::json;

// php's own limit. Host-name lookups are covered by neither PDO's connect
// time-out nor the read time-out, so only this bounds them.
constexpr int scriptWallClockMs = 60000;

// The scripts' PHP is kept in resources/mysql/, one piece per file.
QByteArray mysqlPiece(const char* name)
{
    return ResourceText::phpPiece(QStringLiteral("mysql/%1.php").arg(QLatin1String(name))).toUtf8();
}

// PDO connect time-out (s) and mysqlnd's read time-out (s); the read time-out
// is longer than the server-side statement limit (10 s), so a slow statement
// still ends with the server's own message.
QByteArray connectionPrelude() { return mysqlPiece("connection-prelude"); }

QByteArray introspectScriptBody() { return mysqlPiece("introspect"); }

// The words of a statement as the server may read them. Comments are
// skipped, except executable ones (/*! … */, /*M! … */, hints /*+ … */),
// whose body is code; quoted strings are skipped; a back-quoted name is kept
// as a name. Where the server's reading is uncertain the text counts as code:
// whether a backslash escapes inside quotes depends on the server's SQL mode,
// so the caller reads the statement both ways; a line comment also ends at a
// carriage return or NUL; a number glued to a word ("1.5INTO") also yields
// the word without the number.
// Returns [[kind, upper-cased text], …] with kind "word", "name" or "end" (a
// semicolon where the server reads code).
QByteArray statementTokenizer() { return mysqlPiece("statement-tokenizer"); }

// The statement runs inside a read-only transaction, so anything that gets
// past the text check (a function that writes, say) is still stopped. Rows
// are streamed (not buffered by the driver) and kept as encoded text, up to
// $rowCeiling: a statement with its own LIMIT may ask for millions.
QByteArray dataQueryScriptBody() { return mysqlPiece("data-query"); }

QByteArray scriptText(const QByteArray& body)
{
    return QByteArray("<?php\ndeclare(strict_types=1);\n") + connectionPrelude() + body;
}

QByteArray dataQueryScript()
{
    return statementTokenizer() + QByteArray("$rowCeiling = ") + QByteArray::number(rowCeiling) + ";\n"
        + dataQueryScriptBody();
}

QString startOf(const QByteArray& output) { return QString::fromUtf8(output.left(300)); }

QThreadPool* scriptPool()
{
    // Never deleted: at exit nobody waits for a script, and php dies with us
    // through its parent-death signal.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

// Steps shared by both scripts: checks, private folder, script, php, bounded
// exchange. Returns php's standard output after an exit status of 0.
QByteArray runScript(const MySQLConnectionConfig& config, const QString& executableDirectory,
                     const QString& namePrefix, const QByteArray& body, const json& input)
{
    // Host and database are formatted into the connection string: a ";"
    // would add options of its own. Test Connection runs before any save.
    if (const std::optional<QString> problem = config.validationError())
        throw MySQLSourceError::serverError(*problem);
    const std::optional<QString> php = PHPRuntime::phpBinaryPath(executableDirectory);
    if (!php)
        throw MySQLSourceError::phpMissing();

    // A private folder (0700) keeps other users away from the script; it and
    // everything in it go when this scope ends, whatever the outcome.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/varnelith-mysql-XXXXXX"));
    if (!folder.isValid())
        throw FileError::writeFailed(folder.errorString());
    const QString scriptPath = folder.filePath(namePrefix + Text::newUUID() + QStringLiteral(".php"));
    QString error;
    if (!JsonFile::writeAtomically(scriptPath, scriptText(body), &error, 0600))
        throw FileError::writeFailed(error);

    const std::string inputText = input.dump();
    ChildProcess::Options options;
    options.program = *php;
    options.arguments = {scriptPath};
    options.input = ChildProcess::Stdio::pipe;
    options.output = ChildProcess::Stdio::pipe;
    std::unique_ptr<ChildProcess> process = ChildProcess::launch(options);
    const ChildProcess::Exchange exchange =
        process->communicate(QByteArray::fromStdString(inputText), scriptWallClockMs);
    if (exchange.timedOut) {
        qCWarning(lcData, "The MySQL script %s timed out.", qUtf8Printable(namePrefix));
        throw MySQLSourceError::timedOut();
    }
    // Its output is left out of the log: it may echo connection details.
    if (process->exitStatus() != 0) {
        qCWarning(lcData, "The MySQL script %s ended with status %d.", qUtf8Printable(namePrefix),
                  process->exitStatus().value_or(-1));
        throw MySQLSourceError::scriptFailed(startOf(exchange.output));
    }
    return exchange.output;
}

json connectionObject(const MySQLConnectionConfig& config)
{
    return {{"host", config.host.toStdString()},
            {"user", config.user.toStdString()},
            {"password", config.password.toStdString()},
            {"database", config.database.toStdString()}};
}

std::optional<DataCell> cellOf(const json& value)
{
    // Integral numbers up to 9e15 are integers; beyond that a double cannot
    // tell neighbouring integers apart.
    constexpr double integralLimit = 9e15;
    switch (value.type()) {
    case json::value_t::null:
        return DataCell::null();
    case json::value_t::boolean:
        return DataCell::fromBool(value.get<bool>());
    case json::value_t::number_integer: {
        const qint64 v = value.get<qint64>();
        return std::fabs(double(v)) < integralLimit ? DataCell::fromInt(v) : DataCell::fromDouble(double(v));
    }
    case json::value_t::number_unsigned: {
        const quint64 v = value.get<quint64>();
        return double(v) < integralLimit ? DataCell::fromInt(qint64(v)) : DataCell::fromDouble(double(v));
    }
    case json::value_t::number_float: {
        const double v = value.get<double>();
        if (std::round(v) == v && std::fabs(v) < integralLimit)
            return DataCell::fromInt(qint64(v));
        return DataCell::fromDouble(v);
    }
    case json::value_t::string:
        return DataCell::fromString(QString::fromStdString(value.get<std::string>()));
    default:
        return std::nullopt;  // an array or object: the caller drops the row
    }
}

}  // namespace

MySQLSourceError MySQLSourceError::scriptFailed(const QString& output)
{
    return {Case::scriptFailed, QStringLiteral("MySQL connection failed: ") + output, output};
}

MySQLSourceError MySQLSourceError::serverError(const QString& message) { return {Case::serverError, message, message}; }

MySQLSourceError MySQLSourceError::phpMissing()
{
    return {Case::phpMissing, QStringLiteral("No PHP binary was found — the MySQL driver ships with PHP's pdo_mysql.")};
}

MySQLSourceError MySQLSourceError::timedOut()
{
    return {Case::timedOut, QStringLiteral("The MySQL server did not answer in time.")};
}

IntrospectResult introspectNow(const MySQLConnectionConfig& config, const QString& mode,
                               const QString& executableDirectory)
{
    json input = connectionObject(config);
    input["port"] = std::to_string(config.port);
    input["mode"] = mode.toStdString();
    const QByteArray output = runScript(config, executableDirectory, QStringLiteral("varnelith-mysql-introspect-"),
                                        introspectScriptBody(), input);
    const std::optional<MySQLSchemaImport::IntrospectionResult> reply =
        MySQLSchemaImport::IntrospectionResult::decode(output);
    if (!reply) {
        qCWarning(lcData, "The MySQL schema reply is not readable (%lld bytes).", qlonglong(output.size()));
        throw MySQLSourceError::scriptFailed(startOf(output));
    }
    if (!reply->ok) {
        qCWarning(lcData, "MySQL refused the schema request: %s",
                  qUtf8Printable(reply->error.value_or(QStringLiteral("Unknown MySQL error"))));
        throw MySQLSourceError::serverError(reply->error.value_or(QStringLiteral("Unknown MySQL error")));
    }
    if (mode == QLatin1String("test"))
        return {reply->server, DatabaseSchema::empty()};
    return {reply->server, MySQLSchemaImport::schema(reply->tables.value_or(QList<MySQLSchemaImport::IntrospectedTable>{}))};
}

QString quotedName(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + inner + QLatin1Char('`');
}

QueryResult readQueryReply(const QByteArray& output)
{
    const json reply = json::parse(output.constBegin(), output.constEnd(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
        qCWarning(lcData, "The MySQL query reply is not JSON (%lld bytes).", qlonglong(output.size()));
        throw MySQLSourceError::scriptFailed(startOf(output));
    }
    const auto ok = reply.find("ok");
    if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
        const auto error = reply.find("error");
        const QString message = error != reply.end() && error->is_string()
            ? QString::fromStdString(error->get<std::string>())
            : QStringLiteral("Unknown MySQL error");
        qCWarning(lcData, "MySQL refused the query: %s", qUtf8Printable(message));
        throw MySQLSourceError::serverError(message);
    }
    QueryResult result;
    if (const auto columns = reply.find("columns"); columns != reply.end() && columns->is_array()) {
        for (const json& c : *columns)
            if (c.is_string())
                result.columns.append(QString::fromStdString(c.get<std::string>()));
    }
    if (const auto truncated = reply.find("truncated"); truncated != reply.end() && truncated->is_boolean())
        result.truncated = truncated->get<bool>();
    if (const auto rows = reply.find("rows"); rows != reply.end() && rows->is_array()) {
        for (const json& r : *rows) {
            if (!r.is_object())
                continue;
            QHash<QString, DataCell> row;
            bool whole = true;
            for (auto it = r.begin(); it != r.end() && whole; ++it) {
                const std::optional<DataCell> cell = cellOf(it.value());
                if (cell)
                    row.insert(QString::fromStdString(it.key()), *cell);
                else
                    whole = false;
            }
            if (whole)
                result.rows.append(row);
        }
    }
    return result;
}

QueryResult queryNow(const MySQLConnectionConfig& config, const QString& sql, const QStringList& params,
                     int rowLimit, const QString& executableDirectory)
{
    json input = connectionObject(config);
    input["port"] = config.port;
    input["sql"] = sql.toStdString();
    json list = json::array();
    for (const QString& p : params)
        list.push_back(p.toStdString());
    input["params"] = list;
    input["rowLimit"] = std::clamp(rowLimit, 1, 200);
    return readQueryReply(runScript(config, executableDirectory, QStringLiteral("varnelith-mysql-dataquery-"),
                                    dataQueryScript(), input));
}

QFuture<IntrospectResult> introspect(const MySQLConnectionConfig& config, const QString& mode,
                                     const QString& executableDirectory)
{
    return OffThread::run<IntrospectResult>(
        scriptPool(), [=](const StopCheck&) { return introspectNow(config, mode, executableDirectory); });
}

QFuture<QueryResult> query(const MySQLConnectionConfig& config, const QString& sql, const QStringList& params,
                           int rowLimit, const QString& executableDirectory)
{
    return OffThread::run<QueryResult>(scriptPool(), [=](const StopCheck&) {
        return queryNow(config, sql, params, rowLimit, executableDirectory);
    });
}

}  // namespace MySQLSource
