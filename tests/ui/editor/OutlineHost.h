#pragma once

// The editor's side of the outline in tests: the document, the selection and
// the hovered id it owns, with every write and commit recorded.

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
};
