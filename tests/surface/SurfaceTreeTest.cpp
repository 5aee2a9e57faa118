/*
 * Checks the navigation helpers of SurfaceTree against table-driven cases built from nlohmann JSON
 * documents, most of them written in the TreeShapes notation. The outline rows, the id lookup and
 * the path lookup are checked against each other, so each row's path must lead back to its own
 * node. uniqueId, bindingExpressions and isBound are checked on their own. Across the cases,
 * children count only when every entry is an object, and content under an "items" array is never
 * part of the tree. Ids compare by canonical Unicode equivalence.
 */
#include "surface/SurfaceTree.h"

#include "TreeShapes.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using nlohmann::json;
using SurfaceTree::Path;
using TreeShapes::doc;

namespace {

// A document whose root "r" holds a Tabs node with a Card (id "card") inside
// an item's content, and a Stack "s" with a second node "x" at [0, 3].
json withItemsContent()
{
    // doc() gives r a Stack s holding a, b, c and x, then a second Text x, so the Tabs node
    // appended next becomes the root's third child at path [2].
    json d = doc("r[s[a b c x] x]");
    // The Card sits only under items[0].content, so it appears in no row, is found by no id lookup
    // and adds no id to uniqueId; the second item's content is plain text.
    d["root"]["children"].push_back(json::parse(R"({"type": "Tabs", "id": "tabs", "items": [
        {"label": "One", "content": [{"type": "Card", "id": "card"}]}, {"label": "Two", "content": "text"}]})"));
    return d;
}

}  // namespace

TEST(SurfaceTreeNavigation, OutlineRows)
{
    // One expected outline entry: the shown id (a real id, or one joined from the path such as
    // "0-1"), the path of child indexes from the root, and the depth, where the root is 0.
    struct Row {
        std::string id;
        Path path;
        int depth;
    };
    // The root's children mix an object with a string, so children() yields nothing and the
    // outline stops at the root.
    const json mixedChildren = json::parse(R"({"root": {"id": "r", "children": [{"id": "a"}, "text"]}})");
    struct Case {
        const char* name;
        json document;
        std::vector<Row> rows;
    } cases[] = {
        {"no root: one empty row", json::parse(R"({"surface": "s"})"), {{"", {}, 0}}},
        {"root not an object", json::parse(R"({"root": [1, 2]})"), {{"", {}, 0}}},
        {"id-less root and child", json::parse(R"({"root": {"children": [{"type": "Text"}]}})"),
         {{"", {}, 0}, {"0", {0}, 1}}},
        {"a text among children hides all of them", mixedChildren, {{"r", {}, 0}}},
        {"pre-order, path-made ids", doc("r[a[_ _[x]] b]"),
         {{"r", {}, 0}, {"a", {0}, 1}, {"0-0", {0, 0}, 2}, {"0-1", {0, 1}, 2}, {"x", {0, 1, 0}, 3}, {"b", {1}, 1}}},
        {"items content is not a row", withItemsContent(),
         {{"r", {}, 0}, {"s", {0}, 1}, {"a", {0, 0}, 2}, {"b", {0, 1}, 2}, {"c", {0, 2}, 2}, {"x", {0, 3}, 2},
          {"x", {1}, 1}, {"tabs", {2}, 1}}},
    };
    for (const auto& c : cases) {
        const auto rows = SurfaceTree::rows(c.document);
        // The row count is asserted first, so a shorter result cannot index past the expected
        // rows.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].id.toStdString(), c.rows[i].id) << c.name << " row " << i;
            EXPECT_EQ(rows[i].path, c.rows[i].path) << c.name << " row " << i;
            EXPECT_EQ(rows[i].depth, c.rows[i].depth) << c.name << " row " << i;
            // Each row must carry the very node its path reaches. Where node() finds none, as for
            // a missing or non-object root, the row holds an empty object.
            EXPECT_EQ(rows[i].node, SurfaceTree::node(rows[i].path, c.document).value_or(json::object()))
                << c.name << " row " << i;
        }
    }
    // A document with no root still yields one row, and its node is an empty object rather than
    // null.
    EXPECT_EQ(SurfaceTree::rows(json::object()).front().node, json::object());
}

