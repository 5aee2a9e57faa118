#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct AppProject;

// A project's tables and typed columns, kept in `assets/database.json`.
struct DatabaseSchema {
    enum class FieldType { text, number, boolean, date, datetime };

    struct Field {
        QString name;
        FieldType type = FieldType::text;
        bool required = false;
        bool operator==(const Field& other) const;
    };

    struct Table {
        QString name;
        QList<Field> fields;
        std::optional<bool> included;  // absent and false differ: false means the user excluded it
        std::optional<QString> viewType;
        std::optional<QString> chartMark;
        bool operator==(const Table& other) const;
        // "name (field, field)": how prompts name a table and its columns.
        QString promptSignature() const;
    };

    QList<Table> tables;

    // Texts compare by canonical equivalence.
    bool operator==(const DatabaseSchema& other) const;

    static const DatabaseSchema& empty();

    static const QList<FieldType>& allFieldTypes();
    static QString rawValue(FieldType type);
    static std::optional<FieldType> fieldType(const QString& rawValue);

    // Strict: a missing required key, a wrong type or an unknown field type
    // makes the whole document undecodable.
    static std::optional<DatabaseSchema> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    static QString filePath(const AppProject& project);

    struct Loaded;
    // The project's schema; the empty schema for a missing or unreadable file.
    static Loaded load(const AppProject& project);

    // Writes `assets/database.json` atomically, creating `assets`. A file
    // there that cannot be used is first copied aside (RecordFile); the result
    // then tells the user where it went, else it is empty. Throws FileError.
    QString save(const AppProject& project) const;
};

struct DatabaseSchema::Loaded {
    DatabaseSchema schema;
    bool unreadable = false;  // a file was there but could not be used
};
