/*
 * Tests the inspector model against an InspectorHost that holds the fixture page and counts every
 * surface write, selection write, commit and bind. The model reads the host's surface and
 * selection through getter lambdas, so a change to `host.selected` reaches even a model built
 * earlier, as in FormBindingOfThePartsExample. Most checks build a new Model for each question.
 * The form-binding tests keep one Model, because the chosen table and the per-input column choices
 * live in it and must carry across selection changes and `setInputs` calls. Each table-driven test
 * resets the host per case, so the counts start from zero.
 */
#include "InspectorHost.h"
#include "support/QtPrinters.h"
#include "ui/editor/OutlineHost.h"
#include "ui/editor/inspector/SurfaceInspectorModel.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using Model = SurfaceInspectorModel;
using Display = Model::Display;

// Row identities of a section in row order, in the "id.key" form the expectations use, such as
// "cta.label".
QStringList identities(const Model::Section& section)
{
    QStringList ids;
    for (const Model::PropertyRow& row : section.rows)
        ids << row.identity;
    return ids;
}

// Section headers in the order the form lists them, so a test can check which sections exist and
// their order together.
QStringList headers(const Model::SingleNodeForm& form)
{
    QStringList names;
    for (const Model::Section& section : form.sections)
        names << section.header;
    return names;
}

// The first section with this header, or nullptr when the form has none; callers compare a missing
// section as an empty list.
const Model::Section* section(const Model::SingleNodeForm& form, const QString& header)
{
    for (const Model::Section& s : form.sections)
        if (s.header == header)
            return &s;
    return nullptr;
}

class SurfaceInspectorModelTest : public ::testing::Test {
protected:
    // Every test starts from the fixture page; cases that need another document assign
    // `host.surface` themselves.
    void SetUp() override { host.surface = InspectorHost::fixture(); }

    // Each call gives a model over the host as it is now, together with the outline's component
    // catalog.
    Model model() { return Model(host.inputs(), OutlineHost::catalog()); }

    // Selects only `id` and asks a new model for the single-node form. A failure names the id, and
    // the default form lets the test run on to its later checks instead of stopping.
    Model::SingleNodeForm formOf(const QString& id)
    {
        host.selected = {id};
        const std::optional<Model::SingleNodeForm> form = model().singleNodeForm();
        EXPECT_TRUE(form.has_value()) << id.toStdString();
        return form.value_or(Model::SingleNodeForm{});
    }

    InspectorHost host;
};

// The count text counts ids as given, stale ones included. The display is nothing for no id or for
// one stale id, a single node when exactly one id resolves, and the multi-selection form for two
// or more ids even when none resolves.
TEST_F(SurfaceInspectorModelTest, WhatTheColumnShows)
{
    struct Case {
        const char* name;
        QSet<QString> selected;
        Display display;
        QString count;
    } cases[] = {
        {"none selected", {}, Display::nothing, "0 components selected"},
        {"one stale id", {"gone"}, Display::nothing, "1 components selected"},
        {"one node", {"cta"}, Display::singleNode, "1 components selected"},
        {"the root, which has an id", {"page"}, Display::singleNode, "1 components selected"},
        {"two ids, one of them stale", {"cta", "gone"}, Display::multiSelection, "2 components selected"},
        {"three ids, all stale", {"x", "y", "z"}, Display::multiSelection, "3 components selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.selected = c.selected;
        const Model inspector = model();
        EXPECT_EQ(inspector.display(), c.display);
        EXPECT_EQ(inspector.selectionCountText(), c.count);
        // The single-node form exists exactly when the display is a single node.
        EXPECT_EQ(inspector.singleNodeForm().has_value(), c.display == Display::singleNode);
    }

    host.selected = {"cta"};
    EXPECT_EQ(model().selectedId(), QStringLiteral("cta"));
    EXPECT_EQ(model().selectedType(), QStringLiteral("Button"));
    EXPECT_EQ(model().selectedNode(), host.node("cta"));
    // The id-less switch can never be inspected, not even by its path's row id.
    host.selected = {"1-1"};
    EXPECT_EQ(model().display(), Display::nothing);
    // With two ids there is no single selected id, and the selected type reads as the empty text.
    host.selected = {"heading", "cta"};
    EXPECT_EQ(model().selectedId(), std::nullopt);
    EXPECT_EQ(model().selectedType(), QString());
}

TEST_F(SurfaceInspectorModelTest, DuplicateAndDeleteActOnTheWholeSelection)
{
    // Duplicate copies only the ids that resolve, in document order, and selects the copies.
    host.selected = {"note", "gone", "heading"};
    // Only "note" and "heading" resolve. Each copy lands right after its original with the "-copy"
    // suffix, and the whole selection is one commit.
    model().duplicateSelection();
    EXPECT_EQ(OutlineHost::childIds(host.surface, ""), QStringList({"hero", "signup", "note", "note-copy"}));
    EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), QStringList({"heading", "heading-copy", "cta"}));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"heading-copy", "note-copy"}));
    EXPECT_EQ(host.commits, 1);

    // Nothing that resolves: nothing happens.
    host.selected = {"gone", "away"};
    model().duplicateSelection();
    // The write count stays at the one write from the first duplicate, so nothing was written
    // back.
    EXPECT_EQ(host.surfaceWrites, 1);
    EXPECT_EQ(host.commits, 1);

    // Delete removes every selected id and empties the selection.
    host.selected = {"note", "gone", "cta"};
    // The delete removes "note" and "cta" from two different parents in one write.
    model().deleteSelection();
    EXPECT_EQ(OutlineHost::childIds(host.surface, ""), QStringList({"hero", "signup", "note-copy"}));
    EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), QStringList({"heading", "heading-copy"}));
    EXPECT_TRUE(host.selected.isEmpty());
    EXPECT_EQ(host.commits, 2);

    host.selected = {};
    // An empty selection writes and commits nothing.
    model().deleteSelection();
    EXPECT_EQ(host.surfaceWrites, 2);
    EXPECT_EQ(host.commits, 2);
}

