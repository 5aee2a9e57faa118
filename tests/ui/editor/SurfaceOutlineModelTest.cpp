/*
 * Tests SurfaceOutlineModel against an OutlineHost whose fields hold the document, selection,
 * hover and Select mode, and count writes and commits. The model reads and writes those fields
 * through the bindings from host.inputs(), so a field changed after the model is built is still
 * seen. Most tests build a fresh host and model for each case, collapse rows through
 * toggleCollapsed, and then click, hover, run menu actions or edit. Each then checks the flattened
 * rows, the host's fields and the number of commits. Shown expanded, the fixture gives nine rows:
 * hero, heading, cta, 0-2, grid, g1, g2, tabs and note.
 */
#include "OutlineHost.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "surface/SurfaceCatalog.h"
#include "ui/editor/SurfaceSelection.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using Action = SurfaceOutlineModel::MenuItem::Action;

// Each visible row as "id@depth", with "+" when it has children.
QStringList rowSummary(const SurfaceOutlineModel& model)
{
    QStringList rows;
    // With the fixture this yields "hero@0+", "heading@1" and so on; a node without an id shows
    // its child-index path joined by dashes, such as "0-2".
    for (const SurfaceOutlineModel::VisibleRow& row : model.visibleRows())
        rows << row.id + QLatin1Char('@') + QString::number(row.depth) + (row.hasChildren ? "+" : "");
    return rows;
}

// host is declared before model and members initialise in declaration order, so the host exists
// when model takes its inputs; swapping the two would hand the model bindings to an unbuilt host.
class SurfaceOutlineModelTest : public ::testing::Test {
protected:
    OutlineHost host{OutlineHost::fixture()};
    SurfaceOutlineModel model{host.inputs(), OutlineHost::catalog()};
};

TEST_F(SurfaceOutlineModelTest, VisibleRows)
{
    // collapse lists ids passed in order to toggleCollapsed, so an id listed twice ends up
    // expanded again; rows is the full expected rowSummary, and the root node itself never appears
    // as a row.
    struct Case {
        const char* name;
        json document;
        QStringList collapse;
        QStringList rows;
    } cases[] = {
        {"items are not children, a node without id reads its path", OutlineHost::fixture(), {},
         {"hero@0+", "heading@1", "cta@1", "0-2@1", "grid@0+", "g1@1", "g2@1", "tabs@0", "note@0"}},
        {"a collapsed branch keeps its own row", OutlineHost::fixture(), {"hero"},
         {"hero@0+", "grid@0+", "g1@1", "g2@1", "tabs@0", "note@0"}},
        {"collapsing twice expands", OutlineHost::fixture(), {"grid", "grid"},
         {"hero@0+", "heading@1", "cta@1", "0-2@1", "grid@0+", "g1@1", "g2@1", "tabs@0", "note@0"}},
        {"collapsing a leaf changes nothing", OutlineHost::fixture(), {"note"},
         {"hero@0+", "heading@1", "cta@1", "0-2@1", "grid@0+", "g1@1", "g2@1", "tabs@0", "note@0"}},
        {"deep paths", json::parse(R"({"root": {"children": [{"children": [{}, {"children": [{}]}]}]}})"), {},
         {"0@0+", "0-0@1", "0-1@1+", "0-1-0@2"}},
        {"children holding a non-object are no children",
         json::parse(R"({"root": {"children": [{"id": "s", "children": [1, {"id": "t"}]}]}})"), {}, {"s@0"}},
        {"a root that is not an object", json::parse(R"({"root": [{"id": "a"}]})"), {}, {}},
        {"no root", json::parse(R"({"surface": "main"})"), {}, {}},
        {"a root without children", json::parse(R"({"root": {"type": "Stack", "id": "page"}})"), {}, {}},
        {"a document that is not an object", json::array(), {}, {}},
    };
    // Each case builds its own host and model, so collapsed state from one case never reaches the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineHost caseHost{c.document};
        SurfaceOutlineModel caseModel(caseHost.inputs(), OutlineHost::catalog());
        // Collapse runs before rows are read. In "deep paths" the nested empty objects get ids
        // from their paths: the first root child is "0", and its second child "0-1" has one child
        // "0-1-0" at depth 2.
        for (const QString& id : c.collapse)
            caseModel.toggleCollapsed(id);
        EXPECT_EQ(rowSummary(caseModel), c.rows);
    }
}

