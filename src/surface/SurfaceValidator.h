#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// The structural check of a surface against the component catalog: every
// node a known component with a valid id, every property known, of its
// catalog type and enum, and required ones present. The page writer runs it
// before every write; the model's repair turns hand its problems back.
namespace SurfaceValidator {

// The catalog's rule for one property of one component type.
struct PropRule {
    QStringList types;                   // JSON kinds, in catalog order
    std::optional<QSet<QString>> enumValues;
    bool required = false;

    bool operator==(const PropRule&) const = default;
};
// Component type -> property name -> rule. Empty when no rules are available.
using CatalogRules = QHash<QString, QMap<QString, PropRule>>;

// The rules of the bundled catalog, built once per process on first use.
const CatalogRules& catalogRules();
// The rules of the catalog file at `path`; empty when it is missing or unusable.
CatalogRules loadCatalogRules(const QString& path);
// Tests only: the next `catalogRules()` reads the resource again.
void resetCatalogRules();

const QSet<QString>& structuralKeys();  // "type", "id", "children"
// "string", "boolean", "number", "array", "object" or "unknown" (null).
QString jsonKind(const nlohmann::json& value);
bool isValidNodeId(const QString& id);

// None when the text holds no JSON object with an object "root"; else the
// problems found, empty for a valid surface.
std::optional<QStringList> validateSurfaceJSON(const QString& text);
// The same against given rules (the catalog's, unless a caller has its own).
std::optional<QStringList> validateSurfaceJSON(const QString& text, const CatalogRules& rules);
// The same checks but the node count: the count bounds what a model may
// write, while a page the user builds or opens in the editor may be longer.
std::optional<QStringList> validateUserSurfaceJSON(const QString& text);
// Validates one node and its subtree, counting nodes and collecting problems.
void validateNode(const nlohmann::json& node, const QString& path, int depth, int& nodeCount, QStringList& problems,
                  const CatalogRules& rules = catalogRules(), bool limitNodes = true);

}  // namespace SurfaceValidator
