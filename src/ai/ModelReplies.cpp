/*
 * Reads model replies as lenient JSON documents whose "root" is an object, and works on the
 * component tree under that root. lenientJSONObject finds the braced span, refuses it when nested
 * too deep, and parses it, retrying once after repairCommas; every other entry point starts from
 * its result. walkTree visits nodes through "children" and through the "content" of each entry in
 * "items"; nodeCount, fillFieldNames, fieldNames and gridColumns build on it, while salvageSurface
 * rebuilds a tree against the catalog rules. The declaration readers pull lists, values, charts,
 * mutations and a binding out of the reply's "database" object.
 */
#include "ai/VarnelithCoreModel.h"

#include "common/JsonFile.h"
#include "common/ModelText.h"
#include "common/Text.h"
#include "data/DashboardRules.h"
#include "surface/SurfaceValidator.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

// An empty array counts, because all_of is true over no elements. A single non-object element
// disqualifies the whole array.
bool isObjectArray(const json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_object(); });
}

// The member `key` when it is an array of objects, else nullptr.
const json* objectArray(const json& object, const char* key)
{
    // nlohmann's find returns end() on a non-object, so arrays and scalars also give nullptr.
    const auto found = object.find(key);
    return found != object.end() && isObjectArray(*found) ? &*found : nullptr;
}

json* objectArray(json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && isObjectArray(*found) ? &*found : nullptr;
}