// The breadcrumb lists the ancestors from the root down, each as an id and a name: the card's
// title "Welcome", or the type "Page". The caption counts from 1 and names the parent's type. Up
// is off for a first child, Down for a last one, and both for the root.
TEST_F(SurfaceInspectorModelTest, HeaderAndArrangeFollowTheNodesPlace)
{
    struct Case {
        const char* id;
        std::vector<Model::Crumb> breadcrumb;
        QString caption;
        bool up;
        bool down;
    } cases[] = {
        {"page", {}, "Page root", false, false},
        {"hero", {{"page", "Page"}}, "Position 1 in Page", false, true},
        {"heading", {{"page", "Page"}, {"hero", "Welcome"}}, "Position 1 in Card", false, true},
        // The last sibling: Down is off, since it would move nothing.
        {"cta", {{"page", "Page"}, {"hero", "Welcome"}}, "Position 2 in Card", true, false},
        {"note", {{"page", "Page"}}, "Position 3 in Page", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Model::SingleNodeForm form = formOf(c.id);
        EXPECT_EQ(form.nodeId, QString::fromLatin1(c.id));
        EXPECT_EQ(form.breadcrumb, c.breadcrumb);
        EXPECT_EQ(form.arrangeCaption, c.caption);
        EXPECT_EQ(form.upEnabled, c.up);
        EXPECT_EQ(form.downEnabled, c.down);
    }

    const Model::SingleNodeForm cta = formOf("cta");
    EXPECT_EQ(cta.type, QStringLiteral("Button"));
    EXPECT_EQ(cta.symbolName, QStringLiteral("rectangle.and.hand.point.up.left"));
    EXPECT_EQ(cta.intent, QStringLiteral("Action a visitor takes: submit, open, navigate. One primary button per area at most."));
    EXPECT_FALSE(cta.bound);
    EXPECT_TRUE(cta.dataSource.empty());
    EXPECT_FALSE(cta.formBinding.has_value());
    // Every property of the type has a row whether set or not; the Button's rows split into
    // Content and Options.
    EXPECT_EQ(headers(cta), QStringList({"Content", "Options"}));
    EXPECT_EQ(identities(cta.sections[0]), QStringList({"cta.label", "cta.tooltip"}));
    EXPECT_EQ(identities(cta.sections[1]),
              QStringList({"cta.disabled", "cta.href", "cta.icon", "cta.size", "cta.submit", "cta.variant"}));
    EXPECT_EQ(cta.sections[0].rows[0].value, json("Get started"));
    EXPECT_EQ(cta.sections[0].rows[1].value, std::nullopt) << "a missing key is no value";
    // rows[5] is "cta.variant", the sixth Options row above.
    EXPECT_EQ(cta.sections[1].rows[5].value, json("primary"));

    // The parent's name: its type, "page" without one, nothing without a parent.
    host.surface = json::parse(R"({"root": {"id": "page", "children": [{"type": "Text", "id": "t"}]}})");
    EXPECT_EQ(formOf("t").arrangeCaption, QStringLiteral("Position 1 in page"));
    // The path names a child. {0} is the root's first child, whose parent is the type-less root,
    // so it reads "page". {4, 0} has no such node, so it gives the empty text.
    EXPECT_EQ(Model::parentTypeName({0}, host.surface), QStringLiteral("page"));
    EXPECT_EQ(Model::parentTypeName({4, 0}, host.surface), QString());
    EXPECT_EQ(Model::parentTypeName({}, host.surface), QStringLiteral("page")) << "the root's own";
}

// A move of any id that resolves writes and commits exactly once, even at the ends of its siblings
// and for the root. An id that does not resolve writes nothing, and no move ever writes the
// selection.
TEST_F(SurfaceInspectorModelTest, MovesWriteAndCommitOnceEvenWhereNothingMoves)
{
    struct Case {
        const char* name;
        json surface;
        QString id;
        int by;
        int writes;
        QStringList heroChildren;  // afterwards
    } cases[] = {
        {"Up swaps with the one before", InspectorHost::fixture(), "cta", -1, 1, {"cta", "heading"}},
        {"Down on the last sibling", InspectorHost::fixture(), "cta", +1, 1, {"heading", "cta"}},
        {"Up on the first sibling", InspectorHost::fixture(), "heading", -1, 1, {"heading", "cta"}},
        {"Down swaps with the one after", InspectorHost::fixture(), "heading", +1, 1, {"cta", "heading"}},
        {"the root", InspectorHost::fixture(), "page", +1, 1, {"heading", "cta"}},
        {"a vanished node", InspectorHost::fixture(), "gone", +1, 0, {"heading", "cta"}},
        // Without an object under "root" no id can be found, so this is a vanished node too.
        {"a surface without a root object", json::parse(R"({"surface": "main", "root": ["cta"]})"), "cta", +1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case, so the counts and the `afterWrite` hook start empty.
        host = InspectorHost();
        host.surface = c.surface;
        // A selection unrelated to the moved id, so any selection write the move made would show.
        host.selected = {"note"};
        model().move(c.id, c.by);
        EXPECT_EQ(host.surfaceWrites, c.writes);
        EXPECT_EQ(host.commits, c.writes);
        EXPECT_EQ(host.selectionWrites, 0);
        // On the root-less surface there is no "hero", so its child list is empty.
        EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), c.heroChildren);
    }
    // Where nothing moved, the document written back is the one read.
    host = InspectorHost();
    host.surface = InspectorHost::fixture();
    model().move("cta", +1);
    // The no-op move of the last child writes back a document equal to the fixture.
    EXPECT_EQ(host.surface, InspectorHost::fixture());
}