TEST(SurfaceTreeNavigation, PathOfId)
{
    // These are the same mixed children as in OutlineRows, so a lookup below this root finds
    // nothing.
    const json mixedChildren = json::parse(R"({"root": {"id": "r", "children": [{"id": "a"}, "text"]}})");
    struct Case {
        const char* name;
        json document;
        QString id;
        std::optional<Path> path;
    } cases[] = {
        {"root", doc("r[a]"), QStringLiteral("r"), Path{}},
        {"a path-made row id is no id", doc("r[a[_ _ _]]"), QStringLiteral("0-2"), std::nullopt},
        {"repeated id: first in pre-order", withItemsContent(), QStringLiteral("x"), Path{0, 3}},
        {"node in items content", withItemsContent(), QStringLiteral("card"), std::nullopt},
        {"children with a text", mixedChildren, QStringLiteral("a"), std::nullopt},
        {"no root", json::parse(R"({"surface": "s"})"), QStringLiteral(""), std::nullopt},
        {"canonically equal spelling", doc("r[a caf\u00e9]"), QStringLiteral("cafe\u0301"), Path{1}},
        {"compatibility form is another id", doc("r[\xef\xac\x81]"), QStringLiteral("fi"), std::nullopt},
    };
    // path() matches only real id fields, in pre-order, so the first x at [0, 3] wins over the
    // root's second child x at [1]. A precomposed and a combining spelling meet, but a
    // compatibility-equivalent spelling does not.
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceTree::path(c.id, c.document), c.path) << c.name;
}

