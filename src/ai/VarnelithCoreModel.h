#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

// The maker's local model. For now its folder lookup, the surface validator
// and the rule-based tools around its replies; loading and the chat turns
// build on the runtime in src/llm.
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

    // --- Lenient reading, salvage and the reply's "database" object (ModelReplies.cpp) ---
    // Replies are never trusted: none of these throws, each gives its neutral
    // result (none, the text unchanged, an empty list or set) on bad input.

    // The document in a reply: the braced span, parsed as it stands or else after
    // the two comma repairs; none without an object "root", or when nested
    // deeper than `maximumNesting` (no valid surface comes near it).
    static std::optional<nlohmann::json> lenientJSONObject(const QString& text);
    static constexpr int maximumNesting = 256;
    // The reader's repairs of the model's two commonest slips: a missing comma
    // between members on consecutive lines (the indentation stays), and a
    // comma before a closing brace or bracket.
    static QString repairCommas(const QString& candidate);
    // The reply itself when it has no "database" key; else the document
    // without it, as compact sorted-key JSON.
    static QString stripDatabaseSection(const QString& reply);

    static int nodeCount(const nlohmann::json& node);
    static int documentNodeCount(const nlohmann::json& document);
    // A node rewritten into catalog components and catalog properties only.
    static nlohmann::json salvageSurface(const nlohmann::json& node);

    // A node, then its "children", then the "content" of its "items", each
    // only when it is an array of objects; pre-order.
    static void walkTree(const nlohmann::json& node, const std::function<void(const nlohmann::json&)>& visit);
    static void walkTree(nlohmann::json& node, const std::function<void(nlohmann::json&)>& visit);

    struct DeclaredBinding {
        QString table;
        QMap<QString, QString> map;  // input name -> column
        bool operator==(const DeclaredBinding&) const = default;
    };
    struct DeclaredList {
        QString into;
        QString table;
        bool operator==(const DeclaredList&) const = default;
    };
    // Absent column or filter: the empty text.
    struct DeclaredValue {
        QString into;
        QString table;
        QString aggregate;
        QString column;
        QString filterColumn;
        QString filterValue;
        bool operator==(const DeclaredValue&) const = default;
    };
    struct DeclaredChart {
        QString into;
        QString table;
        QString labelColumn;
        QString valueColumn;  // empty when absent
        QString aggregate;
        bool operator==(const DeclaredChart&) const = default;
    };
    struct DeclaredMutation {
        QString into;
        QString table;
        bool allowDelete = false;
        bool allowUpdate = false;
        bool operator==(const DeclaredMutation&) const = default;
    };
    struct GridColumns {
        QString id;
        QStringList keys;
        bool operator==(const GridColumns&) const = default;
    };

    // Every table, column and "into" read here is an identifier
    // (DashboardGenerator::isIdentifier); entries breaking a rule are dropped
    // alone, and each "into" is used at most once.
    static std::optional<DeclaredBinding> bindingFromDatabaseSection(const QString& reply);
    static QList<DeclaredList> listDeclarations(const QString& reply);
    static QList<DeclaredValue> valueDeclarations(const QString& reply);
    static QList<DeclaredChart> chartDeclarations(const QString& reply);
    static QList<DeclaredMutation> mutationDeclarations(const QString& reply);

    // Unnamed Fields named after the one map key found in their id or label.
    static QString fillFieldNames(const QString& surfaceText, const QMap<QString, QString>& map);
    static QSet<QString> fieldNames(const QString& surfaceText);
    // DataGrid and Table nodes with a string id, in walk order.
    static QList<GridColumns> gridColumns(const QString& surfaceText);
};
