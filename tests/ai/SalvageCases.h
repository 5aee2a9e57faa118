/*
 * Pins what salvage makes of single model nodes: each row pairs an input node with the exact node
 * salvage must return and whether that result is complete. Known catalog types keep only listed
 * properties of the right kind and allowed value, and Form and Color turn into Field nodes. An
 * unknown type becomes a Stack of its salvaged children, its object content's salvage, or a Stack
 * of Text nodes built from text keys. Salvage recurses into children and into the content of items
 * entries.
 */
#pragma once

// Model output rewritten by salvage, with what the shipped catalog makes of
// it. The salvage test pins each output; the catalog cross-check validates the
// complete ones, since the pipeline may write them into a page.

#include <nlohmann/json.hpp>

#include <vector>

namespace SalvageCases {

// Rows fill the fields by position; nlohmann::json equality compares objects by key and value,
// while arrays such as children are compared in order.
struct Case {
    const char* name;
    // The node as the model wrote it, parsed when the table is first built; json::parse throws on
    // malformed text, so a bad literal fails on that first call.
    nlohmann::json node;
    // The exact expected node, including derived ids built from the parent id, a hyphen and the
    // key, such as top-title or b1-title, or from the prefix salvaged when the id is not a string.
    nlohmann::json salvaged;
    // Every node of the output has a catalog type and an id: a surface the
    // application may write as it stands.
    bool complete;
};

// The last four rows come out incomplete. A node without a type stays typeless, and type, id and
// children pass through even as a number, null or string. Object content without a type replaces
// its parent as is, and an enum value outside its list is removed even from the required control
// of a Field.
inline const std::vector<Case>& cases()
{
    using nlohmann::json;
    // In the Hero row nlohmann::json stores keys alphabetically, yet the Texts come out as title,
    // description, caption and name, so salvage walks a fixed key order. The number label is
    // skipped, the blank text and subtitle are dropped, and the caption "\n" is kept. Card keeps
    // the number value but drops href 5, a null icon and an array description. A children array
    // holding a non-object, with array content, falls back to the text keys.
    static const std::vector<Case> table = {
        {"Form becomes an input Field with its field keys and salvaged children",
         json::parse(R"j({"type": "Form", "id": "signup", "label": "Sign up", "name": "email", "placeholder": "you@x.org",
            "buttonLabel": "Join", "value": true, "hint": "We write rarely", "action": "/post.php", "title": "Newsletter",
            "children": [{"type": "Text", "id": "intro", "text": "Hello", "color": "red"},
                         {"type": "Color", "id": "shade", "label": "Shade"}]})j"),
         json::parse(R"j({"type": "Field", "control": "input", "id": "signup", "label": "Sign up", "name": "email",
            "placeholder": "you@x.org", "buttonLabel": "Join", "hint": "We write rarely",
            "children": [{"type": "Text", "id": "intro", "text": "Hello"},
                         {"type": "Field", "control": "color", "id": "shade", "label": "Shade"}]})j"),
         true},
        {"Color becomes a color Field with id, label, value and hint only",
         json::parse(R"j({"type": "Color", "id": "accent", "label": "Accent", "value": "#ff0000", "hint": "Pick one",
            "placeholder": "none", "name": "accent", "children": [{"type": "Text", "id": "t", "text": "x"}]})j"),
         json::parse(R"j({"type": "Field", "control": "color", "id": "accent", "label": "Accent", "value": "#ff0000",
            "hint": "Pick one"})j"),
         true},
        {"unknown type with children becomes a Stack keeping Stack properties",
         json::parse(R"j({"type": "Section", "id": "hero", "gap": "small", "align": "middle", "title": "Hi",
            "children": [{"type": "Banner", "id": "b1", "title": "Sale"}, {"type": "Text", "id": "t1", "text": "Go"}]})j"),
         json::parse(R"j({"type": "Stack", "id": "hero", "gap": "small",
            "children": [{"type": "Stack", "id": "b1", "children": [{"type": "Text", "id": "b1-title", "text": "Sale"}]},
                         {"type": "Text", "id": "t1", "text": "Go"}]})j"),
         true},
        {"unknown type with empty children becomes an empty Stack",
         json::parse(R"j({"type": "Section", "id": "s", "children": []})j"),
         json::parse(R"j({"type": "Stack", "id": "s", "children": []})j"), true},
        {"unknown type with an object content is replaced by that content's salvage",
         json::parse(R"j({"type": "Wrapper", "id": "w", "title": "dropped",
            "content": {"type": "Card", "id": "c", "title": "Total", "tone": "purple"}})j"),
         json::parse(R"j({"type": "Card", "id": "c", "title": "Total"})j"), true},
        {"unknown type with neither: a Text per non-blank text key, in key order, untrimmed",
         json::parse(R"j({"type": "Hero", "id": "top", "name": "n", "caption": "\n", "label": 5, "text": "   ",
            "subtitle": " \t ", "description": " Fresh bread ", "title": "Welcome", "gap": "small"})j"),
         json::parse(R"j({"type": "Stack", "id": "top", "children": [
            {"type": "Text", "id": "top-title", "text": "Welcome"},
            {"type": "Text", "id": "top-description", "text": " Fresh bread "},
            {"type": "Text", "id": "top-caption", "text": "\n"},
            {"type": "Text", "id": "top-name", "text": "n"}]})j"),
         true},
        {"unknown type without a string id: ids start with salvaged",
         json::parse(R"j({"type": "Hero", "id": 7, "title": "Welcome", "text": ""})j"),
         json::parse(R"j({"type": "Stack", "id": "salvaged",
            "children": [{"type": "Text", "id": "salvaged-title", "text": "Welcome"}]})j"),
         true},
        {"unknown type whose children are not all objects and whose content is no object",
         json::parse(R"j({"type": "Hero", "id": "h", "children": [{"type": "Text", "id": "a"}, 1],
            "content": [{"type": "Text"}], "heading": "Hi"})j"),
         json::parse(R"j({"type": "Stack", "id": "h", "children": [{"type": "Text", "id": "h-heading", "text": "Hi"}]})j"),
         true},
        {"known type keeps listed properties of the right kind and allowed value",
         json::parse(R"j({"type": "Card", "id": "c", "title": "T", "value": 3, "tone": "purple", "icon": null,
            "href": 5, "hidden": true, "onClick": "alert(1)", "description": ["x"]})j"),
         json::parse(R"j({"type": "Card", "id": "c", "title": "T", "value": 3, "hidden": true})j"), true},
        {"an enum is tested on strings only; hidden must be boolean",
         json::parse(R"j({"type": "Stack", "id": "s", "gap": "large", "align": 3, "padding": "huge", "hidden": "yes"})j"),
         json::parse(R"j({"type": "Stack", "id": "s", "gap": "large"})j"), true},
        {"items content salvaged; other entries and keys stay",
         json::parse(R"j({"type": "Tabs", "id": "tabs", "selected": "a",
            "items": [{"label": "A", "extra": 1, "content": [{"type": "Blurb", "id": "b", "text": "x"}]},
                      {"label": "B", "content": "plain"}, {"label": "C"}]})j"),
         json::parse(R"j({"type": "Tabs", "id": "tabs", "selected": "a",
            "items": [{"label": "A", "extra": 1, "content": [{"type": "Stack", "id": "b",
                          "children": [{"type": "Text", "id": "b-text", "text": "x"}]}]},
                      {"label": "B", "content": "plain"}, {"label": "C"}]})j"),
         true},
        {"a node without a type keeps id, children and a boolean hidden",
         json::parse(R"j({"id": "x", "hidden": false, "title": "T", "text": "t",
            "children": [{"type": "Widget", "id": "w", "children": []}]})j"),
         json::parse(R"j({"id": "x", "hidden": false, "children": [{"type": "Stack", "id": "w", "children": []}]})j"),
         false},
        {"type, id and children pass whatever their values",
         json::parse(R"j({"type": 5, "id": null, "children": "none", "hidden": "no", "items": []})j"),
         json::parse(R"j({"type": 5, "id": null, "children": "none"})j"), false},
        {"object content without a type",
         json::parse(R"j({"type": "Box", "content": {"id": "inner", "hidden": true, "text": "x"}})j"),
         json::parse(R"j({"id": "inner", "hidden": true})j"), false},
        {"a required property left out by its enum stays missing",
         json::parse(R"j({"type": "Field", "id": "f", "control": "slider", "inputType": "email", "label": "L"})j"),
         json::parse(R"j({"type": "Field", "id": "f", "inputType": "email", "label": "L"})j"), false},
    };
    return table;
}

}  // namespace SalvageCases
