/*
 * Reads, compares and writes a project's table schema as JSON. Decoding is all-or-nothing: one bad
 * field or table rejects the whole document, and optional keys are written back only when set, so
 * a decode followed by an encode keeps them absent. Names and text options compare by canonical
 * Unicode equivalence. load and save go through RecordFile: save hands it a validator that
 * re-decodes the document before writing, and load reads a decoded schema back.
 */
#include "data/DatabaseSchema.h"

#include "common/JsonDecode.h"
#include "common/RecordFile.h"
#include "common/Text.h"
#include "common/FileError.h"
#include "project/AppProject.h"

#include <QDir>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Texts that differ only in Unicode normalization, such as a precomposed "é" and "e" plus a
// combining accent, compare equal.
bool sameText(const QString& a, const QString& b) { return Text::canonicallyEqual(a, b); }

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

// "name", "type" and "required" must all be present with the right JSON types, and the type text
// must match one of the field types exactly. Otherwise the field, and with it the whole document,
// is rejected.
std::optional<DatabaseSchema::Field> decodeField(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto name = JsonDecode::string(object.value("name", json()));
    const auto typeText = JsonDecode::string(object.value("type", json()));
    const auto required = JsonDecode::boolean(object.value("required", json()));
    if (!name || !typeText || !required)
        return std::nullopt;
    const auto type = DatabaseSchema::fieldType(*typeText);
    if (!type)
        return std::nullopt;
    return DatabaseSchema::Field{*name, *type, *required};
}

// Optional keys: absent or null is "not set"; any other wrong type fails.
template <typename T, typename Read>
bool decodeOptional(const json& object, const char* key, std::optional<T>& out, Read read)
{
    const json* value = JsonDecode::member(object, key);
    if (!value)
        return true;
    out = read(*value);
    return out.has_value();
}

// A single undecodable field rejects the whole table.
std::optional<DatabaseSchema::Table> decodeTable(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    DatabaseSchema::Table table;
    const auto name = JsonDecode::string(object.value("name", json()));
    const auto fields = object.find("fields");
    if (!name || fields == object.end() || !fields->is_array())
        return std::nullopt;
    table.name = *name;
    for (const auto& element : *fields) {
        auto field = decodeField(element);
        if (!field)
            return std::nullopt;
        table.fields << *field;
    }
    if (!decodeOptional(object, "included", table.included, JsonDecode::boolean)
        || !decodeOptional(object, "viewType", table.viewType, JsonDecode::string)
        || !decodeOptional(object, "chartMark", table.chartMark, JsonDecode::string))
        return std::nullopt;
    return table;
}

}  // namespace

bool DatabaseSchema::Field::operator==(const Field& other) const
{
    return sameText(name, other.name) && type == other.type && required == other.required;
}

// included compares as an optional, so an absent value is not equal to false.
bool DatabaseSchema::Table::operator==(const Table& other) const
{
    return sameText(name, other.name) && fields == other.fields && included == other.included
        && sameOptionalText(viewType, other.viewType) && sameOptionalText(chartMark, other.chartMark);
}

bool DatabaseSchema::operator==(const DatabaseSchema& other) const { return tables == other.tables; }

const DatabaseSchema& DatabaseSchema::empty()
{
    static const DatabaseSchema instance;
    return instance;
}

const QList<DatabaseSchema::FieldType>& DatabaseSchema::allFieldTypes()
{
    static const QList<FieldType> all{FieldType::text, FieldType::number, FieldType::boolean, FieldType::date,
                                      FieldType::datetime};
    return all;
}

// Unreachable for valid enum values; an out-of-range value gives an empty string.
QString DatabaseSchema::rawValue(FieldType type)
{
    switch (type) {
    case FieldType::text:
        return QStringLiteral("text");
    case FieldType::number:
        return QStringLiteral("number");
    case FieldType::boolean:
        return QStringLiteral("boolean");
    case FieldType::date:
        return QStringLiteral("date");
    case FieldType::datetime:
        return QStringLiteral("datetime");
    }
    return {};
}

// The lookup is case-sensitive, so "Text" is not a field type.
std::optional<DatabaseSchema::FieldType> DatabaseSchema::fieldType(const QString& raw)
{
    for (const FieldType type : allFieldTypes())
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

std::optional<DatabaseSchema> DatabaseSchema::fromJson(const json& document)
{
    if (!document.is_object())
        return std::nullopt;
    const auto tables = document.find("tables");
    if (tables == document.end() || !tables->is_array())
        return std::nullopt;
    DatabaseSchema schema;
    for (const auto& element : *tables) {
        auto table = decodeTable(element);
        if (!table)
            return std::nullopt;
        schema.tables << *table;
    }
    return schema;
}

// Optional keys are emitted only when set, so fromJson(toJson()) keeps an absent included distinct
// from false.
json DatabaseSchema::toJson() const
{
    json list = json::array();
    for (const Table& table : tables) {
        json fields = json::array();
        for (const Field& field : table.fields)
            fields.push_back({{"name", field.name.toStdString()},
                              {"type", rawValue(field.type).toStdString()},
                              {"required", field.required}});
        json object{{"name", table.name.toStdString()}, {"fields", std::move(fields)}};
        if (table.included)
            object["included"] = *table.included;
        if (table.viewType)
            object["viewType"] = table.viewType->toStdString();
        if (table.chartMark)
            object["chartMark"] = table.chartMark->toStdString();
        list.push_back(std::move(object));
    }
    return json{{"tables", std::move(list)}};
}

QString DatabaseSchema::filePath(const AppProject& project)
{
    return QDir(project.path()).filePath(QStringLiteral("assets/database.json"));
}

// The schema is stored only when decoding succeeds. Otherwise loaded.schema stays the default,
// with no tables. unreadable is set only for RecordFile's unreadable state.
DatabaseSchema::Loaded DatabaseSchema::load(const AppProject& project)
{
    Loaded loaded;
    const auto state = RecordFile::read(filePath(project), [&](const json& document) {
        auto schema = fromJson(document);
        if (schema)
            loaded.schema = std::move(*schema);
        return schema.has_value();
    });
    loaded.unreadable = state == RecordFile::State::unreadable;
    return loaded;
}

// The validator makes RecordFile check that the exact document about to be written decodes again.
// A failed write throws FileError, and nothing is returned.
QString DatabaseSchema::save(const AppProject& project) const
{
    const QString path = filePath(project);
    QString error, copiedTo;
    const bool written = RecordFile::write(
        path, toJson(), [](const json& document) { return fromJson(document).has_value(); }, &error,
        JsonFile::Style::pretty, std::nullopt, &copiedTo);
    if (!written)
        throw FileError::writeFailed(error);
    return keptCopyNotice(path, copiedTo);
}

// For example, table orders with fields id and total gives "orders (id, total)". A table without
// fields gives "orders ()".
QString DatabaseSchema::Table::promptSignature() const
{
    QStringList names;
    for (const Field& field : fields)
        names << field.name;
    return name + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}