// A present key holding another JSON type counts as missing.
std::optional<QString> stringAt(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// The member `key` when it is a string obeying the name rule.
std::optional<QString> nameAt(const json& object, const char* key)
{
    std::optional<QString> text = stringAt(object, key);
    if (!text || !DashboardGenerator::isIdentifier(*text))
        return std::nullopt;
    return text;
}

bool hasType(const json& node, const char* type)
{
    const auto found = node.find("type");
    return found != node.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

// The object when it is a document with an object "root".
std::optional<json> document(json value)
{
    // The value is taken by copy, so a parse result can be moved in and returned as it is.
    if (!value.is_object())
        return std::nullopt;
    const auto root = value.find("root");
    if (root == value.end() || !root->is_object())
        return std::nullopt;
    return value;
}

// lenientJSONObject also demands an object root, so a reply with a database section but no root
// yields nothing here.
std::optional<json> databaseObject(const QString& reply)
{
    const std::optional<json> doc = VarnelithCoreModel::lenientJSONObject(reply);
    if (!doc)
        return std::nullopt;
    const auto database = doc->find("database");
    if (database == doc->end() || !database->is_object())
        return std::nullopt;
    return *database;
}

// The entries under `key` of the reply's "database" object; empty unless
// they form an array of objects.
json databaseEntries(const QString& reply, const char* key)
{
    // Returns a copy, so the entries outlive the parsed reply.
    const std::optional<json> database = databaseObject(reply);
    const json* entries = database ? objectArray(*database, key) : nullptr;
    return entries ? *entries : json::array();
}

// The entries under `key` whose "into" and "table" are names, each read by
// `read(entry, into, table, take)`. `take()` claims the entry's "into" and is
// false when an earlier entry claimed it: an entry owns its "into" from that
// step on, even when it is dropped afterwards.
template <typename Declaration, typename Read>
QList<Declaration> declarations(const QString& reply, const char* key, Read read)
{
    QList<Declaration> out;
    QSet<QString> taken;
    // An entry whose into or table breaks the name rule is skipped before take and claims nothing.
    // Two "lists" entries with into "orders" keep only the first. For values, an entry claims its
    // into before its column is checked, so if that check fails, a later valid entry with the same
    // into is dropped too.
    for (const json& entry : databaseEntries(reply, key)) {
        const std::optional<QString> into = nameAt(entry, "into");
        const std::optional<QString> table = nameAt(entry, "table");
        if (!into || !table)
            continue;
        const auto take = [&taken, &into] {
            if (taken.contains(*into))
                return false;
            taken.insert(*into);
            return true;
        };
        if (std::optional<Declaration> declaration = read(entry, *into, *table, take))
            out.append(*declaration);
    }
    return out;
}

// Keys copied from an unknown Form onto the Field that replaces it. colorKeys does the same for
// Color, and textKeys lists, in order, the strings that become Text children.
const char* const fieldKeys[] = {"label", "placeholder", "buttonLabel", "value", "hint", "name"};
const char* const colorKeys[] = {"label", "value", "hint"};
const char* const textKeys[] = {"title", "subtitle", "heading", "tagline", "description",
                                "text",  "label",    "value",   "caption", "name"};

void copyKey(const json& from, json& to, const char* key)
{
    // The value is copied whatever its JSON type; the prop filter in salvageSurface later drops
    // what the Field rules refuse.
    if (const auto found = from.find(key); found != from.end())
        to[key] = *found;
}

// Only spaces and tabs count, and an empty string is blank as well.
bool isBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// A node of a type the catalog does not know, turned into catalog
// components; none when the node is to be replaced by its "content" object.
std::optional<json> replacementOfUnknown(const json& node, const std::string& type)
{
    // Form is tested before children, so a Form with children becomes a Field that keeps them.
    if (type == "Form") {
        json field = {{"type", "Field"}, {"control", "input"}};
        copyKey(node, field, "id");
        for (const char* key : fieldKeys)
            copyKey(node, field, key);
        copyKey(node, field, "children");
        return field;
    }
    if (type == "Color") {
        json field = {{"type", "Field"}, {"control", "color"}};
        copyKey(node, field, "id");
        for (const char* key : colorKeys)
            copyKey(node, field, key);
        return field;
    }
    // Any other unknown node with an object-array "children" keeps all its keys under type Stack;
    // the prop filter afterwards removes the keys the Stack rules reject.
    if (objectArray(node, "children")) {
        json stack = node;
        stack["type"] = "Stack";
        return stack;
    }
    // Returning none makes salvageSurface replace the node with its content object.
    if (const auto content = node.find("content"); content != node.end() && content->is_object())
        return std::nullopt;
    // As a last resort, each non-blank text key becomes a Text child. For
    // {"type":"Banner","id":"hero","title":"Hi","text":" "}, the result is a Stack "hero" holding
    // one Text "hero-title". Without an id, the ids become "salvaged" and "salvaged-title".
    const std::optional<QString> ownId = stringAt(node, "id");
    const std::string id = ownId ? ownId->toStdString() : std::string("salvaged");
    json texts = json::array();
    for (const char* key : textKeys) {
        const auto value = node.find(key);
        if (value != node.end() && value->is_string() && !isBlank(value->get_ref<const std::string&>()))
            texts.push_back({{"type", "Text"}, {"id", id + "-" + key}, {"text", *value}});
    }
    return json{{"type", "Stack"}, {"id", id}, {"children", texts}};
}

}  // namespace

std::optional<json> VarnelithCoreModel::lenientJSONObject(const QString& text)
{
    const std::optional<QString> span = ModelText::bracedSpan(text);
    if (!span)
        return std::nullopt;
    const std::string candidate = span->toStdString();
    // The repairs add or drop only commas and blanks, so the nesting is the same after them.
    // Every walk over model output recurses, so the reader refuses documents
    // nested past the limit before anything walks them.
    if (JsonFile::nestedDeeperThan(candidate, maximumNesting))
        return std::nullopt;
    // With exceptions off, bad input parses to a discarded value, which is not an object, so it
    // goes on to the repair. A parsed object without an object root is not repaired; document
    // refuses it.
    json parsed = json::parse(candidate, nullptr, false);
    if (parsed.is_object())
        return document(std::move(parsed));
    return document(json::parse(repairCommas(*span).toStdString(), nullptr, false));
}

// Both act inside strings too, which is why only text that failed to parse
// gets here.
QString VarnelithCoreModel::repairCommas(const QString& candidate)
{
    QString text = candidate;
    const auto options = QRegularExpression::UseUnicodePropertiesOption;
    // missingComma matches a line ending in } or a quote, with optional trailing blanks, that is
    // followed by a line starting with a quote. It inserts a comma and keeps the indentation, and
    // the matched break loses any \r. A line ending in a number or true is not matched.
    // trailingComma removes a comma, and any blanks after it, before a closing } or ].
    const QRegularExpression missingComma(QStringLiteral(R"re((?<=[}"])[ \t]*\r?\n([ \t]*)(?="))re"), options);
    const QRegularExpression trailingComma(QStringLiteral(R"re(,\s*([}\]]))re"), options);
    if (missingComma.isValid())
        text.replace(missingComma, QStringLiteral(",\n\\1"));
    if (trailingComma.isValid())
        text.replace(trailingComma, QStringLiteral("\\1"));
    return text;
}