// Commit resolves the node by id and writes one key. A value sets the key or adds it, whatever its
// JSON kind. No value erases it and still commits when the key was already absent. A vanished id
// writes nothing, and `host.node` then gives null JSON.
TEST_F(SurfaceInspectorModelTest, CommitIsTheOneWritePathForAProperty)
{
    struct Case {
        const char* name;
        QString id;
        QString key;
        Model::Value value;
        int commits;
        json node;  // afterwards
    } cases[] = {
        {"sets a value", "cta", "label", json("Join"), 1,
         json::parse(R"({"type": "Button", "id": "cta", "label": "Join", "variant": "primary"})")},
        {"sets a new key of any kind", "cta", "extra", json::parse(R"({"a": [1, 2]})"), 1,
         json::parse(R"({"type": "Button", "id": "cta", "label": "Get started", "variant": "primary", "extra": {"a": [1, 2]}})")},
        {"no value removes the key", "cta", "variant", std::nullopt, 1,
         json::parse(R"({"type": "Button", "id": "cta", "label": "Get started"})")},
        {"a missing key stays missing", "cta", "href", std::nullopt, 1,
         json::parse(R"({"type": "Button", "id": "cta", "label": "Get started", "variant": "primary"})")},
        {"a vanished node", "gone", "label", json("Join"), 0, json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = InspectorHost();
        host.surface = InspectorHost::fixture();
        model().commit(c.id, c.key, c.value);
        EXPECT_EQ(host.commits, c.commits);
        EXPECT_EQ(host.surfaceWrites, c.commits);
        EXPECT_EQ(host.node(c.id), c.node);
        EXPECT_EQ(host.selectionWrites, 0);
    }
}

// The form shows Hidden on only for a stored JSON true; "yes", 1 and false all read as off.
// Turning it on stores true, and turning it off erases the key.
TEST_F(SurfaceInspectorModelTest, HiddenReadsOnlyTrueAndWritesTrueOrNothing)
{
    struct Case {
        const char* name;
        Model::Value stored;
        bool shownOn;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"true", json(true), true},
        {"false", json(false), false},
        {"the text yes", json("yes"), false},
        {"the number 1", json(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = InspectorHost();
        host.surface = InspectorHost::fixture();
        // children[2] of the fixture root is "note".
        if (c.stored)
            host.surface["root"]["children"][2]["hidden"] = *c.stored;
        EXPECT_EQ(formOf("note").hidden, c.shownOn);

        model().setHidden(true);
        EXPECT_EQ(host.node("note")["hidden"], json(true));
        model().setHidden(false);
        EXPECT_FALSE(host.node("note").contains("hidden")) << "off removes the key, never stores false";
        // Two commits per case, one per toggle, since the host is new each time.
        EXPECT_EQ(host.commits, 2);
    }

    // The selection changed to two ids before the toggle was turned: nothing happens.
    host.selected = {"note", "cta"};
    model().setHidden(true);
    EXPECT_FALSE(host.node("note").contains("hidden"));
    EXPECT_FALSE(host.node("cta").contains("hidden"));
    EXPECT_EQ(host.commits, 2);
}

// A node counts as bound when a property holds text of the form "@name(...)" or its id is in
// boundIds. Each such expression becomes a data-source row of key, label and expression. The cases
// show that Content loses the bound text property, every text-or-number property whatever it
// holds, and, on a bound node, any value starting with @. A section left with no rows is not
// listed at all.
TEST_F(SurfaceInspectorModelTest, BoundNodesShowTheirExpressionsAndStaticTextOnly)
{
    struct Case {
        const char* name;
        json node;
        QSet<QString> boundIds;
        bool bound;
        std::vector<Model::DataSourceRow> dataSource;
        QStringList headers;
        QStringList content;
        QStringList options;
    } cases[] = {
        {"a text expression binds the node without its id in boundIds",
         json::parse(R"J({"type": "Text", "id": "n", "text": "@row(name)"})J"), {}, true,
         {{"text", "Text", "@row(name)"}}, {"Options"}, {}, {"n.align", "n.as", "n.tone", "n.weight"}},
        {"the same text unbound is a plain text property",
         json::parse(R"({"type": "Text", "id": "n", "text": "@row"})"), {}, false, {},
         {"Content", "Options"}, {"n.text"}, {"n.align", "n.as", "n.tone", "n.weight"}},
        {"Content keeps static text properties; Data goes",
         json::parse(R"J({"type": "Table", "id": "n", "label": "@count(orders)", "caption": "Orders", "columns": []})J"),
         {}, true, {{"label", "Label", "@count(orders)"}}, {"Content", "Options"}, {"n.caption"},
         {"n.emptyText", "n.striped"}},
        {"Content drops a text-or-number property, whatever it holds",
         json::parse(R"J({"type": "Card", "id": "n", "value": "@sum(total)", "title": "Revenue"})J"), {}, true,
         {{"value", "Value", "@sum(total)"}}, {"Content", "Options"}, {"n.caption", "n.description", "n.title"},
         {"n.href", "n.icon", "n.tone"}},
        {"a label of @label without ( is no expression: unbound",
         json::parse(R"({"type": "Button", "id": "n", "label": "@label"})"), {}, false, {},
         {"Content", "Options"}, {"n.label", "n.tooltip"},
         {"n.disabled", "n.href", "n.icon", "n.size", "n.submit", "n.variant"}},
        {"the same label bound through boundIds is hidden by the @ filter",
         json::parse(R"({"type": "Button", "id": "n", "label": "@label"})"), {"n"}, true, {},
         {"Content", "Options"}, {"n.tooltip"}, {"n.disabled", "n.href", "n.icon", "n.size", "n.submit", "n.variant"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = InspectorHost();
        // Each case's node is the only child of a page root, so formOf("n") always resolves it.
        host.surface = {{"root", {{"type", "Page"}, {"id", "page"}, {"children", json::array({c.node})}}}};
        host.boundIds = c.boundIds;
        const Model::SingleNodeForm form = formOf("n");
        EXPECT_EQ(form.bound, c.bound);
        EXPECT_EQ(form.dataSource, c.dataSource);
        EXPECT_EQ(headers(form), c.headers);
        const Model::Section* content = section(form, "Content");
        // A section the form lacks compares as an empty list of identities.
        EXPECT_EQ(content ? identities(*content) : QStringList(), c.content);
        const Model::Section* options = section(form, "Options");
        EXPECT_EQ(options ? identities(*options) : QStringList(), c.options);
    }
}

// A type the catalog lacks gets the "square.dashed" symbol, no intent and no property sections.
// Hidden, arrange and form binding still work from the document alone; the binding shows because
// "g" has a named Field as a direct child and the schema offers table b.
TEST_F(SurfaceInspectorModelTest, ATypeMissingFromTheCatalogKeepsHeaderHiddenFormAndArrange)
{
    host.surface = json::parse(R"({"root": {"type": "Page", "id": "page", "children": [
        {"type": "Gizmo", "id": "g", "hidden": true, "children": [{"type": "Field", "name": "email"}]},
        {"type": "Text", "id": "t"}
    ]}})");
    host.schema = InspectorHost::formSchema();
    const Model::SingleNodeForm form = formOf("g");
    EXPECT_EQ(form.type, QStringLiteral("Gizmo"));
    EXPECT_EQ(form.symbolName, QStringLiteral("square.dashed"));
    EXPECT_EQ(form.intent, QString()) << "no intent line";
    EXPECT_TRUE(form.sections.empty());
    EXPECT_TRUE(form.hidden);
    EXPECT_TRUE(form.formBinding.has_value());
    EXPECT_EQ(form.arrangeCaption, QStringLiteral("Position 1 in Page"));
    EXPECT_TRUE(form.downEnabled);

    // Without a type string the type reads as the empty text.
    host.surface["root"]["children"][0].erase("type");
    EXPECT_EQ(formOf("g").type, QString());
}

// Only direct children whose type is exactly "Field" or "Switch" count, so "field", the Button and
// the Field nested in a Stack are skipped. In each expected entry the first text falls back from
// id to name and then to empty. The second falls back from label to name and then to "Unnamed
// field". The third is the name or empty. Non-string names and labels count as missing.
TEST_F(SurfaceInspectorModelTest, FormFieldsAreTheDirectFieldAndSwitchChildren)
{
    const json node = json::parse(R"({"type": "Anything", "children": [
        {"type": "Field", "id": "f1", "name": "email", "label": "Your email"},
        {"type": "Field", "name": "phone"},
        {"type": "Switch", "id": "s1"},
        {"type": "Switch", "name": 4, "label": 5},
        {"type": "Button", "name": "go"},
        {"type": "field", "name": "lower"},
        {"type": "Stack", "children": [{"type": "Field", "name": "nested"}]}
    ]})");
    const std::vector<Model::FormField> expected = {
        {"f1", "Your email", "email"},
        {"phone", "phone", "phone"},
        {"s1", "Unnamed field", ""},
        {"", "Unnamed field", ""},
    };
    EXPECT_EQ(Model::formFields(node), expected);
    // Children that are not an array give no fields.
    EXPECT_TRUE(Model::formFields(json::parse(R"({"children": "x"})")).empty());
}

