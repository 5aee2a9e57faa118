/*
 * Folds the generated pages of further tables into one primary page. rowSection suffixes every
 * node id and declaration target of a row's page, then drops the root's search and drawer
 * children. merge then appends each section's root children and "database" entries after the
 * primary's own. Both build two documents from the same root: one with the "database" object and
 * an embedded one without it.
 */
#include "data/DashboardSections.h"

using nlohmann::json;

namespace DashboardGenerator {

namespace {

// An empty array counts as a list of maps.
bool isListOfMaps(const json& value)
{
    if (!value.is_array())
        return false;
    for (const json& element : value)
        if (!element.is_object())
            return false;
    return true;
}

// The list is taken by value, so the caller's declarations keep their targets.
template <typename Decl>
QList<Decl> suffixed(QList<Decl> decls, const QString& suffix)
{
    for (Decl& decl : decls)
        decl.into += suffix;
    return decls;
}

json documentOf(const QString& name, const json& root, const json* database)
{
    json document{{"surface", name.toStdString()}, {"root", root}};
    if (database)
        document["database"] = *database;
    return document;
}

}  // namespace

// Only arrays of objects are descended. An object held directly under a key is copied unchanged,
// and so is a non-object node.
json suffixingIds(const json& node, const QString& suffix)
{
    if (!node.is_object())
        return node;
    json copy = node;
    const std::string tail = suffix.toStdString();
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        if (it.key() == "id" && it->is_string())
            *it = it->get<std::string>() + tail;
        else if (isListOfMaps(*it))
            for (json& element : *it)
                element = suffixingIds(element, suffix);
    }
    return copy;
}

json sectionDatabase(const Output& row, const QString& idSuffix)
{
    return databaseObject(row.lists, row.values, row.charts, row.searches, {}, std::nullopt, idSuffix);
}

// Only the root's direct children are filtered. A child is dropped when it is a Drawer, or when
// its id, with the suffix removed, ends in "-search"; for example, "orders-search-r2" becomes
// "orders-search".
Output rowSection(const Output& row, const QString& idSuffix)
{
    json root = suffixingIds(row.root, idSuffix);
    if (root.is_object() && root.contains("children") && isListOfMaps(root["children"])) {
        const std::string suffix = idSuffix.toStdString();
        json kept = json::array();
        for (const json& child : root["children"]) {
            const auto id = child.find("id");
            if (id != child.end() && id->is_string()) {
                std::string original = id->get<std::string>();
                // Every id here received the suffix in suffixingIds, so cutting suffix.size()
                // characters restores the generated id.
                original.resize(original.size() - suffix.size());
                if (original.size() >= 7 && original.compare(original.size() - 7, 7, "-search") == 0)
                    continue;
            }
            const auto type = child.find("type");
            if (type != child.end() && *type == "Drawer")
                continue;
            kept.push_back(child);
        }
        root["children"] = std::move(kept);
    }
    Output section;
    section.surfaceName = row.surfaceName;
    const json database = sectionDatabase(row, idSuffix);
    section.surface = documentOf(row.surfaceName, root, &database);
    section.embeddedSurface = documentOf(row.surfaceName, root, nullptr);
    // searches are not carried into the section's own lists, matching the dropped search bar.
    section.lists = suffixed(row.lists, idSuffix);
    section.values = suffixed(row.values, idSuffix);
    section.charts = suffixed(row.charts, idSuffix);
    section.root = root;
    return section;
}

// A section whose root has no "children" array is appended as a single node.
Output merge(const Output& primary, const QList<Output>& sections)
{
    json children = json::array();
    if (primary.root.is_object() && primary.root.contains("children") && primary.root["children"].is_array())
        children = primary.root["children"];
    for (const Output& section : sections) {
        if (section.root.is_object() && section.root.contains("children") && section.root["children"].is_array())
            for (const json& child : section.root["children"])
                children.push_back(child);
        else
            children.push_back(section.root);
    }
    json root = primary.root.is_object() ? primary.root : json::object();
    root["children"] = std::move(children);

    json database = json::object();
    if (primary.surface.is_object() && primary.surface.contains("database") && primary.surface["database"].is_object())
        database = primary.surface["database"];
    // For each kind, the primary's entries come first, then each section's in order.
    for (const char* kind : {"lists", "values", "charts", "searches"}) {
        json collected = database.contains(kind) && database[kind].is_array() ? database[kind] : json::array();
        for (const Output& section : sections) {
            const json& sectionSurface = section.surface;
            if (!sectionSurface.is_object() || !sectionSurface.contains("database"))
                continue;
            const json& sectionDb = sectionSurface["database"];
            if (sectionDb.is_object() && sectionDb.contains(kind) && sectionDb[kind].is_array())
                for (const json& entry : sectionDb[kind])
                    collected.push_back(entry);
        }
        // "lists" is always written, even when empty. The other kinds appear only when some page
        // contributed entries.
        if (std::string(kind) == "lists" || !collected.empty())
            database[kind] = std::move(collected);
    }

    Output merged = primary;
    merged.surface = documentOf(primary.surfaceName, root, &database);
    merged.embeddedSurface = documentOf(primary.surfaceName, root, nullptr);
    for (const Output& section : sections) {
        merged.lists += section.lists;
        merged.values += section.values;
        merged.charts += section.charts;
        merged.searches += section.searches;
    }
    merged.root = root;
    return merged;
}

}  // namespace DashboardGenerator
