#pragma once

#include "data/DatabaseSchema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The introspection script's reply and its conversion into a project schema.
namespace MySQLSchemaImport {

struct IntrospectedColumn {
    QString name;
    QString dataType;    // information_schema DATA_TYPE, e.g. "int"
    QString columnType;  // COLUMN_TYPE, e.g. "tinyint(1)"
    bool nullable = false;
    bool operator==(const IntrospectedColumn&) const = default;
};

struct IntrospectedTable {
    QString name;
    QList<IntrospectedColumn> columns;
    bool operator==(const IntrospectedTable&) const = default;
};

struct IntrospectionResult {
    bool ok = false;
    std::optional<QString> server;
    std::optional<QString> error;
    std::optional<QList<IntrospectedTable>> tables;

    // Strict: a missing required key or a value of the wrong type gives nothing.
    static std::optional<IntrospectionResult> decode(const QByteArray& json);
};

DatabaseSchema::FieldType fieldType(const QString& dataType, const QString& columnType);

// At most 200 tables and 64 columns each are considered; names that are no
// identifiers, repeats, "id" and "created_at" are skipped, and tables left
// without fields are dropped.
DatabaseSchema schema(const QList<IntrospectedTable>& tables);

}  // namespace MySQLSchemaImport