TEST_F(SurfaceInspectorModelTest, FormBindingOfThePartsExample)
{
    host.schema = InspectorHost::formSchema();
    host.boundIds = {"signup"};
    Model inspector = model();
    // The selection is set after the model exists; the model still sees "signup" because it reads
    // the selection through the host's getter.
    host.selected = {"signup"};

    std::optional<Model::SingleNodeForm> form = inspector.singleNodeForm();
    ASSERT_TRUE(form && form->formBinding);
    EXPECT_TRUE(form->formBinding->showsBoundNotice);
    // The table choices are "" for None, then only the tables with columns, so "a" is left out.
    // The bound notice shows because "signup" is in boundIds.
    EXPECT_EQ(form->formBinding->tableChoices, QStringList({"", "b"})) << "None and the tables with columns";
    EXPECT_EQ(form->formBinding->tableIndex, 0);
    EXPECT_FALSE(form->formBinding->showsColumns);

    // Choosing b gives one picker per form field: email-field and the unnamed switch. A field's
    // default column is the column of its own name, else the table's first column. The unnamed
    // switch also turns on the footnote about skipped fields.
    inspector.setBindingTable("b");
    form = inspector.singleNodeForm();
    const Model::FormBinding& section = *form->formBinding;
    EXPECT_EQ(section.tableIndex, 1);
    EXPECT_TRUE(section.showsColumns);
    ASSERT_EQ(section.pickers.size(), 2u);
    EXPECT_EQ(section.pickers[0].field.label, QStringLiteral("email"));
    EXPECT_EQ(section.pickers[0].column, QStringLiteral("email")) << "the column of the same name";
    EXPECT_EQ(section.pickers[1].field.label, QStringLiteral("Unnamed field"));
    EXPECT_EQ(section.pickers[1].column, QStringLiteral("email")) << "the table's first column";
    EXPECT_EQ(section.pickers[1].columns, QStringList({"email", "flag"}));
    EXPECT_EQ(section.pickers[1].currentIndex, 0);
    EXPECT_TRUE(section.showsSkippedFootnote);
    EXPECT_TRUE(section.bindEnabled);

    const DatabaseSchema::Table b = *inspector.chosenTable();
    // Only named fields reach onBind, so the map holds email alone. Binding then clears the stored
    // table and columns.
    inspector.bindForm(Model::formFields(host.node("signup")), b, "signup");
    ASSERT_EQ(host.binds.size(), 1u);
    EXPECT_EQ(host.binds[0], (InspectorHost::Bind{"signup", "b", {{"email", "email"}}}));
    EXPECT_EQ(inspector.bindingTable(), QString());
    EXPECT_TRUE(inspector.bindingColumns().isEmpty());
    EXPECT_FALSE(inspector.singleNodeForm()->formBinding->showsColumns) << "the pickers are hidden again";
    EXPECT_EQ(host.commits, 0) << "binding never edits the surface";
}