// The reply comes back untouched when it cannot be read or has no database key. Otherwise the rest
// is re-encoded compactly, which changes its layout and keeps any comma repairs.
QString VarnelithCoreModel::stripDatabaseSection(const QString& reply)
{
    std::optional<json> doc = lenientJSONObject(reply);
    if (!doc || !doc->contains("database"))
        return reply;
    doc->erase("database");
    return QString::fromUtf8(JsonFile::encode(*doc, JsonFile::Style::compact));
}

// Pre-order: each node is visited before its descendants. Item objects in "items" are not visited
// themselves, only the nodes in their "content", and an array holding any non-object is skipped
// whole.
void VarnelithCoreModel::walkTree(const json& node, const std::function<void(const json&)>& visit)
{
    if (!node.is_object())
        return;
    visit(node);
    if (const json* children = objectArray(node, "children"))
        for (const json& child : *children)
            walkTree(child, visit);
    if (const json* items = objectArray(node, "items"))
        for (const json& item : *items)
            if (const json* content = objectArray(item, "content"))
                for (const json& inner : *content)
                    walkTree(inner, visit);
}

// The visitor runs before the children are looked up, so children it adds or replaces are walked
// as well.
void VarnelithCoreModel::walkTree(json& node, const std::function<void(json&)>& visit)
{
    if (!node.is_object())
        return;
    visit(node);
    if (json* children = objectArray(node, "children"))
        for (json& child : *children)
            walkTree(child, visit);
    if (json* items = objectArray(node, "items"))
        for (json& item : *items)
            if (json* content = objectArray(item, "content"))
                for (json& inner : *content)
                    walkTree(inner, visit);
}

// Only visited nodes are counted, so item wrappers do not add to the total.
int VarnelithCoreModel::nodeCount(const json& node)
{
    int count = 0;
    walkTree(node, [&count](const json&) { ++count; });
    return count;
}

// Gives 0 for a non-object or for a document without an object root.
int VarnelithCoreModel::documentNodeCount(const json& document)
{
    if (!document.is_object())
        return 0;
    const auto root = document.find("root");
    return root != document.end() && root->is_object() ? nodeCount(*root) : 0;
}

// Returns a copy that keeps only what the catalog rules accept. Unknown types are replaced or
// unwrapped first. Each key is then kept if it is structural or matches its prop rule, and the
// children and item contents that survive are salvaged in turn. Non-objects come back unchanged.
json VarnelithCoreModel::salvageSurface(const json& node)
{
    if (!node.is_object())
        return node;
    const SurfaceValidator::CatalogRules& rules = SurfaceValidator::catalogRules();
    // Without a catalog the replacements are unknown too and would be
    // replaced again without end; the validator refuses such a surface anyway.
    if (rules.isEmpty())
        return node;

    json current = node;
    const std::optional<QString> type = stringAt(node, "type");
    // A node without a string type is not replaced; only its keys are filtered.
    if (type && !rules.contains(*type)) {
        std::optional<json> replacement = replacementOfUnknown(node, type->toStdString());
        // The content object takes the node's place entirely, its own type included, and is
        // salvaged from scratch. The node's other keys are lost.
        if (!replacement)
            return salvageSurface(node.at("content"));
        current = std::move(*replacement);
    }

    const std::optional<QString> keptType = stringAt(current, "type");
    // When the kept type is missing or unknown to the catalog, no prop rule applies. Only
    // structural keys and a boolean hidden survive.
    const auto typeRules = keptType ? rules.constFind(*keptType) : rules.constEnd();
    // Accepts a boolean hidden on any type whose rules do not define hidden.
    static const SurfaceValidator::PropRule hiddenRule{{QStringLiteral("boolean")}, std::nullopt, false};
    json kept = json::object();
    for (const auto& [key, value] : current.items()) {
        const QString name = QString::fromStdString(key);
        if (SurfaceValidator::structuralKeys().contains(name)) {
            kept[key] = value;
            continue;
        }
        const SurfaceValidator::PropRule* rule = nullptr;
        if (typeRules != rules.constEnd())
            if (const auto found = typeRules->constFind(name); found != typeRules->constEnd())
                rule = &*found;
        if (!rule && name == QLatin1String("hidden"))
            rule = &hiddenRule;
        // A value of the wrong JSON kind drops the key, and so does a string outside an enum list.
        // Non-string values skip the enum test.
        if (!rule || !rule->types.contains(SurfaceValidator::jsonKind(value)))
            continue;
        if (rule->enumValues && value.is_string()
            && !rule->enumValues->contains(QString::fromStdString(value.get<std::string>())))
            continue;
        kept[key] = value;
    }

    // This runs on kept, so children and items are recursed into only when they survived the
    // filter.
    if (json* children = objectArray(kept, "children"))
        for (json& child : *children)
            child = salvageSurface(child);
    if (json* items = objectArray(kept, "items"))
        for (json& item : *items)
            if (json* content = objectArray(item, "content"))
                for (json& inner : *content)
                    inner = salvageSurface(inner);
    return kept;
}

