/*
 * Checks surface JSON documents against per-component property rules read from a bundled catalog
 * file. loadCatalogRules turns the catalog's "layoutPrimitives" and "components" lists into a map
 * from type to property to PropRule, building each rule with ruleOf. catalogRules keeps that map
 * for the whole process through ResourceCache, and resetCatalogRules drops it. The entry points
 * parse the braced JSON span of a text and require an object "root", then hand it to validateNode.
 * validateNode recurses through "children" and through each item's "content", collecting readable
 * problems under dotted paths such as "surface.root.children[2].id" and sharing one node counter
 * across the walk.
 */
#include "surface/SurfaceValidator.h"

#include "common/Logging.h"
#include "common/ModelText.h"
#include "common/Platform.h"
#include "surface/ResourceCache.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace SurfaceValidator {

namespace {

// These caps bound the walk: a node past the 500th (when counting applies) or deeper than 20 gets
// one problem and is not descended into.
constexpr int maximumNodes = 500;
constexpr int maximumDepth = 20;

// The function-local static is built on first call, and the lambda it holds reads the catalog from
// the platform resource path.
ResourceCache<CatalogRules>& rulesCache()
{
    static ResourceCache<CatalogRules> cache([] {
        return loadCatalogRules(
            Platform::resourcePath(QStringLiteral("corvanelle.catalog.json")));
    });
    return cache;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// A "type" may be one string or an array of strings; a mixed array gives no types, so every
// non-null value then fails the kind check. "enum" is kept only when every entry is a string,
// otherwise any value passes. "required" counts only when it is the boolean true.
PropRule ruleOf(const json& schema)
{
    PropRule rule;
    const auto type = schema.find("type");
    if (type != schema.end() && type->is_string()) {
        rule.types << QString::fromStdString(type->get<std::string>());
    } else if (type != schema.end() && type->is_array()
               && std::all_of(type->begin(), type->end(), [](const json& t) { return t.is_string(); })) {
        for (const json& t : *type)
            rule.types << QString::fromStdString(t.get<std::string>());
    }
    const auto values = schema.find("enum");
    if (values != schema.end() && values->is_array()
        && std::all_of(values->begin(), values->end(), [](const json& v) { return v.is_string(); })) {
        QSet<QString> allowed;
        for (const json& v : *values)
            allowed.insert(QString::fromStdString(v.get<std::string>()));
        rule.enumValues = allowed;
    }
    const auto required = schema.find("required");
    rule.required = required != schema.end() && required->is_boolean() && required->get<bool>();
    return rule;
}

}  // namespace

// Returns empty rules for an empty path, an unopenable file, unparsable JSON or a non-object root;
// only the last case logs a warning.
CatalogRules loadCatalogRules(const QString& path)
{
    CatalogRules rules;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return rules;
    const QByteArray bytes = file.readAll();
    // Parsing without exceptions gives a discarded value on bad input, which then fails the object
    // check below.
    const json root = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!root.is_object()) {
        qCWarning(lcSurface, "The component catalog %s is not a JSON object.", qUtf8Printable(path));
        return rules;
    }
    // A list is skipped whole when any element is not an object, so one stray entry hides every
    // component in that list.
    for (const char* key : {"layoutPrimitives", "components"}) {
        const auto list = root.find(key);
        if (list == root.end() || !list->is_array()
            || !std::all_of(list->begin(), list->end(), [](const json& e) { return e.is_object(); }))
            continue;
        for (const json& entry : *list) {
            // Entries without a string name are skipped, and property schemas that are not objects
            // are dropped.
            const auto name = entry.find("name");
            if (name == entry.end() || !name->is_string())
                continue;
            QMap<QString, PropRule> properties;
            const auto props = entry.find("properties");
            if (props != entry.end() && props->is_object()) {
                for (const auto& [property, schema] : props->items())
                    if (schema.is_object())
                        properties.insert(QString::fromStdString(property), ruleOf(schema));
            }
            // Both lists feed one hash, so a name in "components" that repeats one in
            // "layoutPrimitives" replaces its rules.
            rules.insert(QString::fromStdString(name->get<std::string>()), properties);
        }
    }
    return rules;
}

