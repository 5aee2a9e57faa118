#pragma once

// The editor's side of the inspector in tests: the document, the selection,
// the bound ids, the schema and the form bindings it receives, with every
// write and commit recorded. `afterWrite` runs after each write, as the
// workspace redraws the editor at once when its state changes.

#include "support/TestSupport.h"
#include "ui/editor/inspector/SurfaceInspectorModel.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

struct InspectorHost {
    struct Bind {
        QString formId;
        QString table;
        QMap<QString, QString> map;
        bool operator==(const Bind&) const = default;
    };

    nlohmann::json surface;
    QSet<QString> selected;
    QSet<QString> boundIds;
    DatabaseSchema schema;
    bool offersBinding = true;
    int surfaceWrites = 0;
    int selectionWrites = 0;
    int commits = 0;
    std::vector<Bind> binds;
    std::function<void()> afterWrite;

    SurfaceInspectorModel::Inputs inputs()
    {
        SurfaceInspectorModel::Inputs in{{[this] { return surface; },
                                          [this](const nlohmann::json& value) {
                                              surface = value;
                                              ++surfaceWrites;
                                              if (afterWrite)
                                                  afterWrite();
                                          }},
                                         {[this] { return selected; },
                                          [this](const QSet<QString>& value) {
                                              selected = value;
                                              ++selectionWrites;
                                              if (afterWrite)
                                                  afterWrite();
                                          }},
                                         boundIds,
                                         schema,
                                         {},
                                         [this] {
                                             ++commits;
                                             if (afterWrite)
                                                 afterWrite();
                                         }};
        if (offersBinding)
            in.onBind = [this](const QString& formId, const QString& table, const QMap<QString, QString>& map) {
                binds.push_back({formId, table, map});
            };
        return in;
    }

    // The node with `id`, or null when there is none.
    nlohmann::json node(const QString& id) const
    {
        const auto path = SurfaceTree::path(id, surface);
        const auto found = path ? SurfaceTree::node(*path, surface) : std::nullopt;
        return found ? *found : nlohmann::json();
    }

    // A page root of type "Page" holding a card with a heading and a button
    // (the card's last child), a form of a field named email and a switch
    // without name or id, and a note.
    static nlohmann::json fixture()
    {
        return nlohmann::json::parse(R"({
          "surface": "main",
          "root": {"type": "Page", "id": "page", "children": [
            {"type": "Card", "id": "hero", "title": "Welcome", "description": "Start here", "tone": "accent", "children": [
              {"type": "Text", "id": "heading", "text": "Hello there", "as": "h2"},
              {"type": "Button", "id": "cta", "label": "Get started", "variant": "primary"}
            ]},
            {"type": "Stack", "id": "signup", "children": [
              {"type": "Field", "id": "email-field", "control": "input", "name": "email"},
              {"type": "Switch"}
            ]},
            {"type": "Text", "id": "note", "text": "Bye"}
          ]}
        })");
    }

    static DatabaseSchema::Table table(const QString& name, const QStringList& columns)
    {
        DatabaseSchema::Table table;
        table.name = name;
        for (const QString& column : columns)
            table.fields << DatabaseSchema::Field{column, DatabaseSchema::FieldType::text, false};
        return table;
    }

    // Table a without columns, table b with email and flag.
    static DatabaseSchema formSchema()
    {
        DatabaseSchema schema;
        schema.tables << table(QStringLiteral("a"), {}) << table(QStringLiteral("b"), {"email", "flag"});
        return schema;
    }
};
