#include "data/MySQLSource.h"

#include "common/ChildProcess.h"
#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "common/OffThread.h"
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

// PDO connect time-out (s) and mysqlnd's read time-out (s); the read time-out
// is longer than the server-side statement limit (10 s), so a slow statement
// still ends with the server's own message.
const char* const connectionPrelude = R"PHP(
ini_set('mysqlnd.net_read_timeout', '15');
$options = [
    PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
    PDO::ATTR_EMULATE_PREPARES => false,
    PDO::ATTR_TIMEOUT => 10,
];
)PHP";

const char* const introspectScriptBody = R"PHP(
$input = json_decode((string) stream_get_contents(STDIN), true, 512, JSON_THROW_ON_ERROR);
$port = (string) ($input['port'] ?? '');
$dsn = sprintf('mysql:host=%s;port=%d;dbname=%s;charset=utf8mb4', (string) ($input['host'] ?? ''),
    ($port === '' || $port === '0') ? 3306 : (int) $port, (string) ($input['database'] ?? ''));
try {
    $pdo = new PDO($dsn, (string) ($input['user'] ?? ''), (string) ($input['password'] ?? ''), $options);
    if (($input['mode'] ?? 'test') === 'test') {
        echo json_encode(['ok' => true, 'server' => (string) $pdo->getAttribute(PDO::ATTR_SERVER_VERSION)]);
        exit(0);
    }
    $database = (string) ($input['database'] ?? '');
    $names = $pdo->query("SELECT TABLE_NAME FROM information_schema.TABLES "
        . "WHERE TABLE_SCHEMA = " . $pdo->quote($database)
        . " AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")->fetchAll(PDO::FETCH_COLUMN);
    $statement = $pdo->prepare("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE "
        . "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION");
    $statement->execute([$database]);
    $columns = [];
    foreach ($statement->fetchAll(PDO::FETCH_ASSOC) as $row) {
        $columns[(string) $row['TABLE_NAME']][] = [
            'name' => (string) $row['COLUMN_NAME'],
            'data_type' => (string) $row['DATA_TYPE'],
            'column_type' => (string) $row['COLUMN_TYPE'],
            'nullable' => $row['IS_NULLABLE'] === 'YES',
        ];
    }
    $tables = [];
    foreach ($names as $name) {
        $tables[] = ['name' => (string) $name, 'columns' => $columns[(string) $name] ?? []];
    }
    echo json_encode(['ok' => true, 'tables' => $tables]);
} catch (Throwable $e) {
    echo json_encode(['ok' => false, 'error' => $e->getMessage()]);
}
)PHP";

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
const char* const statementTokenizer = R"PHP(
function varnelith_sql_tokens(string $sql, bool $backslashEscapes): array
{
    $tokens = [];
    $length = strlen($sql);
    $i = 0;
    while ($i < $length) {
        $c = $sql[$i];
        $next = $sql[$i + 1] ?? '';
        if ($c === '/' && $next === '*') {
            $j = $i + 2;
            if (strtoupper($sql[$j] ?? '') === 'M' && ($sql[$j + 1] ?? '') === '!') {
                $j++;
            }
            if (($sql[$j] ?? '') === '!' || ($sql[$j] ?? '') === '+') {
                $i = $j + 1;
                while ($i < $length && ctype_digit($sql[$i])) {
                    $i++;
                }
                continue;
            }
            $end = strpos($sql, '*/', $i + 2);
            $i = $end === false ? $length : $end + 2;
            continue;
        }
        if ($c === '*' && $next === '/') {
            $i += 2;
            continue;
        }
        if ($c === '#' || ($c === '-' && $next === '-' && ($i + 2 >= $length || ord($sql[$i + 2]) <= 32))) {
            $i += strcspn($sql, "\n\r\0", $i);
            continue;
        }
        if ($c === "'" || $c === '"' || $c === '`') {
            $text = '';
            $j = $i + 1;
            while ($j < $length) {
                $d = $sql[$j];
                if ($d === '\\' && $backslashEscapes && $c !== '`') {
                    $text .= substr($sql, $j, 2);
                    $j += 2;
                } elseif ($d === $c && ($sql[$j + 1] ?? '') === $c) {
                    $text .= $c;
                    $j += 2;
                } elseif ($d === $c) {
                    break;
                } else {
                    $text .= $d;
                    $j++;
                }
            }
            if ($c === '`') {
                $tokens[] = ['name', strtoupper($text)];
            }
            $i = $j + 1;
            continue;
        }
        if ($c === ';') {
            $tokens[] = ['end', ';'];
            $i++;
            continue;
        }
        $run = 0;
        while ($i + $run < $length && (ctype_alnum($sql[$i + $run]) || $sql[$i + $run] === '_'
            || $sql[$i + $run] === '$' || ord($sql[$i + $run]) >= 0x80)) {
            $run++;
        }
        if ($run === 0) {
            $i++;
            continue;
        }
        $word = strtoupper(substr($sql, $i, $run));
        $tokens[] = ['word', $word];
        if (ctype_digit($word[0])) {
            $rest = (string) preg_replace('/^[0-9]+(E[0-9]+)?/', '', $word);
            if ($rest !== '') {
                $tokens[] = ['word', $rest];
            }
        }
        $i += $run;
    }
    return $tokens;
}

