/*
 * Turns a page's data declarations into the JSON entries of a surface's "database" object. Each
 * declaration kind writes its own entry, and two helpers add the range and filter keys that
 * several kinds share. databaseObject gathers the entries by kind and appends the same id suffix
 * to every "into" except the mutations'.
 */
#include "data/DashboardDeclarations.h"

using nlohmann::json;

namespace DashboardGenerator {

namespace {

std::string s(const QString& text) { return text.toStdString(); }

json stringArray(const QStringList& list)
{
    json array = json::array();
    for (const QString& item : list)
        array.push_back(s(item));
    return array;
}

void putRange(json& entry, const std::optional<qint64>& range, const std::optional<QString>& rangeColumn)
{
    if (!range)
        return;
    // Numbers go out as decimal strings. The range column key appears only with a range, and is
    // then empty text when no column was given.
    entry["range"] = std::to_string(*range);
    entry["rangeColumn"] = s(rangeColumn.value_or(QString()));
}

void putFilter(json& entry, const std::optional<QString>& column, const std::optional<QString>& value)
{
    // The filter keys likewise appear only with a filter column; a missing value is written as
    // empty text.
    if (!column)
        return;
    entry["filterColumn"] = s(*column);
    entry["filterValue"] = s(value.value_or(QString()));
}

}  // namespace

Entry ListDecl::dictionaryForm(const QString& idSuffix) const
{
    // The suffix is appended only to the target node id; the table name stays as it is.
    json entry{{"into", s(into + idSuffix)}, {"table", s(table)}};
    if (limit)
        entry["limit"] = std::to_string(*limit);
    if (order)
        entry["order"] = s(*order);
    putRange(entry, range, rangeColumn);
    putFilter(entry, filterColumn, filterValue);
    // Date columns are written only together with a date format, so a list with date columns but
    // no format sends neither.
    if (!dateFormat.isEmpty()) {
        entry["dateColumns"] = stringArray(dateColumns);
        entry["dateFormat"] = s(dateFormat);
    }
    return entry;
}

Entry ValueDecl::dictionaryForm(const QString& idSuffix) const
{
    json entry{{"into", s(into + idSuffix)}, {"table", s(table)}, {"aggregate", s(aggregate)}};
    if (column)
        entry["column"] = s(*column);
    putRange(entry, range, rangeColumn);
    putFilter(entry, filterColumn, filterValue);
    return entry;
}

Entry ChartDecl::dictionaryForm(const QString& idSuffix) const
{
    json entry{{"into", s(into + idSuffix)},
               {"table", s(table)},
               {"labelColumn", s(labelColumn)},
               {"aggregate", s(aggregate)}};
    if (valueColumn)
        entry["valueColumn"] = s(*valueColumn);
    // An empty bucket or split is left out rather than sent as empty text.
    if (!bucket.isEmpty())
        entry["bucket"] = s(bucket);
    if (top)
        entry["top"] = std::to_string(*top);
    putRange(entry, range, rangeColumn);
    putFilter(entry, filterColumn, filterValue);
    if (!split.isEmpty())
        entry["split"] = s(split);
    return entry;
}

Entry SearchDecl::dictionaryForm(const QString& idSuffix) const
{
    return json{{"into", s(into + idSuffix)}, {"table", s(table)}, {"columns", stringArray(columns)}};
}

Entry MutationDecl::dictionaryForm() const
{
    json allow = json::array();
    // "allow" lists "delete" before "update" and is an empty array when neither is allowed.
    if (allowDelete)
        allow.push_back("delete");
    if (allowUpdate)
        allow.push_back("update");
    return json{{"into", s(into)}, {"table", s(table)}, {"allow", std::move(allow)}};
}

json databaseObject(const QList<ListDecl>& lists, const QList<ValueDecl>& values, const QList<ChartDecl>& charts,
                    const QList<SearchDecl>& searches, const QList<MutationDecl>& mutations,
                    const std::optional<FormBinding>& binding, const QString& idSuffix)
{
    json object = json::object();
    // Generic over the four suffixed kinds; mutations are built separately because their entry
    // takes no suffix.
    auto entries = [&](const auto& decls) {
        json array = json::array();
        for (const auto& decl : decls)
            array.push_back(decl.dictionaryForm(idSuffix));
        return array;
    };
    // "lists" is written even when empty; the other kinds are written only when they have entries.
    object["lists"] = entries(lists);
    if (!values.isEmpty())
        object["values"] = entries(values);
    if (!charts.isEmpty())
        object["charts"] = entries(charts);
    if (!searches.isEmpty())
        object["searches"] = entries(searches);
    if (!mutations.isEmpty()) {
        json array = json::array();
        for (const auto& decl : mutations)
            array.push_back(decl.dictionaryForm());
        object["mutations"] = std::move(array);
    }
    if (binding) {
        object["table"] = s(binding->table);
        json map = json::object();
        // Input names become the keys and their columns the values.
        for (auto it = binding->map.begin(); it != binding->map.end(); ++it)
            map[s(it.key())] = s(it.value());
        object["map"] = std::move(map);
    }
    return object;
}

}  // namespace DashboardGenerator