const CatalogRules& catalogRules()
{
    return rulesCache().get();
}

void resetCatalogRules()
{
    rulesCache().reset();
}

// These keys are never checked as properties; "children" is recursed into separately.
const QSet<QString>& structuralKeys()
{
    static const QSet<QString> keys = {QStringLiteral("type"), QStringLiteral("id"), QStringLiteral("children")};
    return keys;
}

// Integers and floats both report "number"; null and any other kind fall through to "unknown".
QString jsonKind(const json& value)
{
    if (value.is_string())
        return QStringLiteral("string");
    if (value.is_boolean())
        return QStringLiteral("boolean");
    if (value.is_number())
        return QStringLiteral("number");
    if (value.is_array())
        return QStringLiteral("array");
    if (value.is_object())
        return QStringLiteral("object");
    return QStringLiteral("unknown");
}

// ASCII only, with the length counted in UTF-16 units: "a" and "row:2-b" pass, "1a" and "a b"
// fail.
bool isValidNodeId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    const auto letter = [](char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(id.front().unicode()))
        return false;
    return std::all_of(id.begin() + 1, id.end(), [&](QChar ch) {
        const char16_t c = ch.unicode();
        return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' || c == '-';
    });
}

std::optional<QStringList> validateSurfaceJSON(const QString& text)
{
    return validateSurfaceJSON(text, catalogRules());
}

