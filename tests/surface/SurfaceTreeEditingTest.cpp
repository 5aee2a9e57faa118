/*
 * Table-driven checks of the SurfaceTree editing functions. Each test builds small documents from
 * outline strings with TreeShapes::doc and compares the outline of the result through shape or
 * nodeShape. The rows pin down edge behaviour more than the common path: which key setText writes,
 * how out-of-range or negative indices are treated, which slot a selection leads to, and how the
 * root, unknown ids, repeated ids and refused edits are handled by deleteNodes, moveNodes,
 * duplicate and wrapInGrid. Each row's name is streamed into its assertion so a failing row can be
 * identified.
 */
#include "surface/SurfaceTree.h"

#include "TreeShapes.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using nlohmann::json;
using SurfaceTree::Path;
using TreeShapes::doc;
using TreeShapes::shape;

namespace {

// Type names that insertionPath is told to treat as containers. Text is not among them, so the
// InsertionPath cases can use a Text node as a leaf and a Text root as a root that cannot hold
// children.
const QSet<QString> containers = {QStringLiteral("Stack"), QStringLiteral("Cluster"), QStringLiteral("Grid"),
                                  QStringLiteral("Card"),  QStringLiteral("Dialog"),  QStringLiteral("Drawer"),
                                  QStringLiteral("AppShell"), QStringLiteral("SplitPane")};

}  // namespace

// The single-node rows fix the key order setText follows. A present title wins over label and
// value, even when it is null. Label wins over text. Value is used when it is the only key. A node
// with none of these keys comes back unchanged.
TEST(SurfaceTreeEditing, SetText)
{
    struct Case {
        const char* name;
        json node;
        json expected;
    } cases[] = {
        {"label before text", json::parse(R"({"label": "a", "text": "b"})"),
         json::parse(R"({"label": "new", "text": "b"})")},
        {"title first", json::parse(R"({"value": 1, "title": null})"), json::parse(R"({"value": 1, "title": "new"})")},
        {"title before label", json::parse(R"({"label": "a", "title": "b"})"),
         json::parse(R"({"label": "a", "title": "new"})")},
        {"value alone", json::parse(R"({"value": 3})"), json::parse(R"({"value": "new"})")},
        {"none of the keys", json::parse(R"({"caption": "c"})"), json::parse(R"({"caption": "c"})")},
    };
    for (const auto& c : cases) {
        json node = c.node;
        SurfaceTree::setText(QStringLiteral("new"), node);
        EXPECT_EQ(node, c.expected) << c.name;
    }

    // The path overload addresses the second child of the root with {1} and returns the edited
    // document. The non-ASCII text must come back equal to the same literal.
    json d = doc("r[a b]");
    d["root"]["children"][1]["text"] = "old";
    const json changed = SurfaceTree::setText(QStringLiteral("Grüße"), {1}, d);
    EXPECT_EQ(changed["root"]["children"][1]["text"], "Grüße");
    EXPECT_EQ(d["root"]["children"][1]["text"], "old") << "the given document is not touched";
}