// Needs a table that obeys the name rule and a map object whose values are all strings; otherwise
// nothing is returned. Pairs where either side breaks the name rule are dropped one by one, and
// nothing is returned when no pair remains.
std::optional<VarnelithCoreModel::DeclaredBinding> VarnelithCoreModel::bindingFromDatabaseSection(
    const QString& reply)
{
    const std::optional<json> database = databaseObject(reply);
    if (!database)
        return std::nullopt;
    const std::optional<QString> table = nameAt(*database, "table");
    const auto map = database->find("map");
    if (!table || map == database->end() || !map->is_object()
        || !std::all_of(map->begin(), map->end(), [](const json& v) { return v.is_string(); }))
        return std::nullopt;
    DeclaredBinding binding{*table, {}};
    for (const auto& [input, column] : map->items()) {
        const QString inputName = QString::fromStdString(input);
        const QString columnName = QString::fromStdString(column.get<std::string>());
        if (DashboardGenerator::isIdentifier(inputName) && DashboardGenerator::isIdentifier(columnName))
            binding.map.insert(inputName, columnName);
    }
    if (binding.map.isEmpty())
        return std::nullopt;
    return binding;
}

QList<VarnelithCoreModel::DeclaredList> VarnelithCoreModel::listDeclarations(const QString& reply)
{
    return declarations<DeclaredList>(
        reply, "lists", [](const json&, const QString& into, const QString& table, const auto& take) {
            return take() ? std::optional<DeclaredList>({into, table}) : std::nullopt;
        });
}

QList<VarnelithCoreModel::DeclaredValue> VarnelithCoreModel::valueDeclarations(const QString& reply)
{
    // These are the only aggregate names a value declaration accepts; any other drops the entry.
    static const QSet<QString> aggregates{QStringLiteral("count"), QStringLiteral("sum"), QStringLiteral("avg"),
                                          QStringLiteral("min"), QStringLiteral("max")};
    return declarations<DeclaredValue>(
        reply, "values",
        [](const json& entry, const QString& into, const QString& table,
           const auto& take) -> std::optional<DeclaredValue> {
            const std::optional<QString> aggregate = stringAt(entry, "aggregate");
            if (!aggregate || !aggregates.contains(*aggregate) || !take())
                return std::nullopt;
            // A count needs no column, so its text is taken as it stands.
            const QString column = stringAt(entry, "column").value_or(QString());
            if (*aggregate != QLatin1String("count") && !DashboardGenerator::isIdentifier(column))
                return std::nullopt;
            DeclaredValue value{into, table, *aggregate, column, {}, {}};
            const QString filter = stringAt(entry, "filter").value_or(QString());
            // Splits at the first '=': "status=open" gives column status and value open, and
            // "a=b=c" gives a and "b=c". "status=" has no value, so no filter is set, but the
            // declaration is still kept.
            const qsizetype equals = filter.indexOf(u'=');
            if (equals >= 0 && DashboardGenerator::isIdentifier(filter.left(equals)) && equals + 1 < filter.size()) {
                value.filterColumn = filter.left(equals);
                value.filterValue = filter.mid(equals + 1);
            }
            return value;
        });
}

QList<VarnelithCoreModel::DeclaredChart> VarnelithCoreModel::chartDeclarations(const QString& reply)
{
    return declarations<DeclaredChart>(
        reply, "charts",
        [](const json& entry, const QString& into, const QString& table,
           const auto& take) -> std::optional<DeclaredChart> {
            // A missing aggregate equals neither string, so it drops the entry. Only sum demands a
            // valueColumn; a count keeps whatever text is there, possibly empty.
            const std::optional<QString> label = nameAt(entry, "labelColumn");
            const std::optional<QString> aggregate = stringAt(entry, "aggregate");
            const bool isSum = aggregate == QStringLiteral("sum");
            if (!label || !(isSum || aggregate == QStringLiteral("count")) || !take())
                return std::nullopt;
            const QString valueColumn = stringAt(entry, "valueColumn").value_or(QString());
            if (isSum && !DashboardGenerator::isIdentifier(valueColumn))
                return std::nullopt;
            return DeclaredChart{into, table, *label, valueColumn, *aggregate};
        });
}