TEST(SurfaceTreeNavigation, NodeAtPath)
{
    // Root r holds leaves a and b and a Stack c holding x, so the paths [1] and [2, 0] reach b and
    // x.
    const json d = doc("r[a b c[x]]");
    struct Case {
        const char* name;
        Path path;
        std::optional<std::string> id;
    } cases[] = {
        {"empty path is the root", {}, "r"},
        {"child", {1}, "b"},
        {"grandchild", {2, 0}, "x"},
        {"beyond the children", {5}, std::nullopt},
        {"negative", {-1}, std::nullopt},
        {"below a leaf", {0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        // An index that is negative or past the end, or a step below a node without children,
        // gives no node.
        const auto found = SurfaceTree::node(c.path, d);
        ASSERT_EQ(found.has_value(), c.id.has_value()) << c.name;
        if (found) {
            EXPECT_EQ((*found)["id"], *c.id) << c.name;
        }
    }
    // A root that is not an object has no node, even at the empty path.
    EXPECT_FALSE(SurfaceTree::node({}, json::parse(R"({"root": "x"})")));
}

TEST(SurfaceTreeNavigation, UniqueIds)
{
    struct Case {
        const char* name;
        QString type;
        QSet<QString> taken;
        QString id;
    } cases[] = {
        {"free base", QStringLiteral("Card"), {}, QStringLiteral("card")},
        {"numbering starts at 2", QStringLiteral("Card"), {QStringLiteral("card")}, QStringLiteral("card-2")},
        {"first free number", QStringLiteral("Card"), {QStringLiteral("card"), QStringLiteral("card-2")},
         QStringLiteral("card-3")},
        {"a gap leaves the base free", QStringLiteral("Card"), {QStringLiteral("card-2")}, QStringLiteral("card")},
        {"whole name lower-cased", QStringLiteral("SegmentedControl"), {}, QStringLiteral("segmentedcontrol")},
        {"full case mapping", QStringLiteral("\u0130Box"), {}, QStringLiteral("i\u0307box")},
        {"taken compares canonically", QStringLiteral("Caf\u00e9"), {QStringLiteral("cafe\u0301")},
         QStringLiteral("caf\u00e9-2")},
    };
    // uniqueId lower-cases the whole type with full case mapping, so one character may become two.
    // It returns that base if free, and otherwise appends -2, -3 and so on, taking the first free
    // number. For example, Card with card and card-2 taken gives card-3, while card-2 alone leaves
    // card free.
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceTree::uniqueId(c.type, c.taken), c.id) << c.name;

    // The document overload uses the tree's ids as its taken set: r, card and card-2 are taken, so
    // the result is card-3.
    EXPECT_EQ(SurfaceTree::uniqueId(QStringLiteral("Card"), doc("r[card card-2]")), QStringLiteral("card-3"));
    // Content nodes inside "items" take no id.
    EXPECT_EQ(SurfaceTree::uniqueId(QStringLiteral("Card"), withItemsContent()), QStringLiteral("card"));
    // An id-less node takes the empty text.
    EXPECT_EQ(SurfaceTree::uniqueId(QString(), doc("r[_]")), QStringLiteral("-2"));
}

TEST(SurfaceTreeNavigation, BindingExpressionsAndBound)
{
    struct Case {
        const char* name;
        json node;
        QSet<QString> bound;
        std::vector<std::pair<QString, QString>> expressions;
        bool isBound;
    } cases[] = {
        {"value expression", json::parse(R"J({"value": "@a(b)"})J"), {},
         {{QStringLiteral("value"), QStringLiteral("@a(b)")}}, true},
        {"no parenthesis", json::parse(R"J({"value": "@ab"})J"), {}, {}, false},
        {"does not begin with @", json::parse(R"J({"value": "a(@b)"})J"), {}, {}, false},
        {"number", json::parse(R"J({"value": 3})J"), {}, {}, false},
        {"summary is not looked at", json::parse(R"J({"summary": "@a(b)"})J"), {}, {}, false},
        {"key order", json::parse(R"J({"content": "@c(1)", "title": "@t(x)", "value": "@v(", "text": "plain"})J"), {},
         {{QStringLiteral("value"), QStringLiteral("@v(")}, {QStringLiteral("title"), QStringLiteral("@t(x)")},
          {QStringLiteral("content"), QStringLiteral("@c(1)")}},
         true},
        {"bound id without expressions", json::parse(R"J({"id": "n", "text": "hi"})J"), {QStringLiteral("n")}, {}, true},
        {"bound id compares canonically", json::parse("{\"id\": \"caf\\u00e9\"}"), {QStringLiteral("cafe\u0301")}, {},
         true},
        {"id-less node is not bound by the empty text", json::parse(R"J({"text": "hi"})J"), {QString()}, {}, false},
    };
    // bindingExpressions looks only at value, title and content, in that order whatever the node's
    // key order. It takes any string that begins with @ and holds an opening parenthesis, so an
    // unclosed "@v(" still counts. isBound is true when there is any expression, or when the
    // node's id is in the bound set under canonical comparison. A node without an id never
    // matches, not even an empty entry in the set.
    for (const auto& c : cases) {
        EXPECT_EQ(SurfaceTree::bindingExpressions(c.node), c.expressions) << c.name;
        EXPECT_EQ(SurfaceTree::isBound(c.node, c.bound), c.isBound) << c.name;
    }
}

TEST(SurfaceTreeNavigation, ChildrenOnlyWhenAllObjects)
{
    // children() returns the list only when "children" is an array whose every entry is an object.
    // A mixed array, an object, or a non-object node gives an empty list.
    EXPECT_EQ(SurfaceTree::children(json::parse(R"({"children": [{"id": "a"}]})")).size(), 1u);
    EXPECT_TRUE(SurfaceTree::children(json::parse(R"({"children": [{"id": "a"}, 1]})")).empty());
    EXPECT_TRUE(SurfaceTree::children(json::parse(R"({"children": {"id": "a"}})")).empty());
    EXPECT_TRUE(SurfaceTree::children(json::parse(R"("leaf")")).empty());
}