TEST(SurfaceTreeEditing, UpdateNode)
{
    // The edit only adds a flag, so any difference from the input document shows where updateNode
    // applied it.
    const auto mark = [](json& node) { node["marked"] = true; };
    struct Case {
        const char* name;
        json document;
        Path path;
        std::optional<Path> markedAt;  // none: the document comes back unchanged
    } cases[] = {
        {"root", doc("r[a b]"), {}, Path{}},
        {"grandchild", doc("r[a b[x y]]"), {1, 1}, Path{1, 1}},
        {"past the children", doc("r[a b]"), {3}, std::nullopt},
        {"negative index", doc("r[a b]"), {-1}, std::nullopt},
        {"below a leaf", doc("r[a b]"), {0, 0}, std::nullopt},
        {"no root object", json::parse(R"({"surface": "s", "root": 4})"), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const json result = SurfaceTree::updateNode(c.path, c.document, mark);
        // Paths past the children, negative, below a leaf, or into a root that is not an object
        // must all return the input document as it was.
        if (!c.markedAt) {
            EXPECT_EQ(result, c.document) << c.name;
            continue;
        }
        // The expectation applies the same edit through modifyNode on the root object, with the
        // path now relative to that node. This checks that updateNode and modifyNode agree, and
        // node() confirms the flag sits at the expected path.
        json expected = c.document;
        SurfaceTree::modifyNode(expected["root"], *c.markedAt, mark);
        EXPECT_EQ(result, expected) << c.name;
        EXPECT_EQ(SurfaceTree::node(*c.markedAt, result).value()["marked"], true) << c.name;
    }
}

// Every row expects the slot among the parent's children to come from the last path element. With
// {0, 9} and two children the new node is appended, -1 prepends it, 1 puts it before b, and an
// empty path puts it at the front. A parent without children ends up with one child.
TEST(SurfaceTreeEditing, InsertChild)
{
    struct Case {
        const char* name;
        json parent;
        Path target;
        std::string shape;
    } cases[] = {
        {"past the end appends", doc("p[a b]")["root"], {0, 9}, "p[a b n]"},
        {"negative prepends", doc("p[a b]")["root"], {0, -1}, "p[n a b]"},
        {"middle", doc("p[a b]")["root"], {0, 1}, "p[a n b]"},
        {"empty path is the front", doc("p[a b]")["root"], {}, "p[n a b]"},
        {"parent without children", doc("p")["root"], {0, 0}, "p[n]"},
    };
    for (const auto& c : cases) {
        json parent = c.parent;
        SurfaceTree::insertChild(json{{"id", "n"}}, parent, c.target);
        EXPECT_EQ(TreeShapes::nodeShape(parent), c.shape) << c.name;
    }
}

// In r[a b:Card[x:Text y z] c d], selecting the container b yields {1, 3}, the end of b's three
// children. Selecting the leaf x yields {1, 1}, the slot after x inside b. No selection, an
// unknown id and the root all yield {4}, the end of the root's four children.
TEST(SurfaceTreeEditing, InsertionPath)
{
    const json d = doc("r[a b:Card[x:Text y z] c d]");
    const json textRoot = doc("t:Text");
    struct Case {
        const char* name;
        json document;
        std::optional<QString> selected;
        Path path;
    } cases[] = {
        {"into a selected container", d, QStringLiteral("b"), {1, 3}},
        {"after a selected leaf", d, QStringLiteral("x"), {1, 1}},
        {"no selection", d, std::nullopt, {4}},
        {"unknown id is no selection", d, QStringLiteral("nope"), {4}},
        {"root container", d, QStringLiteral("r"), {4}},
        {"root that is no container: appended to the root", textRoot, QStringLiteral("t"), {0}},
        {"no root", json::parse(R"({"surface": "s"})"), std::nullopt, {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceTree::insertionPath(c.selected, containers, c.document), c.path) << c.name;
}

// Only the last path element names the child to move. An offset that would leave the range of
// children is a no-op, as are an unknown index and an empty path.
TEST(SurfaceTreeEditing, MoveChildByOffset)
{
    struct Case {
        const char* name;
        Path child;
        int offset;
        std::string shape;
    } cases[] = {
        {"first up", {0}, -1, "p[a b c]"},
        {"last down", {2}, 1, "p[a b c]"},
        {"middle up", {1}, -1, "p[b a c]"},
        {"first down", {0}, 1, "p[b a c]"},
        {"no such child", {7}, -1, "p[a b c]"},
        {"empty path", {}, 1, "p[a b c]"},
    };
    for (const auto& c : cases) {
        // A fresh parent is built for each row because moveChild edits in place.
        json parent = doc("p[a b c]")["root"];
        SurfaceTree::moveChild(parent, c.child, c.offset);
        EXPECT_EQ(TreeShapes::nodeShape(parent), c.shape) << c.name;
    }
    // Used at a parent through updateNode, as the inspector does.
    const json moved = SurfaceTree::updateNode({1}, doc("r[a b[x y]]"),
                                               [](json& parent) { SurfaceTree::moveChild(parent, {1, 1}, -1); });
    // Inside updateNode the node handed to the lambda is b, so {1, 1} names b's second child y.
    // Moving y up by one gives b[y x].
    EXPECT_EQ(shape(moved), "r[a b[y x]]");
}

// Every node below the root whose id is listed is removed together with its subtree, and the
// remaining siblings keep their order. The root stays even when listed. A null QString does not
// match nodes without an id. Ids are compared after canonical normalisation, so a precomposed é
// matches e followed by a combining accent.
TEST(SurfaceTreeEditing, DeleteNodes)
{
    struct Case {
        const char* name;
        std::string before;
        QSet<QString> ids;
        std::string after;
    } cases[] = {
        {"the root stays", "r[a b]", {QStringLiteral("r")}, "r[a b]"},
        {"a container with its subtree", "r[a b[x y[z]] c]", {QStringLiteral("b")}, "r[a c]"},
        {"two siblings keep the others' order", "r[a b c d e]", {QStringLiteral("b"), QStringLiteral("d")},
         "r[a c e]"},
        {"every node with a repeated id", "r[x a[x y] b[c[x]]]", {QStringLiteral("x")}, "r[a[y] b[c]]"},
        {"unknown ids are skipped", "r[a b]", {QStringLiteral("q")}, "r[a b]"},
        {"id-less nodes are not matched by the empty text", "r[_ a]", {QString()}, "r[_ a]"},
        {"canonically equal spelling", "r[caf\u00e9 b]", {QStringLiteral("cafe\u0301")}, "r[b]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(SurfaceTree::deleteNodes(c.ids, doc(c.before))), c.after) << c.name;
    // A document without a root comes back equal to the input.
    const json noRoot = json::parse(R"({"surface": "s"})");
    EXPECT_EQ(SurfaceTree::deleteNodes({QStringLiteral("a")}, noRoot), noRoot);
}

// The index counts positions among the destination's children as they were before any node is
// removed. In r[a b c d e], moving a and b to index 4 puts them before e, giving r[c d a b e].
// Likewise {3} in r[a b c[x] d[y]] still names d after a and b have left. Indices past the end
// append, and a negative index inserts at the front.
TEST(SurfaceTreeEditing, MoveNodes)
{
    struct Case {
        const char* name;
        std::string before;
        QStringList ids;
        Path parent;
        int index;
        std::string after;
    } cases[] = {
        {"into a later sibling container", "r[A B C:Grid[x y]]", QStringList({"A"}), {2}, 2, "r[B C[x y A]]"},
        {"after a later sibling", "r[A B C:Grid[x y]]", QStringList({"A"}), {}, 3, "r[B C[x y] A]"},
        {"a child of a moving node travels inside it", "r[A[B] C D]", QStringList({"A", "B"}), {}, 4, "r[C D A[B]]"},
        {"listed after its child: the same", "r[A[B] C D]", QStringList({"B", "A"}), {}, 4, "r[C D A[B]]"},
        {"two siblings to the end, in the given order", "r[a b c d e]", QStringList({"a", "b"}), {}, 4, "r[c d a b e]"},
        {"given order, not document order", "r[a b c d e]", QStringList({"b", "a"}), {}, 5, "r[c d e b a]"},
        {"out of a container before it", "r[a b[x y] c]", QStringList({"y"}), {}, 1, "r[a y b[x] c]"},
        {"destination parent shifted by an earlier removal", "r[a b c[x] d[y]]", QStringList({"a", "b"}), {3}, 0,
         "r[c[x] d[a b y]]"},
        {"unknown ids are skipped", "r[a b c]", QStringList({"q", "c"}), {}, 0, "r[c a b]"},
        {"nothing found", "r[a b c]", QStringList({"q"}), {}, 0, "r[a b c]"},
        {"index past the end appends", "r[a b c]", QStringList({"a"}), {}, 9, "r[b c a]"},
        {"negative index keeps the given order", "r[a b c]", QStringList({"b", "c"}), {}, -2, "r[b c a]"},
        // Refused moves leave the document unchanged instead of losing nodes.
        {"into itself", "r[a b[x]]", QStringList({"b"}), {1}, 0, "r[a b[x]]"},
        {"into its own descendant", "r[a b[x]]", QStringList({"b"}), {1, 0}, 0, "r[a b[x]]"},
        {"destination that does not exist", "r[a b[x]]", QStringList({"a"}), {7}, 0, "r[a b[x]]"},
        {"the root", "r[a b]", QStringList({"r"}), {}, 0, "r[a b]"},
        // With repeated ids only the first node in pre-order moves; the other stays.
        {"repeated id moves one node", "r[x[p] a x[q]]", QStringList({"x"}), {}, 3, "r[a x[q] x[p]]"},
        {"an id given twice moves once", "r[a b c]", QStringList({"a", "a"}), {}, 3, "r[b c a]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(SurfaceTree::moveNodes(c.ids, c.parent, c.index, doc(c.before))), c.after) << c.name;
}

// Each copy goes right after its original, and every id inside it gets a -copy suffix. When that
// name is already taken in the document or in the same copy, it gets -copy-2 instead. In the first
// row card-copy exists, so the copy of card becomes card-copy-2, while card-text gets the free
// card-text-copy. A second request for the same id copies the original again and lands ahead of
// the first copy.
TEST(SurfaceTreeEditing, Duplicate)
{
    struct Case {
        const char* name;
        std::string before;
        QStringList ids;
        std::string after;
        QStringList copies;
    } cases[] = {
        {"copy ids avoid taken ones", "r[card[card-text] card-copy]", QStringList({"card"}),
         "r[card[card-text] card-copy-2[card-text-copy] card-copy]", QStringList({"card-copy-2"})},
        {"siblings each right after itself", "r[a b]", QStringList({"a", "b"}), "r[a a-copy b b-copy]",
         QStringList({"a-copy", "b-copy"})},
        {"nodes of one copy do not share a new id", "r[a[a]]", QStringList({"a"}), "r[a[a] a-copy[a-copy-2]]",
         QStringList({"a-copy"})},
        {"id-less nodes stay id-less", "r[a[_]]", QStringList({"a"}), "r[a[_] a-copy[_]]", QStringList({"a-copy"})},
        {"the root is skipped", "r[a]", QStringList({"r"}), "r[a]", {}},
        {"unknown ids are skipped", "r[a]", QStringList({"q", "a"}), "r[a a-copy]", QStringList({"a-copy"})},
        {"later ids see earlier copies", "r[a[b]]", QStringList({"a", "a"}), "r[a[b] a-copy-2[b-copy-2] a-copy[b-copy]]",
         QStringList({"a-copy", "a-copy-2"})},
    };
    for (const auto& c : cases) {
        // result.ids lists only the id of each top-level copy, in the order the ids were given;
        // skipped ids add nothing.
        const auto result = SurfaceTree::duplicate(c.ids, doc(c.before));
        EXPECT_EQ(shape(result.document), c.after) << c.name;
        EXPECT_EQ(result.ids, c.copies) << c.name;
    }

    // renameIdsForCopy works on a lone node and extends the taken set with every id it assigns.
    // Here n-copy is taken, so the root gets n-copy-2 and its child gets m-copy.
    QSet<QString> taken = {QStringLiteral("n-copy")};
    json node = doc("n[m]")["root"];
    SurfaceTree::renameIdsForCopy(node, taken);
    EXPECT_EQ(TreeShapes::nodeShape(node), "n-copy-2[m-copy]");
    EXPECT_EQ(taken, (QSet<QString>{QStringLiteral("n-copy"), QStringLiteral("n-copy-2"), QStringLiteral("m-copy")}));
}

// A successful wrap puts a new grid where the earliest wrapped sibling was and holds the wrapped
// nodes in document order, whatever order they were given in. The grid's id is grid, or grid-2
// when grid is taken. The result is empty for an empty list, repeated ids, unknown ids, the root,
// or nodes with different parents.
TEST(SurfaceTreeEditing, WrapInGrid)
{
    struct Case {
        const char* name;
        std::string before;
        QStringList ids;
        std::optional<std::string> after;  // none: refused
        QString gridId;
    } cases[] = {
        {"siblings given out of order", "r[s[a b c]]", QStringList({"c", "a"}), "r[s[grid[a c] b]]", QStringLiteral("grid")},
        {"grid id taken", "r[grid a b]", QStringList({"a", "b"}), "r[grid grid-2[a b]]", QStringLiteral("grid-2")},
        {"one node", "r[a b]", QStringList({"b"}), "r[a grid[b]]", QStringLiteral("grid")},
        {"different parents", "r[a s[b]]", QStringList({"a", "b"}), std::nullopt, {}},
        {"unknown id", "r[a b]", QStringList({"a", "q"}), std::nullopt, {}},
        {"the root", "r[a]", QStringList({"r"}), std::nullopt, {}},
        {"the same id twice", "r[a b]", QStringList({"a", "a"}), std::nullopt, {}},
        {"an empty list", "r[a b]", {}, std::nullopt, {}},
        // The second "x" is not found by id: refused rather than wrapping the wrong node.
        {"repeated id twice", "r[x x]", QStringList({"x", "x"}), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto result = SurfaceTree::wrapInGrid(c.ids, doc(c.before));
        ASSERT_EQ(result.has_value(), c.after.has_value()) << c.name;
        if (!result)
            continue;
        EXPECT_EQ(shape(result->document), *c.after) << c.name;
        EXPECT_EQ(result->gridId, c.gridId) << c.name;
    }
    // A one-node wrap also shows the fields the new grid node carries: type Grid and minimum
    // compact.
    const auto grid = SurfaceTree::wrapInGrid(QStringList({"a"}), doc("r[a]"));
    ASSERT_TRUE(grid);
    const json node = grid->document["root"]["children"][0];
    EXPECT_EQ(node["type"], "Grid");
    EXPECT_EQ(node["minimum"], "compact");
}