QList<VarnelithCoreModel::DeclaredMutation> VarnelithCoreModel::mutationDeclarations(const QString& reply)
{
    return declarations<DeclaredMutation>(
        reply, "mutations",
        [](const json& entry, const QString& into, const QString& table,
           const auto& take) -> std::optional<DeclaredMutation> {
            // allow must be an array of strings containing "delete", "update" or both. Other
            // strings are ignored, so ["update", "insert"] allows update only.
            const auto allow = entry.find("allow");
            if (allow == entry.end() || !allow->is_array()
                || !std::all_of(allow->begin(), allow->end(), [](const json& v) { return v.is_string(); }))
                return std::nullopt;
            const bool allowDelete = std::find(allow->begin(), allow->end(), json("delete")) != allow->end();
            const bool allowUpdate = std::find(allow->begin(), allow->end(), json("update")) != allow->end();
            if (!(allowDelete || allowUpdate) || !take())
                return std::nullopt;
            return DeclaredMutation{into, table, allowDelete, allowUpdate};
        });
}

// Gives each Field without a string name the one map key that matches it, comparing lowercased
// keys as substrings of the lowercased id or label. With keys email and name, a Field with id
// "email-box" gets name email. A label "Your email name" matches both keys, so that Field stays
// nameless. Only the map's keys are used, and each is written in its original case.
QString VarnelithCoreModel::fillFieldNames(const QString& surfaceText, const QMap<QString, QString>& map)
{
    std::optional<json> doc = lenientJSONObject(surfaceText);
    if (!doc)
        return surfaceText;
    bool named = false;
    walkTree((*doc)["root"], [&](json& node) {
        // A name holding another JSON type counts as absent and is overwritten.
        if (!hasType(node, "Field") || stringAt(node, "name"))
            return;
        const QString id = Text::lowercased(stringAt(node, "id").value_or(QString()));
        const QString label = Text::lowercased(stringAt(node, "label").value_or(QString()));
        std::optional<QString> match;
        int candidates = 0;
        for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) {
            const QString key = Text::lowercased(*it);
            if (!key.isEmpty() && (id.contains(key) || label.contains(key))) {
                ++candidates;
                match = *it;
            }
        }
        if (candidates == 1) {
            node["name"] = match->toStdString();
            named = true;
        }
    });
    // The text comes back untouched unless a name was set, so its formatting survives when nothing
    // changes.
    if (!named)
        return surfaceText;
    return QString::fromUtf8(JsonFile::encode(*doc, JsonFile::Style::compact));
}

QSet<QString> VarnelithCoreModel::fieldNames(const QString& surfaceText)
{
    QSet<QString> names;
    const std::optional<json> doc = lenientJSONObject(surfaceText);
    if (!doc)
        return names;
    // at("root") always finds an object here, because lenientJSONObject only returns documents
    // with an object root.
    walkTree(doc->at("root"), [&names](const json& node) {
        const std::optional<QString> name = stringAt(node, "name");
        // Empty names are skipped, and the set merges duplicates.
        if (hasType(node, "Field") && name && !name->isEmpty())
            names.insert(*name);
    });
    return names;
}

QList<VarnelithCoreModel::GridColumns> VarnelithCoreModel::gridColumns(const QString& surfaceText)
{
    QList<GridColumns> grids;
    const std::optional<json> doc = lenientJSONObject(surfaceText);
    if (!doc)
        return grids;
    // Grids appear in walk order, one entry per matching node, even when ids repeat. A grid
    // without columns still appears with no keys, and columns without a string key are skipped.
    walkTree(doc->at("root"), [&grids](const json& node) {
        const std::optional<QString> id = stringAt(node, "id");
        if (!id || !(hasType(node, "DataGrid") || hasType(node, "Table")))
            return;
        GridColumns grid{*id, {}};
        const auto columns = node.find("columns");
        if (columns != node.end() && columns->is_array())
            for (const json& column : *columns)
                if (column.is_object())
                    if (const std::optional<QString> key = stringAt(column, "key"))
                        grid.keys << *key;
        grids.append(grid);
    });
    return grids;
}