TEST_F(SurfaceOutlineModelTest, TreePathsTitlesAndHelp)
{
    // outlineNodes gives the top level under the root: hero, grid, tabs and note, so index 2 is
    // tabs, whose items are not children.
    const auto nodes = model.outlineNodes();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].path, SurfaceTree::Path({0}));
    ASSERT_TRUE(nodes[0].children);
    EXPECT_EQ((*nodes[0].children)[2].path, SurfaceTree::Path({0, 2}));
    EXPECT_EQ((*nodes[0].children)[2].id, QStringLiteral("0-2"));
    // children is optional, and a node with no children has it unset rather than pointing to an
    // empty list.
    EXPECT_FALSE((*nodes[0].children)[2].children) << "no children is absent, not empty";
    EXPECT_FALSE(nodes[2].children) << "items are not children";

    // Each node carries at most one of title, label or text. When that value is empty or not a
    // string, title falls back to the type; a non-string type does not stop a string label from
    // being used.
    struct Case {
        const char* name;
        json node;
        QString title;
    } titles[] = {
        {"card title", {{"type", "Card"}, {"title", "Welcome"}}, "Welcome"},
        {"button label", {{"type", "Button"}, {"label", "Go"}}, "Go"},
        {"text", {{"type", "Text"}, {"text", "Hello"}}, "Hello"},
        {"empty label falls back to the type", {{"type", "Button"}, {"label", ""}}, "Button"},
        {"a label that is no string", {{"type", "Button"}, {"label", 3}}, "Button"},
        {"no label", {{"type", "Grid"}}, "Grid"},
        {"a type that is no string", {{"type", 7}, {"label", "Seven"}}, "Seven"},
        {"markup stays text", {{"type", "Text"}, {"text", "<b>bold</b>"}}, "<b>bold</b>"},
    };
    for (const Case& c : titles)
        EXPECT_EQ(model.title(c.node), c.title) << c.name;

    // helpText is the type, an em dash, then the catalog's intent, so a type the catalog lacks
    // leaves only "Nope — ".
    EXPECT_EQ(model.helpText({{"type", "Nope"}}), QStringLiteral("Nope — "));
    const SurfaceComponentSpec* card = OutlineHost::catalog().component(QStringLiteral("Card"));
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->intent.isEmpty());
    EXPECT_EQ(model.helpText({{"type", "Card"}}), QStringLiteral("Card — ") + card->intent);
}

// Visible rows 0 to 5: hero, heading, cta, 0-2, grid, g1.
TEST_F(SurfaceOutlineModelTest, ClickSelection)
{
    const Qt::KeyboardModifiers plain = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // selected is compared after sorting because the host holds a QSet. collapseFirst is toggled
    // before that step's click, which is how the anchor row is hidden.
    struct Step {
        const char* id;
        Qt::KeyboardModifiers modifiers;
        QStringList selected;  // sorted
        const char* anchor;
        const char* collapseFirst = nullptr;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"shift extends from the anchor in both directions",
         {{"cta", plain, {"cta"}, "cta"},
          {"g1", shift, {"0-2", "cta", "g1", "grid"}, "cta"},
          {"hero", shift, {"cta", "heading", "hero"}, "cta"}}},
        {"ctrl toggles and moves the anchor",
         {{"heading", plain, {"heading"}, "heading"},
          {"0-2", ctrl, {"0-2", "heading"}, "0-2"},
          {"heading", ctrl, {"0-2"}, "heading"},
          {"grid", shift, {"0-2", "cta", "grid", "heading"}, "heading"}}},
        {"ctrl on the only selected row leaves nothing", {{"cta", plain, {"cta"}, "cta"}, {"cta", ctrl, {}, "cta"}}},
        {"ctrl with shift acts as ctrl",
         {{"hero", plain, {"hero"}, "hero"}, {"grid", ctrl | shift, {"grid", "hero"}, "grid"}}},
        {"shift without an anchor is a plain click", {{"0-2", shift, {"0-2"}, "0-2"}}},
        {"shift after the anchor was collapsed away is a plain click",
         {{"heading", plain, {"heading"}, "heading"}, {"grid", shift, {"grid"}, "grid", "hero"}}},
        {"a plain click replaces a range",
         {{"hero", plain, {"hero"}, "hero"}, {"cta", shift, {"cta", "heading", "hero"}, "hero"},
          {"g1", plain, {"g1"}, "g1"}}},
    };
    // In the first case the anchor is cta (row 2), so shift on g1 (row 5) selects rows 2 to 5,
    // which are cta, 0-2, grid and g1. Shift on hero (row 0) then replaces that with rows 0 to 2,
    // and the anchor stays on cta.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineHost caseHost{OutlineHost::fixture()};
        SurfaceOutlineModel caseModel(caseHost.inputs(), OutlineHost::catalog());
        // The model reports outline focus only once a click has gone through handleClick, and
        // every step asserts it afterwards.
        EXPECT_FALSE(caseModel.outlineFocused());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.id);
            if (step.collapseFirst)
                caseModel.toggleCollapsed(QString::fromLatin1(step.collapseFirst));
            caseModel.handleClick(QString::fromLatin1(step.id), step.modifiers);
            EXPECT_EQ(OutlineHost::sorted(caseHost.selected), step.selected);
            EXPECT_EQ(caseModel.selectionAnchor(), std::optional<QString>(QString::fromLatin1(step.anchor)));
            EXPECT_TRUE(caseModel.outlineFocused());
        }
        // Clicks change only the selection, so neither the document nor the commit counter may
        // move.
        EXPECT_EQ(caseHost.commits, 0) << "selecting is no edit";
        EXPECT_EQ(caseHost.surfaceWrites, 0);
    }
}

