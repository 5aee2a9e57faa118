/*
 * Turns a schema and the typed connect fields into what the database tab shows, and turns the
 * tab's controls into calls on AppState. The static helpers depend on their arguments alone:
 * tableLists splits the tables, connectionConfig checks the fields through parsePort and the same
 * 1 to 65535 range portProblem uses, and resultText rewrites driver messages. The instance methods
 * read the active project or the saved MySQL source from the state and do nothing when it is
 * absent. connect and refresh keep the returned future in m_connect, so disconnect can cancel it
 * before it removes the connection files.
 */
#include "ui/tabs/DatabaseViewModel.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

DatabaseViewModel::DatabaseViewModel(AppState& state) : m_state(state) {}

DatabaseViewModel::TableLists DatabaseViewModel::tableLists(const DatabaseSchema& schema)
{
    TableLists lists;
    for (const DatabaseSchema::Table& table : schema.tables) {
        // A table with no included flag counts as included, but an empty field list sends it to
        // notIncluded whatever the flag says; for example, included=true with zero fields lands in
        // notIncluded.
        if (table.included.value_or(true) && !table.fields.isEmpty())
            lists.included.append(table);
        else
            lists.notIncluded.append(table);
    }
    return lists;
}

QString DatabaseViewModel::connectionLine(const MySQLConnectionConfig& config)
{
    // For example, user "app", host "db", port 3306 and database "shop" give "app@db:3306/shop".
    return config.user + QLatin1Char('@') + config.host + QLatin1Char(':') + QString::number(config.port)
        + QLatin1Char('/') + config.database;
}

QString DatabaseViewModel::fieldCountText(const DatabaseSchema::Table& table)
{
    return QStringLiteral("%1 fields · reads live data").arg(table.fields.size());
}

std::optional<qint64> DatabaseViewModel::parsePort(const QString& text)
{
    // toLongLong alone would forgive blanks around the number.
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    // The pattern rejects " 80", "80 " and "8a"; "+80" and "-1" pass here and are left to the
    // callers' range checks.
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // The pattern admits any length of digits, so a run of twenty nines passes it but fails here
    // because it does not fit in 64 bits.
    if (!ok)
        return std::nullopt;
    return value;
}

namespace {

constexpr qint64 highestPort = 65535;

}  // namespace

QString DatabaseViewModel::portProblem(const QString& text)
{
    if (text.isEmpty())
        return {};
    const std::optional<qint64> port = parsePort(text);
    // For example, "0" and "70000" parse but fall outside the range, and "abc" does not parse at
    // all; all three get the message.
    if (port && *port >= 1 && *port <= highestPort)
        return {};
    return QStringLiteral("The port must be a number from 1 to 65535.");
}

DatabaseViewModel::ResultText DatabaseViewModel::resultText(const QString& result)
{
    // An empty result, the tab's own success text and the disconnect notice pass through
    // unchanged, with no detail.
    if (result.isEmpty() || result.startsWith(QStringLiteral("Connected — ")) || result == disconnectedText())
        return {result, {}};
    // The driver's error numbers, then its words where a number is missing.
    const auto says = [&](std::initializer_list<const char*> marks) {
        return std::any_of(marks.begin(), marks.end(),
                           [&](const char* mark) { return result.contains(QLatin1String(mark), Qt::CaseInsensitive); });
    };
    QString sentence = QStringLiteral("Could not connect to the database.");
    // The checks run in order, so a message that names both an access error and a refused
    // connection gets the access sentence. An unmatched error keeps the general sentence, and the
    // raw text always goes along as the detail.
    if (says({"[1045]", "Access denied for user"}))
        sentence = QStringLiteral("The user name or password is wrong.");
    else if (says({"[1049]", "Unknown database"}))
        sentence = QStringLiteral("The server has no database of that name.");
    else if (says({"[2002]", "[2003]", "[2005]", "[2006]", "Connection refused", "getaddrinfo", "timed out"}))
        sentence = QStringLiteral("The database server could not be reached. Check the host and port.");
    return {sentence, result};
}

std::optional<MySQLConnectionConfig> DatabaseViewModel::connectionConfig(const ConnectFields& fields)
{
    const std::optional<qint64> port = parsePort(fields.port);
    // The password alone may be empty.
    if (!port || *port < 1 || *port > highestPort || fields.host.isEmpty() || fields.database.isEmpty()
        || fields.user.isEmpty())
        return std::nullopt;
    return MySQLConnectionConfig{fields.host, *port, fields.user, fields.password, fields.database};
}

QString DatabaseViewModel::disconnectedText() { return QStringLiteral("MySQL source disconnected."); }

bool DatabaseViewModel::canRefresh() const { return !m_state.isConnectingMySQL(); }

bool DatabaseViewModel::canSubmit(const ConnectFields& fields) const
{
    // Submitting is also blocked while the state reports a MySQL connect in progress.
    return !m_state.isConnectingMySQL() && connectionConfig(fields).has_value();
}

void DatabaseViewModel::openConnectSheet(const Binding<bool>& isShowingConnectSheet)
{
    m_state.setMysqlTestResult(std::nullopt);
    isShowingConnectSheet.set(true);
}

void DatabaseViewModel::refresh()
{
    // Without a saved source, nothing happens and m_connect keeps the earlier future.
    if (const std::optional<MySQLConnectionConfig> source = m_state.mysqlSource())
        m_connect = m_state.connectMySQL(*source);
}

void DatabaseViewModel::disconnect()
{
    const std::optional<AppProject> project = m_state.activeProject();
    if (!project)
        return;
    // A refresh still running would save the files again and bring the
    // source back once its import ends.
    m_connect.cancel();
    MySQLSource::removeConnectionFiles(*project);
    m_state.setMysqlSource(std::nullopt);
    // The notice is set after the source is cleared; resultText shows it as it is, with no detail.
    m_state.setMysqlTestResult(disconnectedText());
}

void DatabaseViewModel::setIncludedFromList(const QString& table, bool included)
{
    // With no active project, the change is dropped without notice.
    if (const std::optional<AppProject> project = m_state.activeProject())
        m_state.design().setTableIncluded(*project, table, included);
}

void DatabaseViewModel::includeFromNotIncluded(const QString& table, bool ticked)
{
    // Unticking does nothing, because such a row's table is already out of the included list.
    if (ticked)
        setIncludedFromList(table, true);
}

void DatabaseViewModel::openInPreview(const QString& table)
{
    m_state.selectPage(table);
    // A copy: the action may install another while it runs.
    if (const std::function<void()> show = m_state.showPreviewInWorkspace())
        show();
}

void DatabaseViewModel::regenerate(const DatabaseSchema::Table& table)
{
    const std::optional<AppProject> project = m_state.activeProject();
    // Regeneration never forces editor pages here, and a table explicitly marked not included is
    // skipped.
    if (project && table.included.value_or(true))
        m_state.design().regeneratePages(*project, table.name, false);
}

void DatabaseViewModel::exclude(const QString& table) { setIncludedFromList(table, false); }

void DatabaseViewModel::testConnection(const ConnectFields& fields)
{
    // If connectionConfig rejects the fields, no call is made and nothing is reported.
    if (const std::optional<MySQLConnectionConfig> config = connectionConfig(fields))
        m_state.testMySQLConnection(*config);
}

void DatabaseViewModel::connect(const ConnectFields& fields)
{
    // Rejected fields leave m_connect holding the previous future.
    if (const std::optional<MySQLConnectionConfig> config = connectionConfig(fields))
        m_connect = m_state.connectMySQL(*config);
}
