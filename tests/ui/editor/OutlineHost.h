#pragma once

// The editor's side of the outline in tests: the document, the selection and
// the hovered id it owns, with every write and commit recorded.

#include "support/TestSupport.h"
#include "surface/SurfaceCatalog.h"
#include "ui/editor/SurfaceOutlineModel.h"

#include <nlohmann/json.hpp>

#include <vector>

struct OutlineHost {
    nlohmann::json surface;
    QSet<QString> selected;
    std::optional<QString> hovered;
    bool selecting = false;
    int surfaceWrites = 0;
    int selectionWrites = 0;
    int hoverWrites = 0;
    int commits = 0;

    SurfaceOutlineModel::Inputs inputs()
    {
        return {{[this] { return surface; },
                 [this](const nlohmann::json& value) {
                     surface = value;
                     ++surfaceWrites;
                 }},
                {[this] { return selected; },
                 [this](const QSet<QString>& value) {
                     selected = value;
                     ++selectionWrites;
                 }},
                {[this] { return hovered; },
                 [this](const std::optional<QString>& value) {
                     hovered = value;
                     ++hoverWrites;
                 }},
                selecting,
                [this] { ++commits; }};
    }

    // A page with nesting, a node without id at [0, 2], a node held only
    // under "items", and a grid of two. Visible rows, nothing collapsed:
    // hero, heading, cta, 0-2, grid, g1, g2, tabs, note.
    static nlohmann::json fixture()
    {
        return nlohmann::json::parse(R"({
          "surface": "main",
          "root": {"type": "Stack", "id": "page", "children": [
            {"type": "Card", "id": "hero", "title": "Welcome", "children": [
              {"type": "Text", "id": "heading", "text": "Hello there"},
              {"type": "Button", "id": "cta", "label": "Get started"},
              {"type": "Text", "text": "No id"}
            ]},
            {"type": "Grid", "id": "grid", "children": [
              {"type": "Text", "id": "g1", "text": "One"},
              {"type": "Text", "id": "g2", "text": "Two"}
            ]},
            {"type": "Tabs", "id": "tabs", "items": [
              {"title": "First", "content": {"type": "Text", "id": "hidden", "text": "Inside"}}
            ]},
            {"type": "Text", "id": "note", "text": "Bye"}
          ]}
        })");
    }

    // The shipped catalog, read from the source tree.
    static const SurfaceCatalog& catalog()
    {
        static const SurfaceCatalog shipped =
            SurfaceCatalog::load(TestSupport::resourcesDir() + QStringLiteral("/corvanelle.catalog.json"));
        return shipped;
    }

    static QStringList sorted(const QSet<QString>& ids)
    {
        QStringList list(ids.begin(), ids.end());
        list.sort();
        return list;
    }

    // The ids of the children of the node with `id` (the root for ""), "?" for one without.
    static QStringList childIds(const nlohmann::json& document, const QString& id)
    {
        QStringList ids;
        const auto path = id.isEmpty() ? std::optional<SurfaceTree::Path>(SurfaceTree::Path{})
                                       : SurfaceTree::path(id, document);
        const auto node = path ? SurfaceTree::node(*path, document) : std::nullopt;
        if (node)
            for (const nlohmann::json& child : SurfaceTree::children(*node))
                ids << QString::fromStdString(child.value("id", std::string("?")));
        return ids;
    }

    // What a row's drag carries for these ids.
    static QString idsPayload(std::initializer_list<const char*> list)
    {
        nlohmann::json array = nlohmann::json::array();
        for (const char* id : list)
            array.push_back(id);
        return QString::fromStdString(array.dump());
    }
};