// The shared model is built before host.surface is replaced here, and it sees the new document
// because its bindings read the host live.
TEST_F(SurfaceOutlineModelTest, IdsCompareByCanonicalEquivalence)
{
    // "é" precomposed in the document, decomposed in what the host hands over.
    host.surface = json::parse(R"({"root": {"children": [
        {"type": "Stack", "id": "caf\u00e9", "children": [{"type": "Text", "id": "x"}]},
        {"type": "Text", "id": "y"}]}})");
    const QString decomposed = QStringLiteral("cafe\u0301");
    host.selected = {decomposed};
    EXPECT_TRUE(model.isSelected(QStringLiteral("caf\u00e9")));
    // Collapsing by the decomposed id hides x under the precomposed row, as the summary shows.
    model.toggleCollapsed(decomposed);
    EXPECT_EQ(rowSummary(model), QStringList({"caf\u00e9@0+", "y@0"}));
    model.handleClick(QStringLiteral("caf\u00e9"), Qt::ControlModifier);
    EXPECT_TRUE(host.selected.isEmpty()) << "ctrl removed the same id in the other form";
    EXPECT_EQ(SurfaceSelection::selectedIdsInDocumentOrder({decomposed, QStringLiteral("y")}, host.surface),
              QStringList({"caf\u00e9", "y"}));
}