// The section needs Field or Switch inputs as direct children, an onBind callback and at least one
// table. Tables without columns are enough to show it. Bind stays off when no field has a name,
// whether it lacks one or holds "".
TEST_F(SurfaceInspectorModelTest, WhenTheFormBindingSectionShows)
{
    const json direct = InspectorHost::fixture();
    json nested = json::parse(R"({"root": {"type": "Page", "id": "page", "children": [
        {"type": "Stack", "id": "signup", "children": [{"type": "Cluster", "children": [{"type": "Field", "name": "email"}]}]}
    ]}})");
    json unnamed = json::parse(R"({"root": {"type": "Page", "id": "page", "children": [
        {"type": "Stack", "id": "signup", "children": [{"type": "Field"}, {"type": "Switch", "name": ""}]}
    ]}})");
    DatabaseSchema onlyEmptyTables;
    onlyEmptyTables.tables << InspectorHost::table("a", {});
    struct Case {
        const char* name;
        json surface;
        bool offersBinding;
        DatabaseSchema schema;
        bool shows;
        bool bindEnabled;
    } cases[] = {
        {"direct inputs, onBind and a schema", direct, true, InspectorHost::formSchema(), true, true},
        {"inputs inside a layout child", nested, true, InspectorHost::formSchema(), false, false},
        {"no onBind", direct, false, InspectorHost::formSchema(), false, false},
        {"an empty schema", direct, true, DatabaseSchema(), false, false},
        {"only tables without columns still show it", direct, true, onlyEmptyTables, true, true},
        {"all fields unnamed", unnamed, true, InspectorHost::formSchema(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = InspectorHost();
        host.surface = c.surface;
        host.offersBinding = c.offersBinding;
        host.schema = c.schema;
        host.selected = {"signup"};
        Model inspector = model();
        // Chooses the schema's last table so the pickers would show; the empty schema chooses
        // nothing.
        inspector.setBindingTable(c.schema.tables.isEmpty() ? QString() : c.schema.tables.last().name);
        const std::optional<Model::FormBinding> section = inspector.singleNodeForm()->formBinding;
        EXPECT_EQ(section.has_value(), c.shows);
        if (section) {
            EXPECT_TRUE(section->showsColumns);
            EXPECT_EQ(section->bindEnabled, c.bindEnabled);
            // The host is new for each case, so boundIds is empty and the bound notice never shows
            // here.
            EXPECT_FALSE(section->showsBoundNotice);
        }
    }
}

TEST_F(SurfaceInspectorModelTest, FormChoicesCarryOverAndOutliveTheirColumns)
{
    host.schema = InspectorHost::formSchema();
    // Adds a second form, "other", whose only input is a Switch named email with the label Mail.
    host.surface["root"]["children"].push_back(json::parse(
        R"({"type": "Stack", "id": "other", "children": [{"type": "Switch", "id": "s", "name": "email", "label": "Mail"}]})"));
    host.selected = {"signup"};
    Model inspector = model();
    inspector.setBindingTable("b");
    // The column choice is keyed by the input name "email", not by the node, which is why it
    // carries to the other form.
    inspector.setBindingColumn("email", "flag");

    // Another form inspected before "Bind form": the same table and column for the same input name.
    host.selected = {"other"};
    const Model::FormBinding other = *inspector.singleNodeForm()->formBinding;
    EXPECT_EQ(other.tableIndex, 1);
    ASSERT_EQ(other.pickers.size(), 1u);
    EXPECT_EQ(other.pickers[0].field.label, QStringLiteral("Mail"));
    EXPECT_EQ(other.pickers[0].column, QStringLiteral("flag"));
    // Index 1, since flag is b's second column.
    EXPECT_EQ(other.pickers[0].currentIndex, 1);

    // Another table that lacks the stored column: no current item, and the stored name is sent.
    host.schema.tables << InspectorHost::table("c", {"x", "y"});
    // The model reads the schema only from its inputs, so the added table c reaches it through
    // setInputs.
    inspector.setInputs(host.inputs());
    inspector.setBindingTable("c");
    const Model::FormBinding onC = *inspector.singleNodeForm()->formBinding;
    EXPECT_EQ(onC.pickers[0].column, QStringLiteral("flag"));
    EXPECT_EQ(onC.pickers[0].currentIndex, -1);
    inspector.bindForm(Model::formFields(host.node("other")), *inspector.chosenTable(), "other");
    ASSERT_EQ(host.binds.size(), 1u);
    EXPECT_EQ(host.binds[0], (InspectorHost::Bind{"other", "c", {{"email", "flag"}}}));

    // A chosen table that lost all its columns: "" for a field without a stored choice.
    host.schema.tables[1].fields.clear();
    inspector.setInputs(host.inputs());
    inspector.setBindingTable("b");
    host.selected = {"signup"};
    const Model::FormBinding emptied = *inspector.singleNodeForm()->formBinding;
    EXPECT_EQ(emptied.tableIndex, -1) << "b is no longer offered, and stays chosen";
    EXPECT_TRUE(emptied.showsColumns);
    EXPECT_EQ(emptied.pickers[0].columns, QStringList());
    // The bind before this one cleared the stored columns, so email has no choice left and b has
    // no first column, which gives "".
    inspector.bindForm(Model::formFields(host.node("signup")), *inspector.chosenTable(), "signup");
    ASSERT_EQ(host.binds.size(), 2u);
    EXPECT_EQ(host.binds[1], (InspectorHost::Bind{"signup", "b", {{"email", ""}}}));

    // A chosen table that left the schema hides the pickers and stays chosen.
    inspector.setBindingTable("gone");
    const Model::FormBinding gone = *inspector.singleNodeForm()->formBinding;
    EXPECT_FALSE(gone.showsColumns);
    EXPECT_TRUE(gone.pickers.empty());
    EXPECT_EQ(gone.tableIndex, -1);
    EXPECT_EQ(inspector.bindingTable(), QStringLiteral("gone"));
}

}  // namespace