namespace {

// Returning nullopt for any text that is not a surface lets callers tell that case apart from a
// surface that has problems. With empty rules every node would be an unknown type, so one message
// stands in for them.
std::optional<QStringList> validate(const QString& text, const CatalogRules& rules, bool limitNodes)
{
    // Only the braced span that ModelText::bracedSpan finds is parsed.
    const std::optional<QString> span = ModelText::bracedSpan(text);
    if (!span)
        return std::nullopt;
    const json document = json::parse(span->toStdString(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto root = document.find("root");
    if (root == document.end() || !root->is_object())
        return std::nullopt;
    if (rules.isEmpty())
        return QStringList{
            QStringLiteral("corvanelle.catalog.json is missing or unreadable — structural validation is unavailable.")};
    QStringList problems;
    int nodeCount = 0;
    // Problems are reported under "surface.root" whatever the document's own key name is.
    validateNode(*root, QStringLiteral("surface.root"), 0, nodeCount, problems, rules, limitNodes);
    return problems;
}

}  // namespace

std::optional<QStringList> validateSurfaceJSON(const QString& text, const CatalogRules& rules)
{
    // The model path caps the node count.
    return validate(text, rules, true);
}

std::optional<QStringList> validateUserSurfaceJSON(const QString& text)
{
    // The node count is unbounded here, but the depth cap still applies.
    return validate(text, catalogRules(), false);
}

// The early returns for count, depth, missing type and unknown type skip all later checks and the
// node's whole subtree.
void validateNode(const json& node, const QString& path, int depth, int& nodeCount, QStringList& problems,
                  const CatalogRules& rules, bool limitNodes)
{
    // The counter rises even when limitNodes is false. Once past 500, each further node visited
    // gets its own problem: with 510 nodes in one flat list, nodes 501 to 510 each report.
    if (++nodeCount > maximumNodes && limitNodes) {
        problems << path + QStringLiteral(": exceeds maximum nodes of %1").arg(maximumNodes);
        return;
    }
    // The root is depth 0, so 21 levels pass and a node at depth 21 reports.
    if (depth > maximumDepth) {
        problems << path + QStringLiteral(": exceeds maximum depth of %1").arg(maximumDepth);
        return;
    }
    const auto type = node.find("type");
    if (type == node.end() || !type->is_string()) {
        problems << path + QStringLiteral(".type: node must be an object with a type");
        return;
    }
    const QString typeName = QString::fromStdString(type->get<std::string>());
    const auto typeRules = rules.constFind(typeName);
    if (typeRules == rules.constEnd()) {
        problems << path + QStringLiteral(".type: unknown component type ") + quoted(typeName);
        return;
    }

    // A missing or bad id is reported, but checking goes on.
    const auto id = node.find("id");
    if (id != node.end() && id->is_string()) {
        if (!isValidNodeId(QString::fromStdString(id->get<std::string>())))
            problems << path + QStringLiteral(".id: id must match ^[A-Za-z][A-Za-z0-9._:-]{0,127}$");
    } else {
        problems << path + QStringLiteral(".id: id is required and must be a string");
    }

    // Every type accepts a boolean "hidden"; a catalog rule named "hidden" for that type is looked
    // up first and wins.
    static const PropRule hiddenRule{{QStringLiteral("boolean")}, std::nullopt, false};
    for (const auto& [key, value] : node.items()) {
        const QString name = QString::fromStdString(key);
        if (structuralKeys().contains(name))
            continue;
        const PropRule* rule = nullptr;
        if (const auto found = typeRules->constFind(name); found != typeRules->constEnd())
            rule = &*found;
        else if (name == QLatin1String("hidden"))
            rule = &hiddenRule;
        if (!rule) {
            problems << path + QLatin1Char('.') + name + QStringLiteral(": unknown property ") + quoted(name);
            continue;
        }
        // Null values skip the kind and enum checks.
        if (value.is_null())
            continue;
        if (!rule->types.contains(jsonKind(value))) {
            problems << path + QLatin1Char('.') + name + QStringLiteral(": property ") + quoted(name)
                    + QStringLiteral(" must be ") + rule->types.join(QStringLiteral(" or "));
            continue;
        }
        // The enum applies only to string values, so a rule allowing both a number and an enum
        // lets any number through.
        if (rule->enumValues && value.is_string()
            && !rule->enumValues->contains(QString::fromStdString(value.get<std::string>()))) {
            // Sorted because QSet order is unspecified, so the message stays the same from run to
            // run.
            QStringList allowed(rule->enumValues->begin(), rule->enumValues->end());
            allowed.sort();
            problems << path + QLatin1Char('.') + name + QStringLiteral(": property ") + quoted(name)
                    + QStringLiteral(" must be one of ") + allowed.join(QStringLiteral(", "));
        }
    }

    // QMap iterates by key, so missing required properties are reported in alphabetical order. An
    // empty string counts as missing.
    for (auto it = typeRules->constBegin(); it != typeRules->constEnd(); ++it) {
        if (!it->required)
            continue;
        const auto value = node.find(it.key().toStdString());
        if (value == node.end() || (value->is_string() && value->get_ref<const std::string&>().empty()))
            problems << path + QLatin1Char('.') + it.key() + QStringLiteral(": property ") + quoted(it.key())
                    + QStringLiteral(" is required");
    }

    // An array with any non-object element is not descended into, and nothing is reported for it.
    const auto isObjectArray = [](const json& value) {
        return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_object(); });
    };
    const auto children = node.find("children");
    if (children != node.end() && isObjectArray(*children)) {
        for (size_t i = 0; i < children->size(); ++i)
            validateNode((*children)[i], path + QStringLiteral(".children[%1]").arg(i), depth + 1, nodeCount, problems,
                         rules, limitNodes);
    }
    const auto items = node.find("items");
    if (items != node.end() && isObjectArray(*items)) {
        for (size_t k = 0; k < items->size(); ++k) {
            const auto content = (*items)[k].find("content");
            if (content == (*items)[k].end() || !isObjectArray(*content))
                continue;
            for (size_t l = 0; l < content->size(); ++l)
                validateNode((*content)[l], path + QStringLiteral(".items[%1].content[%2]").arg(k).arg(l), depth + 2,
                             nodeCount, problems, rules, limitNodes);
        }
    }
}

}  // namespace SurfaceValidator
