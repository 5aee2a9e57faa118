#pragma once

#include "common/Error.h"
#include "common/Platform.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The connection test, schema import and read-only data query. Varnelith has
// no MySQL client of its own: each call writes a small PHP script into a
// private temporary folder, runs it with php, hands it the settings as JSON on
// stdin (the password travels nowhere else) and reads one JSON object back.
namespace MySQLSource {

class MySQLSourceError : public VarnelithError {
public:
    enum class Case { scriptFailed, serverError, phpMissing, timedOut };

    // The start of what the script printed (at most 300 bytes).
    static MySQLSourceError scriptFailed(const QString& output);
    // What PHP's database layer (or the script's own check) reported.
    static MySQLSourceError serverError(const QString& message);
    static MySQLSourceError phpMissing();
    // php did not end within its wall-clock limit (e.g. a host that never answers).
    static MySQLSourceError timedOut();

    Case kind() const { return m_case; }
    const QString& payload() const { return m_payload; }

private:
    MySQLSourceError(Case kind, QString message, QString payload = {})
        : VarnelithError(std::move(message)), m_case(kind), m_payload(std::move(payload)) {}
    Case m_case;
    QString m_payload;
};

// One value of a query result row.
class DataCell {
public:
    enum class Kind { boolValue, intValue, doubleValue, stringValue, null };

    DataCell() = default;  // null
    static DataCell fromBool(bool value) { return DataCell(value); }
    static DataCell fromInt(qint64 value) { return DataCell(value); }
    static DataCell fromDouble(double value) { return DataCell(value); }
    static DataCell fromString(const QString& value) { return DataCell(value); }
    static DataCell null() { return {}; }

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool toBool() const { return std::get<bool>(m_value); }
    qint64 toInt() const { return std::get<qint64>(m_value); }
    double toDouble() const { return std::get<double>(m_value); }
    const QString& toString() const { return std::get<QString>(m_value); }

    // Same case and same payload.
    bool operator==(const DataCell& other) const = default;

private:
    template <class T>
    explicit DataCell(T value) : m_value(std::move(value)) {}
    std::variant<bool, qint64, double, QString, std::monostate> m_value{std::monostate{}};
};

struct IntrospectResult {
    std::optional<QString> serverVersion;
    DatabaseSchema schema;
};

// Most rows a query returns, whatever LIMIT the statement says.
constexpr int rowCeiling = 10000;

struct QueryResult {
    QStringList columns;              // display order
    QList<QHash<QString, DataCell>> rows;
    bool truncated = false;           // the statement had more than `rowCeiling` rows
};

// Mode "test" connects and reports the server version (schema empty); any
// other mode ("schema") imports the base tables. Runs on a worker thread: the
// caller's thread is never blocked. Fails with MySQLSourceError, or with
// ProcessLaunchError / FileError when php or its script cannot be set up.
QFuture<IntrospectResult> introspect(const MySQLConnectionConfig& config, const QString& mode,
                                     const QString& executableDirectory = Platform::executableDirectory());

// One read-only SELECT with positional text parameters; at most `rowLimit`
// rows (clamped to 1...200) unless the statement has its own LIMIT, and never
// more than `rowCeiling`. Statements that write files, read server files or
// take locks are refused.
QFuture<QueryResult> query(const MySQLConnectionConfig& config, const QString& sql, const QStringList& params,
                           int rowLimit, const QString& executableDirectory = Platform::executableDirectory());

// The blocking forms the futures run; for callers already off the main thread.
IntrospectResult introspectNow(const MySQLConnectionConfig& config, const QString& mode,
                               const QString& executableDirectory);
QueryResult queryNow(const MySQLConnectionConfig& config, const QString& sql, const QStringList& params,
                     int rowLimit, const QString& executableDirectory);

// A table or column name as MySQL reads it: between backticks, every
// backtick inside doubled. Names in generated SQL go through here; values
// travel as parameters.
QString quotedName(const QString& name);

// How a data-query reply becomes a result (exit status 0). Throws
// scriptFailed or serverError.
QueryResult readQueryReply(const QByteArray& output);

}  // namespace MySQLSource
