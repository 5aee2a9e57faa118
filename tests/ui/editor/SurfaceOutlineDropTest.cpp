/*
 * Tests the outline model's drag and drop: decoding dropped text into a component or an id list,
 * mapping a y position to a row and zone, moving rows, inserting catalog components, and clearing
 * drop feedback. Each case builds an OutlineHost whose counters show how many document writes,
 * selection writes and commits a drop made, and a SurfaceOutlineModel over it with the shipped
 * catalog. Rows are 28 px high, so y = 28 + f * 28 lies a fraction f into the second row.
 */
#include "OutlineHost.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "surface/SurfaceCatalog.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using Zone = OutlineDropZone;
using Payload = OutlineDragPayload;

// "component:" with a non-empty name gives a component; the rest after the prefix is not parsed
// ("[x"). A JSON array of strings gives ids, while an empty array, an array with a non-string, an
// object or broken JSON give nothing. Other text splits on commas, dropping empty pieces and
// keeping spaces; if every piece is empty, as in ",,,", the whole text is one id.
TEST(SurfaceOutlineDrop, DecodingDroppedText)
{
    struct Case {
        QString text;
        std::optional<Payload> payload;
    } cases[] = {
        {"component:", std::nullopt},
        {"component:Card", Payload{Payload::Kind::component, {}, "Card"}},
        {R"(["a","b"])", Payload{Payload::Kind::ids, {"a", "b"}, {}}},
        {R"([])", std::nullopt},
        {R"([1])", std::nullopt},
        {R"(["a",1])", std::nullopt},
        {"a,,b", Payload{Payload::Kind::ids, {"a", "b"}, {}}},
        {",,,", Payload{Payload::Kind::ids, {",,,"}, {}}},
        {"x", Payload{Payload::Kind::ids, {"x"}, {}}},
        {" a , b", Payload{Payload::Kind::ids, {" a ", " b"}, {}}},
        {"[x", std::nullopt},
        {R"({"a":1})", std::nullopt},
        {"", std::nullopt},
        {"component:[x", Payload{Payload::Kind::component, {}, "[x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Payload::decode(c.text), c.payload) << c.text.toStdString();
}

TEST(SurfaceOutlineDrop, ZonesUnderThePointer)
{
    // Rows: "t" (Text) at 0, "box" (a container) at 1 and last.
    OutlineHost host{json::parse(R"({"root": {"children": [
        {"type": "Text", "id": "t"}, {"type": "Grid", "id": "box"}]}})")};
    // The model reads the document through the host's getters, so it sees later edits to
    // host.surface.
    SurfaceOutlineModel model(host.inputs(), OutlineHost::catalog());
    struct Case {
        const char* name;
        qreal y;
        OutlineDropTarget target;
    } cases[] = {
        {"container f 0", 28 + 0 * 28.0, {"box", Zone::before}},
        {"container f 0.27", 28 + 0.27 * 28, {"box", Zone::before}},
        {"container f 0.28", 28 + 0.28 * 28, {"box", Zone::into}},
        {"container f 0.72", 28 + 0.72 * 28, {"box", Zone::into}},
        {"container f 0.73", 28 + 0.73 * 28, {"box", Zone::after}},
        {"container f 1.0 on the last row", 28 + 1.0 * 28, {"box", Zone::after}},
        {"other f 0.49", 0.49 * 28, {"t", Zone::before}},
        {"other f 0.5", 0.5 * 28, {"t", Zone::after}},
        {"above the first row", -40, {"t", Zone::before}},
        {"below the last row", 400, {"box", Zone::after}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.dropTarget(c.y), std::optional(c.target)) << c.name;

    OutlineHost empty{json::parse(R"({"root": {"type": "Stack"}})")};
    // A root without children has no rows, so no point has a target.
    EXPECT_EQ(SurfaceOutlineModel(empty.inputs(), OutlineHost::catalog()).dropTarget(10), std::nullopt);
}

TEST(SurfaceOutlineDrop, MovingRows)
{
    const json nested = json::parse(R"({"root": {"id": "page", "children": [
        {"type": "Stack", "id": "outer", "children": [{"type": "Stack", "id": "inner", "children": [{"type": "Text", "id": "leaf"}]}]},
        {"type": "Text", "id": "x"}]}})");
    struct Case {
        const char* name;
        json document;
        QSet<QString> selection;
        const char* dragged;  // the row the drag starts on
        const char* target;
        Zone zone;
        bool accepted;
        std::function<void(const OutlineHost&, const SurfaceOutlineModel&)> check;
    };
    // The first six cases are refused: a container dropped into itself, into its descendants or
    // beside them; a drop into a Text; a target id that is absent; and a selection holding "0-2",
    // an id that no node carries.
    const Case cases[] = {
        {"into itself", nested, {}, "outer", "outer", Zone::into, false, {}},
        {"into its own child", nested, {}, "outer", "inner", Zone::into, false, {}},
        {"beside its own grandchild", nested, {}, "outer", "leaf", Zone::before, false, {}},
        {"into a row that takes no children", nested, {}, "x", "leaf", Zone::into, false, {}},
        {"onto a row that is gone", nested, {}, "x", "ghost", Zone::after, false, {}},
        {"a selection holding a path-made id", OutlineHost::fixture(), {"heading", "0-2"}, "heading", "g1",
         Zone::before, false, {}},
        {"right after itself", OutlineHost::fixture(), {}, "heading", "heading", Zone::after, true,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             EXPECT_EQ(h.surface, OutlineHost::fixture());
             EXPECT_EQ(h.surfaceWrites, 1);
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"heading"}));
             EXPECT_EQ(m.selectionAnchor(), std::optional<QString>("heading"));
         }},
        {"one of three selected moves all three in document order", OutlineHost::fixture(), {"note", "g2", "heading"},
         "g2", "hero", Zone::after, true,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             // Dragging g2, which is selected, carries heading, g2 and note in document order, and
             // they land together after hero.
             EXPECT_EQ(OutlineHost::childIds(h.surface, ""), QStringList({"hero", "heading", "g2", "note", "grid", "tabs"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"g2", "heading", "note"}));
             EXPECT_EQ(m.selectionAnchor(), std::optional<QString>("note"));
         }},
        {"an unselected row moves alone", OutlineHost::fixture(), {"g1", "note"}, "cta", "note", Zone::before, true,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, ""), QStringList({"hero", "grid", "tabs", "cta", "note"}));
             EXPECT_EQ(OutlineHost::childIds(h.surface, "hero"), QStringList({"heading", "?"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"cta"}));
             EXPECT_EQ(m.selectionAnchor(), std::optional<QString>("cta"));
         }},
        {"into a collapsed container expands it", OutlineHost::fixture(), {}, "note", "grid", Zone::into, true,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, "grid"), QStringList({"g1", "g2", "note"}));
             EXPECT_FALSE(m.isCollapsed("grid"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineHost host{c.document};
        host.selected = c.selection;
        SurfaceOutlineModel model(host.inputs(), OutlineHost::catalog());
        // Every case starts with grid collapsed, since the fixture has nothing collapsed.
        model.toggleCollapsed("grid");
        // The payload holds the whole selection when the dragged row is selected, otherwise just
        // that row.
        const QString payload = model.dragPayload(c.dragged);
        EXPECT_EQ(host.selectionWrites, 0) << "starting a drag leaves the selection alone";
        EXPECT_EQ(model.performDrop({payload}, QString::fromLatin1(c.target), c.zone), c.accepted);
        EXPECT_EQ(host.commits, c.accepted ? 1 : 0);
        // A refused drop leaves the document, the selection and the anchor untouched and commits
        // nothing.
        if (!c.accepted) {
            EXPECT_EQ(host.surfaceWrites, 0);
            EXPECT_EQ(host.selectionWrites, 0);
            EXPECT_EQ(model.selectionAnchor(), std::nullopt);
        }
        if (c.check)
            c.check(host, model);
    }
}

