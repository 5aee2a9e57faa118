#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// The maker's local model. For now its folder lookup and the surface
// validator; loading and the chat turns build on the runtime in src/llm.
class VarnelithCoreModel {
public:
    // The first candidate folder holding "config.json"; looked up anew on
    // every call, never cached.
    static std::optional<QString> modelDirectory();

    // --- Surface validation (SurfaceValidation.cpp) ---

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
    static const CatalogRules& catalogRules();
    // The rules of the catalog file at `path`; empty when it is missing or unusable.
    static CatalogRules loadCatalogRules(const QString& path);
    // Tests only: the next `catalogRules()` reads the resource again.
    static void resetCatalogRules();

    static const QSet<QString>& structuralKeys();  // "type", "id", "children"
    // "string", "boolean", "number", "array", "object" or "unknown" (null).
    static QString jsonKind(const nlohmann::json& value);
    static bool isValidNodeId(const QString& id);

    // None when the text holds no JSON object with an object "root"; else the
    // problems found, empty for a valid surface.
    static std::optional<QStringList> validateSurfaceJSON(const QString& text);
    // The same against given rules (the catalog's, unless a caller has its own).
    static std::optional<QStringList> validateSurfaceJSON(const QString& text, const CatalogRules& rules);
    // Validates one node and its subtree, counting nodes and collecting problems.
    static void validateNode(const nlohmann::json& node, const QString& path, int depth, int& nodeCount,
                             QStringList& problems, const CatalogRules& rules = catalogRules());
};
