/*
 * Turns the introspection script's JSON reply into typed tables and columns, then into a project
 * schema. IntrospectionResult::decode parses strictly, and one malformed table or column rejects
 * the whole reply. schema() then filters the decoded tables, with fieldType mapping each MySQL
 * type to a field type. Decoding keeps everything the reply holds; all limits and skipping happen
 * only in schema().
 */
#include "data/MySQLSchemaImport.h"

#include "common/JsonDecode.h"
#include "data/DashboardRules.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace MySQLSchemaImport {

namespace {

// Both limits are taken as slices before any filtering, so skipped entries still use up places.
// With 250 tables whose first 10 are repeats, only 190 are kept, and the last 50 are never looked
// at.
constexpr qsizetype maxTables = 200;
constexpr qsizetype maxColumns = 64;

using DashboardGenerator::isIdentifier;

using json = nlohmann::json;

// Required keys fail when missing, null or of another type; optional ones
// only on another type.
bool readString(const json& object, const char* key, QString& out)
{
    const json* value = JsonDecode::member(object, key);
    const std::optional<QString> text = value ? JsonDecode::string(*value) : std::nullopt;
    if (text)
        out = *text;
    return text.has_value();
}

// A missing key leaves out untouched and succeeds. A present key sets out to the decoded string,
// or to nothing and fails.
bool readOptionalString(const json& object, const char* key, std::optional<QString>& out)
{
    const json* value = JsonDecode::member(object, key);
    if (!value)
        return true;
    out = JsonDecode::string(*value);
    return out.has_value();
}

bool readBool(const json& object, const char* key, bool& out)
{
    const json* value = JsonDecode::member(object, key);
    const std::optional<bool> flag = value ? JsonDecode::boolean(*value) : std::nullopt;
    if (flag)
        out = *flag;
    return flag.has_value();
}

// All four column keys are required, and one bad column rejects the table. A table with an empty
// columns array decodes fine and is dropped later by schema().
std::optional<IntrospectedTable> decodeTable(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    IntrospectedTable table;
    const auto columns = value.find("columns");
    if (!readString(value, "name", table.name) || columns == value.end() || !columns->is_array())
        return std::nullopt;
    for (const json& c : *columns) {
        IntrospectedColumn column;
        if (!c.is_object() || !readString(c, "name", column.name) || !readString(c, "data_type", column.dataType)
            || !readString(c, "column_type", column.columnType) || !readBool(c, "nullable", column.nullable))
            return std::nullopt;
        table.columns.append(column);
    }
    return table;
}

}  // namespace

std::optional<IntrospectionResult> IntrospectionResult::decode(const QByteArray& bytes)
{
    // Parsing without exceptions: malformed bytes give a discarded value rather than a throw, so
    // bad php output comes back as nothing.
    const json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    IntrospectionResult result;
    if (!readBool(value, "ok", result.ok) || !readOptionalString(value, "server", result.server)
        || !readOptionalString(value, "error", result.error))
        return std::nullopt;
    // A missing or null tables key leaves tables unset, and an empty array gives an empty list.
    if (const auto tables = value.find("tables"); tables != value.end() && !tables->is_null()) {
        if (!tables->is_array())
            return std::nullopt;
        QList<IntrospectedTable> list;
        for (const json& t : *tables) {
            std::optional<IntrospectedTable> table = decodeTable(t);
            if (!table)
                return std::nullopt;
            list.append(*table);
        }
        result.tables = list;
    }
    return result;
}

DatabaseSchema::FieldType fieldType(const QString& dataType, const QString& columnType)
{
    using FT = DatabaseSchema::FieldType;
    const QString data = dataType.toLower();
    // The comparison ignores case. Only a column type starting with tinyint(1) is a flag:
    // "tinyint(1) unsigned" gives boolean, and "tinyint(4)" gives number.
    if (data == QLatin1String("tinyint"))
        return columnType.toLower().startsWith(QLatin1String("tinyint(1)")) ? FT::boolean : FT::number;
    static const QSet<QString> numbers{
        QStringLiteral("int"),     QStringLiteral("integer"), QStringLiteral("smallint"), QStringLiteral("mediumint"),
        QStringLiteral("bigint"),  QStringLiteral("decimal"), QStringLiteral("numeric"),  QStringLiteral("float"),
        QStringLiteral("double"),  QStringLiteral("real")};
    if (numbers.contains(data))
        return FT::number;
    if (data == QLatin1String("date"))
        return FT::date;
    if (data == QLatin1String("datetime") || data == QLatin1String("timestamp"))
        return FT::datetime;
    if (data == QLatin1String("boolean") || data == QLatin1String("bool"))
        return FT::boolean;
    // Anything else, varchar, enum or time for example, becomes text.
    return FT::text;
}

DatabaseSchema schema(const QList<IntrospectedTable>& tables)
{
    DatabaseSchema result;
    QSet<QString> tableNames;
    for (const IntrospectedTable& table : tables.mid(0, maxTables)) {
        // The first table with a name claims it, even if it is later dropped for having no fields,
        // so a repeat is never taken in its place.
        if (!isIdentifier(table.name) || tableNames.contains(table.name))
            continue;
        tableNames.insert(table.name);
        DatabaseSchema::Table kept;
        kept.name = table.name;
        QSet<QString> fieldNames;
        for (const IntrospectedColumn& column : table.columns.mid(0, maxColumns)) {
            // The site adds "id" and "created_at" to every table itself.
            if (!isIdentifier(column.name) || column.name == QLatin1String("id")
                || column.name == QLatin1String("created_at") || fieldNames.contains(column.name))
                continue;
            fieldNames.insert(column.name);
            // A field is required exactly when its column is not nullable.
            kept.fields.append({column.name, fieldType(column.dataType, column.columnType), !column.nullable});
        }
        if (!kept.fields.isEmpty())
            result.tables.append(kept);
    }
    return result;
}

}  // namespace MySQLSchemaImport