TEST(SurfaceOutlineDrop, DragPayloads)
{
    OutlineHost host{OutlineHost::fixture()};
    host.selected = {"note", "g1", "heading"};
    SurfaceOutlineModel model(host.inputs(), OutlineHost::catalog());
    // A selected row carries every selected id in document order (heading, g1, note) as a JSON
    // array; an unselected row or an id like "0-2" carries only itself.
    EXPECT_EQ(model.dragPayload("g1"), QStringLiteral(R"(["heading","g1","note"])"));
    EXPECT_EQ(model.dragPayload("cta"), QStringLiteral(R"(["cta"])"));
    EXPECT_EQ(model.dragPayload("0-2"), QStringLiteral(R"(["0-2"])"));
    host.selected = {"a\"b/c"};
    host.surface["root"]["children"][0]["id"] = "a\"b/c";
    // JSON encoding escapes the quote and leaves the slash, and decode returns the same id.
    EXPECT_EQ(model.dragPayload("a\"b/c"), QStringLiteral(R"(["a\"b/c"])"));
    EXPECT_EQ(OutlineDragPayload::decode(model.dragPayload("a\"b/c"))->ids, QStringList({"a\"b/c"}));
}

TEST(SurfaceOutlineDrop, DroppingComponents)
{
    struct Case {
        const char* name;
        json document;
        QStringList texts;
        std::optional<QString> target;
        Zone zone;
        bool accepted;
        std::function<void(const OutlineHost&, const SurfaceOutlineModel&)> check;
    };
    // Dropping into a container expands it and selects the new node. Dropping before or after a
    // row leaves a collapsed row collapsed.
    const Case cases[] = {
        {"into a collapsed container", OutlineHost::fixture(), {"component:Card"}, "grid", Zone::into, true,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, "grid"), QStringList({"g1", "g2", "card"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"card"}));
             EXPECT_EQ(m.selectionAnchor(), std::optional<QString>("card"));
             EXPECT_FALSE(m.isCollapsed("grid"));
         }},
        {"before a row keeps a collapsed container collapsed", OutlineHost::fixture(), {"component:Text"}, "grid",
         Zone::before, true,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, ""), QStringList({"hero", "text", "grid", "tabs", "note"}));
             EXPECT_TRUE(m.isCollapsed("grid"));
         }},
        {"a type missing from the catalog", OutlineHost::fixture(), {"component:Nope"}, "grid", Zone::into, false, {}},
        {"no text at all", OutlineHost::fixture(), {}, "grid", Zone::into, false, {}},
        {"of two texts only the first counts", OutlineHost::fixture(), {"component:Text", "component:Card"}, "note",
         Zone::after, true,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, ""), QStringList({"hero", "grid", "tabs", "note", "text"}));
         }},
        {"a first text that decodes to nothing", OutlineHost::fixture(), {"[x", "component:Card"}, "note", Zone::after,
         false, {}},
        {"onto the empty page of a document without a root", json::parse(R"({"surface": "main"})"),
         {"component:Card"}, std::nullopt, Zone::before, true,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(h.surface, json::parse(R"({"surface": "main"})"));
             EXPECT_EQ(h.surfaceWrites, 1);
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"card"}));
         }},
        {"onto the empty page of a root without children", json::parse(R"({"root": {"type": "Stack", "id": "page"}})"),
         {"component:Stack"}, std::nullopt, Zone::before, true,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, ""), QStringList({"stack"}));
         }},
        {"text naming no node onto the empty page", json::parse(R"({"root": {"id": "page"}})"), {"ghost,other"},
         std::nullopt, Zone::before, true,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(h.surface, json::parse(R"({"root": {"id": "page"}})"));
             EXPECT_EQ(h.surfaceWrites, 1);
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"ghost", "other"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineHost host{c.document};
        SurfaceOutlineModel model(host.inputs(), OutlineHost::catalog());
        model.toggleCollapsed("grid");
        // Cases without a target go through dropOnEmptyPage instead of performDrop.
        const bool accepted =
            c.target ? model.performDrop(c.texts, c.target, c.zone) : model.dropOnEmptyPage(c.texts);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(host.commits, c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(host.surfaceWrites, 0);
        }
        if (c.check)
            c.check(host, model);
    }

    // The same component twice gets the next free id.
    OutlineHost host{OutlineHost::fixture()};
    SurfaceOutlineModel model(host.inputs(), OutlineHost::catalog());
    EXPECT_TRUE(model.performDrop({"component:Card"}, "note", Zone::after));
    EXPECT_TRUE(model.performDrop({"component:Card"}, "note", Zone::after));
    EXPECT_EQ(OutlineHost::childIds(host.surface, ""), QStringList({"hero", "grid", "tabs", "note", "card-2", "card"}));
}

