#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The data declarations of a generated page: which rows, single values and
// chart series the page's PHP fetches, and into which node each result goes.
namespace DashboardGenerator {

// Entries of a surface's "database" object: every number as a decimal string.
using Entry = nlohmann::json;

struct ListDecl {
    QString into;
    QString table;
    std::optional<qint64> limit;
    std::optional<QString> order;
    std::optional<qint64> range;
    std::optional<QString> rangeColumn;
    std::optional<QString> filterColumn;
    std::optional<QString> filterValue;
    QStringList dateColumns;
    QString dateFormat;

    bool operator==(const ListDecl&) const = default;
    Entry dictionaryForm(const QString& idSuffix = {}) const;
};

struct ValueDecl {
    QString into;
    QString table;
    QString aggregate;
    std::optional<QString> column;
    std::optional<QString> rangeColumn;
    std::optional<qint64> range;
    std::optional<QString> filterColumn;
    std::optional<QString> filterValue;

    bool operator==(const ValueDecl&) const = default;
    Entry dictionaryForm(const QString& idSuffix = {}) const;
};

struct ChartDecl {
    QString into;
    QString table;
    QString labelColumn;
    std::optional<QString> valueColumn;
    QString aggregate;
    QString bucket;
    std::optional<qint64> top;
    std::optional<QString> rangeColumn;
    std::optional<qint64> range;
    std::optional<QString> filterColumn;
    std::optional<QString> filterValue;
    QString split;

    bool operator==(const ChartDecl&) const = default;
    Entry dictionaryForm(const QString& idSuffix = {}) const;
};

struct SearchDecl {
    QString into;
    QString table;
    QStringList columns;

    bool operator==(const SearchDecl&) const = default;
    Entry dictionaryForm(const QString& idSuffix = {}) const;
};

struct MutationDecl {
    QString into;
    QString table;
    bool allowDelete = false;
    bool allowUpdate = false;

    bool operator==(const MutationDecl&) const = default;
    Entry dictionaryForm() const;  // never suffixed
};

// The page's form inserts a row into `table`, each column taken from the
// input `map` names for it; required inputs must not be empty.
struct FormBinding {
    QString table;
    QMap<QString, QString> map;  // input name → column
    QStringList requiredInputs;

    bool operator==(const FormBinding&) const = default;
};

struct Output {
    QString surfaceName;
    nlohmann::json surface;          // {"surface", "root", "database"}
    nlohmann::json embeddedSurface;  // {"surface", "root"}: what the page file embeds
    QList<ListDecl> lists;
    QList<ValueDecl> values;
    QList<ChartDecl> charts;
    QList<MutationDecl> mutations;
    QList<SearchDecl> searches;
    std::optional<FormBinding> binding;
    nlohmann::json root;

    bool operator==(const Output&) const = default;
};

// A surface's "database" object: "lists" always, the other kinds when not
// empty, "table" and "map" with a binding (its required inputs are not part of it).
nlohmann::json databaseObject(const QList<ListDecl>& lists, const QList<ValueDecl>& values,
                              const QList<ChartDecl>& charts, const QList<SearchDecl>& searches,
                              const QList<MutationDecl>& mutations, const std::optional<FormBinding>& binding,
                              const QString& idSuffix = {});

}  // namespace DashboardGenerator