TEST_F(SurfaceOutlineModelTest, Hover)
{
    // before seeds host.hovered and after is its expected value. writes counts calls to the hover
    // setter: only Select mode writes, and leaving clears only when the host still names the row
    // being left.
    struct Case {
        const char* name;
        bool selecting;
        std::optional<QString> before;
        const char* id;
        bool hovering;
        std::optional<QString> after;
        int writes;
    } cases[] = {
        {"entering in Select mode", true, std::nullopt, "cta", true, QStringLiteral("cta"), 1},
        {"leaving its own row clears", true, QStringLiteral("cta"), "cta", false, std::nullopt, 1},
        {"leaving another row keeps the newer id", true, QStringLiteral("g1"), "cta", false, QStringLiteral("g1"), 0},
        {"outside Select mode nothing is written", false, QStringLiteral("g1"), "cta", true, QStringLiteral("g1"), 0},
        {"outside Select mode leaving writes nothing", false, QStringLiteral("cta"), "cta", false,
         QStringLiteral("cta"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineHost caseHost{OutlineHost::fixture()};
        caseHost.selecting = c.selecting;
        caseHost.hovered = c.before;
        SurfaceOutlineModel caseModel(caseHost.inputs(), OutlineHost::catalog());
        caseModel.updateHover(QString::fromLatin1(c.id), c.hovering);
        EXPECT_EQ(caseHost.hovered, c.after);
        EXPECT_EQ(caseHost.hoverWrites, c.writes);
    }
}

TEST_F(SurfaceOutlineModelTest, SelectedIdsInDocumentOrder)
{
    // Collapsing grid hides g2's row, yet g2 stays in the result: document order is read from the
    // tree, not from visible rows.
    model.toggleCollapsed(QStringLiteral("grid"));
    const QSet<QString> selection = {"g2", "note", "nope", "hero", "hidden", "page", "0-2"};
    EXPECT_EQ(SurfaceSelection::selectedIdsInDocumentOrder(selection, host.surface),
              QStringList({"page", "hero", "0-2", "g2", "note"}))
        << "the root first, rows under collapsed branches kept, unknown and item-held ids dropped";
    // A root that is not an object has no nodes, so any selection maps to nothing.
    EXPECT_TRUE(SurfaceSelection::selectedIdsInDocumentOrder({"a"}, json::parse(R"({"root": 1})")).isEmpty());
}

TEST_F(SurfaceOutlineModelTest, RowMenu)
{
    // A missing id records a failure and returns a default row, so the test continues and the
    // later checks fail there instead of crashing.
    const auto rowOf = [&](const QString& id) {
        for (const auto& row : model.visibleRows())
            if (row.id == id)
                return row;
        ADD_FAILURE() << "no row " << id.toStdString();
        return SurfaceOutlineModel::VisibleRow{};
    };
    struct Item {
        Action action;
        const char* title;
        const char* symbol;
    };
    const std::vector<Item> leafItems = {{Action::duplicate, "Duplicate", "plus.square.on.square"},
                                         {Action::wrapInGrid, "Wrap in Grid", "square.grid.2x2"},
                                         {Action::moveUp, "Move Up", "arrow.up"},
                                         {Action::moveDown, "Move Down", "arrow.down"},
                                         {Action::divider, "", ""},
                                         {Action::deleteRow, "Delete", "trash"}};
    // ASSERT inside the lambda only leaves the lambda, so it stops the item loop but not the test.
    // destructive must be true for deleteRow and false for every other item, divider included.
    const auto expectItems = [](const SurfaceOutlineModel::RowMenu& menu, std::vector<Item> items) {
        ASSERT_EQ(menu.items.size(), qsizetype(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = menu.items[qsizetype(i)];
            EXPECT_EQ(item.action, items[i].action) << i;
            EXPECT_EQ(item.title, QString::fromUtf8(items[i].title));
            EXPECT_EQ(item.symbolName, QString::fromUtf8(items[i].symbol));
            EXPECT_EQ(item.destructive, item.action == Action::deleteRow);
        }
    };

    // A leaf gets no "Add child"; a container gets it first, with the page types only.
    const auto leaf = model.rowContextMenu(rowOf("cta"));
    EXPECT_EQ(leaf.rowId, QStringLiteral("cta"));
    expectItems(leaf, leafItems);
    EXPECT_EQ(leaf.items[0].shortcut, QStringLiteral("Ctrl+D"));
    EXPECT_EQ(leaf.items[1].toolTip, QStringLiteral("Group the selected components side by side in a Grid"));

    // The container menu is the leaf menu with Add child put in front, so every later index shifts
    // by one.
    std::vector<Item> containerItems = leafItems;
    containerItems.insert(containerItems.begin(), {Action::addChild, "Add child", "plus"});
    const auto container = model.rowContextMenu(rowOf("hero"));
    expectItems(container, containerItems);
    // Only the Layout and Foundation sections are offered, in this order, each with its types in
    // palette order.
    EXPECT_EQ(container.items[0].sections,
              QList<SurfacePaletteSection>({{"Layout", {"Stack", "Cluster", "Grid", "Text"}}, {"Foundation", {"Card"}}}));

    // Without a catalog the submenu stays, empty.
    const SurfaceCatalog empty;
    SurfaceOutlineModel bare(host.inputs(), empty);
    const auto bareMenu = bare.rowContextMenu(rowOf("grid"));
    ASSERT_EQ(bareMenu.items[0].action, Action::addChild);
    EXPECT_TRUE(bareMenu.items[0].sections.isEmpty());

    // Wrap in Grid follows the selection.
    struct Wrap {
        const char* name;
        QSet<QString> selection;
        bool enabled;
    } wraps[] = {
        {"empty selection", {}, false},
        {"different parents", {"heading", "g1"}, false},
        {"the root", {"page"}, false},
        {"the root with its child", {"page", "hero"}, false},
        {"an id made from a path", {"heading", "0-2"}, false},
        {"siblings", {"heading", "cta"}, true},
        {"one node", {"note"}, true},
    };
    // Index 1 of cta's leaf menu is Wrap in Grid, so its enabled flag must match
    // canWrapSelectionInGrid for each selection.
    for (const Wrap& w : wraps) {
        host.selected = w.selection;
        EXPECT_EQ(model.canWrapSelectionInGrid(), w.enabled) << w.name;
        EXPECT_EQ(model.rowContextMenu(rowOf("cta")).items[1].enabled, w.enabled) << w.name;
    }
    EXPECT_EQ(host.selectionWrites, 0) << "opening the menu leaves the selection alone";
}

TEST_F(SurfaceOutlineModelTest, MenuActions)
{
    // commits is counted apart from surfaceWrites, since some actions write without changing the
    // document. check receives the host and model after act has run.
    struct Case {
        const char* name;
        QSet<QString> selection;
        QStringList collapse;
        std::function<void(SurfaceOutlineModel&)> act;
        int commits;
        std::function<void(const OutlineHost&, const SurfaceOutlineModel&)> check;
    };
    // A second copy of the fixture, compared with the host's document to prove an action left it
    // as it was.
    const json untouched = OutlineHost::fixture();
    const Case cases[] = {
        {"move up on a first child writes the unchanged document", {"g1"}, {},
         [](SurfaceOutlineModel& m) { m.perform("heading", Action::moveUp); }, 1,
         [&](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(h.surface, untouched);
             EXPECT_EQ(h.surfaceWrites, 1);
             EXPECT_EQ(h.selectionWrites, 0);
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"g1"}));
         }},
        {"move down swaps with the next sibling", {}, {},
         [](SurfaceOutlineModel& m) { m.perform("heading", Action::moveDown); }, 1,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             // Move down swaps heading with cta; the child without an id stays last.
             EXPECT_EQ(OutlineHost::childIds(h.surface, "hero"), QStringList({"cta", "heading", "?"}));
         }},
        {"move down on the last root child", {}, {},
         [](SurfaceOutlineModel& m) { m.perform("note", Action::moveDown); }, 1,
         [&](const OutlineHost& h, const SurfaceOutlineModel&) { EXPECT_EQ(h.surface, untouched); }},
        {"menu delete removes only its row and empties the selection", {"cta", "grid", "note"}, {},
         [](SurfaceOutlineModel& m) { m.perform("g1", Action::deleteRow); }, 1,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             // Only g1 goes, although cta, grid and note were selected: the menu deletes its own
             // row, not the selection.
             EXPECT_EQ(OutlineHost::childIds(h.surface, "grid"), QStringList({"g2"}));
             EXPECT_EQ(OutlineHost::childIds(h.surface, "page"), QStringList({"hero", "grid", "tabs", "note"}));
             EXPECT_TRUE(h.selected.isEmpty());
             EXPECT_EQ(m.selectionAnchor(), std::nullopt) << "deleting is no click";
         }},
        {"duplicate from an unselected row copies the selection in document order", {"g2", "heading"}, {},
         [](SurfaceOutlineModel& m) { m.perform("cta", Action::duplicate); }, 1,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             // The selection, not the clicked row, is copied. Each copy is named with "-copy",
             // goes right after its original, and the copies become the new selection.
             EXPECT_EQ(OutlineHost::childIds(h.surface, "hero"), QStringList({"heading", "heading-copy", "cta", "?"}));
             EXPECT_EQ(OutlineHost::childIds(h.surface, "grid"), QStringList({"g1", "g2", "g2-copy"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"g2-copy", "heading-copy"}));
         }},
        {"duplicate with nothing selected copies its row", {}, {},
         [](SurfaceOutlineModel& m) { m.perform("cta", Action::duplicate); }, 1,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(OutlineHost::childIds(h.surface, "hero"), QStringList({"heading", "cta", "cta-copy", "?"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"cta-copy"}));
         }},
        {"wrap in grid selects the new grid", {"cta", "heading"}, {},
         [](SurfaceOutlineModel& m) { m.perform("cta", Action::wrapInGrid); }, 1,
         [](const OutlineHost& h, const SurfaceOutlineModel&) {
             // "grid" is taken, so the new grid is "grid-2". It takes the place of heading and cta
             // in hero and keeps them in their old order.
             EXPECT_EQ(OutlineHost::childIds(h.surface, "hero"), QStringList({"grid-2", "?"}));
             EXPECT_EQ(OutlineHost::childIds(h.surface, "grid-2"), QStringList({"heading", "cta"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"grid-2"}));
         }},
        {"wrap in grid across parents does nothing", {"heading", "g1"}, {},
         [](SurfaceOutlineModel& m) { m.wrapSelectionInGrid(); }, 0,
         [&](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(h.surfaceWrites, 0);
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"g1", "heading"}));
         }},
        {"add child twice into a collapsed parent", {"note"}, {"grid"},
         [](SurfaceOutlineModel& m) {
             m.perform("grid", Action::addChild, "Card");
             m.perform("grid", Action::addChild, "Card");
         },
         2,
         [](const OutlineHost& h, const SurfaceOutlineModel& m) {
             // The second Card gets "card-2" because "card" exists. Only the latest is selected,
             // grid stays collapsed and no anchor is set. The first card sits at path {1, 2}, the
             // third child of the second root child.
             EXPECT_EQ(OutlineHost::childIds(h.surface, "grid"), QStringList({"g1", "g2", "card", "card-2"}));
             EXPECT_EQ(OutlineHost::sorted(h.selected), QStringList({"card-2"}));
             EXPECT_TRUE(m.isCollapsed("grid"));
             EXPECT_EQ(m.selectionAnchor(), std::nullopt);
             const auto card = SurfaceTree::node({1, 2}, h.surface);
             ASSERT_TRUE(card);
             EXPECT_EQ(card->value("type", ""), "Card");
         }},
        {"add child of a type missing from the catalog", {}, {},
         [](SurfaceOutlineModel& m) { m.addChild("Nope", "grid"); }, 0,
         [](const OutlineHost& h, const SurfaceOutlineModel&) { EXPECT_EQ(h.surfaceWrites, 0); }},
        // Ids made from paths: selectable, but no edit reaches their node.
        {"delete of a path-made id clears the selection and commits", {"0-2"}, {},
         [](SurfaceOutlineModel& m) { m.deleteSelection(); }, 1,
         [&](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(h.surface, untouched);
             EXPECT_TRUE(h.selected.isEmpty());
         }},
        {"move of a path-made id does nothing", {"0-2"}, {},
         [](SurfaceOutlineModel& m) {
             m.perform("0-2", Action::moveUp);
             m.perform("0-2", Action::moveDown);
         },
         0, [](const OutlineHost& h, const SurfaceOutlineModel&) { EXPECT_EQ(h.surfaceWrites, 0); }},
        {"add child to a path-made id does nothing", {}, {},
         [](SurfaceOutlineModel& m) { m.addChild("Text", "0-2"); }, 0,
         [](const OutlineHost& h, const SurfaceOutlineModel&) { EXPECT_EQ(h.surfaceWrites, 0); }},
        {"duplicate of a path-made id writes, selects nothing and commits", {"0-2"}, {},
         [](SurfaceOutlineModel& m) { m.perform("cta", Action::duplicate); }, 1,
         [&](const OutlineHost& h, const SurfaceOutlineModel&) {
             EXPECT_EQ(h.surface, untouched);
             EXPECT_TRUE(h.selected.isEmpty());
         }},
        {"delete with nothing selected does nothing", {}, {}, [](SurfaceOutlineModel& m) { m.deleteSelection(); }, 0,
         [](const OutlineHost& h, const SurfaceOutlineModel&) { EXPECT_EQ(h.surfaceWrites, 0); }},
    };
    // The selection is seeded before the model exists and the collapses run before act, so actions
    // see both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineHost caseHost{OutlineHost::fixture()};
        caseHost.selected = c.selection;
        SurfaceOutlineModel caseModel(caseHost.inputs(), OutlineHost::catalog());
        for (const QString& id : c.collapse)
            caseModel.toggleCollapsed(id);
        c.act(caseModel);
        EXPECT_EQ(caseHost.commits, c.commits);
        c.check(caseHost, caseModel);
    }
}

// The commit handler checks that grid already holds three children (g1, g2 and the new Text), so a
// commit sent before the document write fails here as well as in the recorded order.
TEST_F(SurfaceOutlineModelTest, EditsWriteTheDocumentThenTheSelectionThenCommit)
{
    // The host persists on commit, so it must already see the new document and selection.
    std::vector<std::string> order;
    SurfaceOutlineModel::Inputs inputs = host.inputs();
    inputs.surface.set = [&](const json& value) {
        host.surface = value;
        order.push_back("surface");
    };
    inputs.selectedIds.set = [&](const QSet<QString>& value) {
        host.selected = value;
        order.push_back("selection");
    };
    inputs.onCommit = [&] {
        EXPECT_EQ(OutlineHost::childIds(host.surface, "grid").size(), 3);
        order.push_back("commit");
    };
    SurfaceOutlineModel ordered(inputs, OutlineHost::catalog());
    ordered.addChild("Text", "grid");
    EXPECT_EQ(order, std::vector<std::string>({"surface", "selection", "commit"}));
}

}  // namespace