TEST(SurfaceOutlineDrop, FeedbackEndsWithEveryDrop)
{
    OutlineHost host{OutlineHost::fixture()};
    host.selecting = true;
    SurfaceOutlineModel model(host.inputs(), OutlineHost::catalog());
    // Hover is ignored until the drop is marked active, so no target yet.
    model.trackDropHover(30);
    EXPECT_EQ(model.dropTarget(), std::nullopt) << "no feedback before the drag is over the outline";
    model.setDropActive(true);
    // y = 48 is 20/28 ≈ 0.71 into row 1, heading; a Text splits at 0.5, so the zone is after.
    model.trackDropHover(28 + 20);
    EXPECT_EQ(model.dropTarget(), std::optional(OutlineDropTarget{"heading", Zone::after}));
    // A nullopt hover keeps the last target rather than clearing it.
    model.trackDropHover(std::nullopt);
    EXPECT_EQ(model.dropTarget(), std::optional(OutlineDropTarget{"heading", Zone::after})) << "the end of a hover";
    model.updateHover("cta", true);
    EXPECT_EQ(host.hoverWrites, 0) << "rows under a drag do not report hover";

    // Each drop clears the target and the active flag, whether it is refused (unknown type) or
    // accepted (cta at y = 10). Only the second drop commits.
    for (const QString& text : {QStringLiteral("component:Nope"), OutlineHost::idsPayload({"cta"})}) {
        model.setDropActive(true);
        model.trackDropHover(10);
        model.handleListDrop({text}, 10);
        EXPECT_EQ(model.dropTarget(), std::nullopt) << text.toStdString();
        EXPECT_FALSE(model.outlineDropActive());
    }
    EXPECT_EQ(host.commits, 1);
    model.setDropActive(true);
    model.trackDropHover(10);
    // Turning the drop off without a drop also clears the target.
    model.setDropActive(false);
    EXPECT_EQ(model.dropTarget(), std::nullopt);
}

}  // namespace
