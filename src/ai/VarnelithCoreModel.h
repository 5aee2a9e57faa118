#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include "common/CancellationError.h"

#include <functional>
#include <memory>
#include <optional>

namespace llm {
class ModelContainer;
}

// The maker's local model: loading and chat turns over the runtime in
// src/llm (the one place that knows both), and the rule-based tools around
// its replies.
class VarnelithCoreModel {
public:
    // The installed model's folder (ProviderChoice::localModelDirectory).
    static std::optional<QString> modelDirectory();

    // --- The loaded model and its chat turns (VarnelithCoreModel.cpp) ---

    // Looks up the folder and loads it; blocks for as long as loading takes.
    // Throws VarnelithCoreError::bundleNotFound without a folder, and the
    // runtime's loading error (llm::LLMError) unchanged.
    static std::shared_ptr<VarnelithCoreModel> init();
    explicit VarnelithCoreModel(std::shared_ptr<const llm::ModelContainer> loaded);

    // Every turn runs a fresh chat session with this system text.
    static const QString& builderSystemText();

    // The turns may run at the same time: each has its own session over the
    // shared container. `stop` (optional) is asked between prefill steps and
    // after every token; once it answers true the turn throws
    // CancellationError, never a shortened reply.

    // The cleaned reply to `prompt`. Throws VarnelithCoreError::generationFailed.
    QString generate(const QString& prompt, const StopCheck& stop = {}) const;
    // The cleaned reply of the completion turn for an unreadable reply, only
    // when the lenient reader finds a document with an object "root" in it;
    // none otherwise, a failed turn included.
    std::optional<QString> completeSurface(const QString& reply, const StopCheck& stop = {}) const;
    // The cleaned reply of the turn that hands the validator's problems back.
    // Throws VarnelithCoreError::generationFailed.
    QString fixSurface(const QString& reply, const QStringList& problems, const StopCheck& stop = {}) const;

    // The prompts of the two repair turns.
    static QString completionPrompt(const QString& reply);
    static QString fixPrompt(const QString& reply, const QStringList& problems);
    // A reply cut before the first end-of-turn marker and trimmed.
    static QString cleanedReply(const std::string& reply);

    // Model, tokenizer and configuration; shared read-only by every turn.
    const std::shared_ptr<const llm::ModelContainer> container;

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
