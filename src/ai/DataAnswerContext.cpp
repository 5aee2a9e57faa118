/*
 * Decides whether a chat question is about the connected database and writes the model's view of
 * that database. looksLikeDataQuestion tries fixed phrases and then table names. schemaContext
 * uses the same table-name test to pick up to three tables, fetches one sample row for each
 * through MySQLSource::queryNow, and lists the schema with those samples inline. planPrompt places
 * the database, that context and the question before the fixed reply shape, and cellText renders
 * result cells for both samples and answers.
 */
#include "ai/DataAnswer.h"

#include "common/Text.h"
#include "data/MySQLConnectionConfig.h"
#include "data/MySQLSource.h"

#include <QHash>
#include <QRegularExpression>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>

namespace DataAnswer {

namespace {

// Matched as plain substrings of the lower-cased question; "top " keeps its
// space so "stop" at the end of a question is no match.
const QStringList& dataPhrases()
{
    static const QStringList phrases{
        QStringLiteral("how many"),    QStringLiteral("how much"),     QStringLiteral("how often"),
        QStringLiteral("how big"),     QStringLiteral("count of"),     QStringLiteral("number of"),
        QStringLiteral("average"),     QStringLiteral("sum of"),       QStringLiteral("total of"),
        QStringLiteral("top "),        QStringLiteral("most common"),  QStringLiteral("least common"),
        QStringLiteral("most recent"), QStringLiteral("latest"),       QStringLiteral("earliest"),
        QStringLiteral("oldest"),      QStringLiteral("newest"),       QStringLiteral("highest"),
        QStringLiteral("lowest"),      QStringLiteral("largest"),      QStringLiteral("smallest"),
        QStringLiteral("biggest"),     QStringLiteral("last week"),    QStringLiteral("last month"),
        QStringLiteral("last year"),   QStringLiteral("per day"),      QStringLiteral("per week"),
        QStringLiteral("per month"),   QStringLiteral("greater than"), QStringLiteral("less than"),
        QStringLiteral("more than"),
    };
    return phrases;
}

// Caps on the schema listing: tables listed, columns per table, and tables sampled for an example
// row.
constexpr int listedTables = 15;
constexpr int listedColumns = 24;
constexpr int sampledTables = 3;

bool containsWord(const QString& lowered, const QString& word)
{
    // Built on each call because the word varies. The escape makes characters such as '.' or '$'
    // in a name literal, and \b with Unicode properties treats letters beyond ASCII as word
    // characters.
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(lowered).hasMatch();
}

// The table's name as stored, or its singular when that is long enough to
// mean something ("users" → "user", but "cats" is not read as "cat").
bool namesTable(const QString& lowered, const QString& name)
{
    // An empty name is refused first, because the pattern would shrink to \b\b and match any
    // question that contains a word.
    if (name.isEmpty())
        return false;
    if (containsWord(lowered, name))
        return true;
    if (!name.endsWith(QLatin1Char('s')))
        return false;
    const QString singular = name.chopped(1);
    // The singular must keep more than three grapheme clusters, so "orders" tries "order". Only
    // one trailing 's' is removed, so "boxes" tries "boxe".
    return Text::graphemeCount(singular) > 3 && containsWord(lowered, singular);
}

QString escaped(QString text)
{
    // Backslashes are doubled first; done later, this step would also double the backslashes the
    // other replacements add.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return text;
}

// "  example: {...}" from the first row of the table, or nothing. Any failure
// of the runner (server, script, php that cannot start) only loses the sample.
std::optional<QString> exampleLine(const QString& table, const MySQLConnectionConfig& connection,
                                   const QString& executableDirectory)
{
    MySQLSource::QueryResult result;
    try {
        // Asks for at most one row. The table name goes through quotedName because identifiers
        // cannot be bound as parameters.
        result = MySQLSource::queryNow(
            connection, QStringLiteral("SELECT * FROM ") + MySQLSource::quotedName(table) + QStringLiteral(" LIMIT 1"),
            {}, 1, executableDirectory);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (result.rows.isEmpty())
        return std::nullopt;
    const auto& row = result.rows.first();
    QStringList pairs;
    // Pairs follow the result's column order. A column with no cell in the row is left out, and a
    // row that yields no pairs gives no line at all.
    for (const QString& column : result.columns) {
        const auto cell = row.constFind(column);
        if (cell == row.constEnd())
            continue;
        // Every value is written as a quoted string, numbers included, for example "id": "7".
        pairs << QStringLiteral("\"") + escaped(column) + QStringLiteral("\": \"") + escaped(cellText(*cell))
                     + QStringLiteral("\"");
    }
    if (pairs.isEmpty())
        return std::nullopt;
    return QStringLiteral("  example: {") + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

bool looksLikeDataQuestion(const QString& question, const QList<DatabaseSchema::Table>& tables)
{
    // With no tables there is nothing to ask about, so even "how many" gives false.
    if (tables.isEmpty())
        return false;
    const QString lowered = Text::lowercased(question);
    // Phrases are tried before table names, and the first hit decides.
    for (const QString& phrase : dataPhrases()) {
        if (lowered.contains(phrase))
            return true;
    }
    for (const auto& table : tables) {
        if (namesTable(lowered, table.name))
            return true;
    }
    return false;
}

QString schemaContext(const QString& question, const MySQLConnectionConfig& connection,
                      const QList<DatabaseSchema::Table>& tables, const QString& executableDirectory)
{
    const QString lowered = Text::lowercased(question);
    QList<DatabaseSchema::Table> relevant;
    for (const auto& table : tables) {
        if (namesTable(lowered, table.name))
            relevant << table;
    }
    // When no table is named, a schema of up to three tables is sampled whole, and a larger one by
    // its first three.
    if (relevant.isEmpty())
        relevant = tables.size() < 4 ? tables : tables.first(sampledTables);

    // One query at a time: the context waits for each before the next.
    QHash<QString, QString> examples;
    // Named tables beyond the third get no sample.
    for (const auto& table : relevant.first(std::min<qsizetype>(relevant.size(), sampledTables))) {
        if (const auto line = exampleLine(table.name, connection, executableDirectory))
            examples.insert(table.name, *line);
    }

    QStringList lines{QStringLiteral("Tables:")};
    for (const auto& table : tables.first(std::min<qsizetype>(tables.size(), listedTables))) {
        QStringList columns;
        // Columns beyond the 24th are left out, and each column reads as "name (type)" using the
        // schema's raw type word.
        for (const auto& field : table.fields.first(std::min<qsizetype>(table.fields.size(), listedColumns)))
            columns << field.name + QStringLiteral(" (") + DatabaseSchema::rawValue(field.type) + QLatin1Char(')');
        lines << QStringLiteral("- ") + table.name + QStringLiteral(": ") + columns.join(QStringLiteral(", "));
        // Examples are keyed by table name and printed right under their table's line.
        const auto example = examples.constFind(table.name);
        if (example != examples.constEnd())
            lines << *example;
    }
    return lines.join(QLatin1Char('\n'));
}

const QString& planShape()
{
    // The two empty entries make the joined text start with two line feeds, so planPrompt can
    // append it straight after the question.
    static const QString shape =
      QStringList{
          QString(),
          QString(),
          QStringLiteral(
              "Reply with only this JSON shape (omit keys that do not apply):"),
          QStringLiteral("{\"table\": \"\u2026\", \"aggregate\": "
                         "\"count|sum|avg|min|max|none\","),
          QStringLiteral(
              " \"field\": \"number field for the aggregate or null\","),
          QStringLiteral(" \"filters\": [{\"field\": \"\u2026\", \"op\": "
                         "\"equals|not_equals|contains|gt|gte|lt|lte\","
                         " \"value\": \"\u2026\"}],"),
          QStringLiteral(" \"timeField\": \"date field or null\","),
          QStringLiteral(
              " \"timeRange\": "
              "\"last_7_days|last_30_days|last_90_days|last_365_days\","),
          QStringLiteral(" \"groupBy\": \"field or null\", \"topN\": 10,"),
          QStringLiteral(
              " \"orderByField\": \"field or null\", \"order\": \"desc|asc\","),
          QStringLiteral(" \"rowLimit\": 10, \"not_data\": false}"),
          QStringLiteral("Use aggregate \"none\" to list records; then set "
                         "orderByField and rowLimit. For \"top N by X\","
                         " group by the item and sum or average the measure. "
                         "Never invent table or field names. Do"
                         " not add timeRange, filters or groupBy unless the "
                         "question asks for them \u2014 a plain"
                         " total or count needs no time range."),
      }
          .join(QLatin1Char('\n'));
    return shape;
}

QString planPrompt(const QString& question, const QString& database, const QString& context)
{
    // The database name, a blank line, the context, a blank line, then the question; the shape
    // supplies its own separating blank line.
    return QStringLiteral("Database: ") + database + QStringLiteral("\n\n") + context + QStringLiteral("\n\nQuestion: ")
           + question + planShape();
}

QString cellText(const MySQLSource::DataCell& cell)
{
    using Kind = MySQLSource::DataCell::Kind;
    switch (cell.kind()) {
    case Kind::boolValue: return cell.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::intValue: return QString::number(cell.toInt());
    case Kind::doubleValue: {
        const double value = cell.toDouble();
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(value) && std::trunc(value) == value && value >= -limit && value < limit)
            return QString::number(static_cast<qint64>(value));
        std::array<char, 64> buffer{};
        // to_chars without a format gives the shortest text that reads back as the same double,
        // such as "0.1"; 64 bytes hold any such result.
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        return QString::fromLatin1(buffer.data(), end - buffer.data());
    }
    case Kind::stringValue: return cell.toString();
    // NULL cells, and any kind outside the switch, read "NULL".
    case Kind::null: break;
    }
    return QStringLiteral("NULL");
}

}  // namespace DataAnswer