// A second statement, or clauses that write files, read server files or take
// locks, anywhere in the statement: INTO (OUTFILE, DUMPFILE, @variable),
// LOAD_FILE, FOR UPDATE, FOR SHARE, LOCK IN SHARE MODE. The caller has cut
// the semicolons that end the text.
function varnelith_sql_refused(string $sql): bool
{
    foreach ([true, false] as $backslashEscapes) {
        $tokens = varnelith_sql_tokens($sql, $backslashEscapes);
        foreach ($tokens as $index => [$kind, $text]) {
            $following = $tokens[$index + 1] ?? ['', ''];
            $following = $following[0] === 'word' ? $following[1] : '';
            if ($kind === 'end' || $text === 'LOAD_FILE'
                || ($kind === 'word' && ($text === 'INTO'
                    || ($text === 'FOR' && ($following === 'UPDATE' || $following === 'SHARE'))
                    || ($text === 'LOCK' && $following === 'IN')))) {
                return true;
            }
        }
    }
    return false;
}
)PHP";

// The statement runs inside a read-only transaction, so anything that gets
// past the text check (a function that writes, say) is still stopped. Rows
// are streamed (not buffered by the driver) and kept as encoded text, up to
// $rowCeiling: a statement with its own LIMIT may ask for millions.
const char* const dataQueryScriptBody = R"PHP(
$input = json_decode((string) stream_get_contents(STDIN), true, 512, JSON_THROW_ON_ERROR);
$port = (int) ($input['port'] ?? 0);
$dsn = sprintf('mysql:host=%s;port=%d;dbname=%s;charset=utf8mb4', (string) ($input['host'] ?? ''),
    $port === 0 ? 3306 : $port, (string) ($input['database'] ?? ''));
$flags = JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE;
try {
    $pdo = new PDO($dsn, (string) ($input['user'] ?? ''), (string) ($input['password'] ?? ''), $options);
    try { $pdo->exec('SET SESSION max_statement_time = 10'); } catch (Throwable $ignored) {}
    try { $pdo->exec('SET SESSION max_execution_time = 10000'); } catch (Throwable $ignored) {}
    $sql = trim((string) ($input['sql'] ?? ''));
    while ($sql !== '' && str_ends_with($sql, ';')) {
        $sql = rtrim(substr($sql, 0, -1));
    }
    $sql = trim($sql);
    if ($sql === '' || strncasecmp($sql, 'SELECT', 6) !== 0 || varnelith_sql_refused($sql)) {
        echo json_encode(['ok' => false, 'error' => 'Only one read-only SELECT statement is allowed.'], $flags);
        exit(0);
    }
    $limit = max(1, min(200, (int) ($input['rowLimit'] ?? 50)));
    if (!preg_match('/\sLIMIT\s/i', $sql)) {
        $sql .= ' LIMIT ' . $limit;
    }
    $pdo->setAttribute(PDO::MYSQL_ATTR_USE_BUFFERED_QUERY, false);
    $pdo->exec('START TRANSACTION READ ONLY');
    $statement = $pdo->prepare($sql);
    $statement->execute(array_values($input['params'] ?? []));
    $columns = [];
    $rows = [];
    $truncated = false;
    while (($row = $statement->fetch(PDO::FETCH_ASSOC)) !== false) {
        if (count($rows) === $rowCeiling) {
            $truncated = true;
            break;
        }
        if (!$rows) {
            // Keys such as "1" (SELECT 1) would otherwise come out as numbers.
            $columns = array_map('strval', array_keys($row));
        }
        $rows[] = json_encode($row, $flags | JSON_FORCE_OBJECT | JSON_THROW_ON_ERROR);
    }
    // The transaction ends with the connection; the rest of a cut result is
    // read and dropped by the driver as php exits.
    echo '{"ok":true,"columns":', json_encode($columns, $flags), ',"rows":[', implode(',', $rows), ']',
        $truncated ? ',"truncated":true' : '', '}';
} catch (Throwable $e) {
    echo json_encode(['ok' => false, 'error' => $e->getMessage()], $flags);
}
)PHP";

QByteArray scriptText(const QByteArray& body)
{
    return QByteArray("<?php\ndeclare(strict_types=1);\n") + connectionPrelude + body;
}

QByteArray dataQueryScript()
{
    return statementTokenizer + QByteArray("$rowCeiling = ") + QByteArray::number(rowCeiling) + ";\n"
        + dataQueryScriptBody;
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
                                        introspectScriptBody, input);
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
