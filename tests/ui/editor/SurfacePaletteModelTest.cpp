// The palette's decisions on the shipped catalog: what a filter and an
// allowed set list, which sections are open, and where a click inserts.
#include "PaletteHost.h"

#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTree.h"
#include "ui/editor/SurfacePaletteModel.h"

#include <gtest/gtest.h>

using nlohmann::json;
using Filtered = SurfacePaletteModel::FilteredSection;

namespace {

// Section titles with the names listed under each, e.g. "Layout: Stack, Grid".
QStringList listed(const QList<Filtered>& sections)
{
    QStringList result;
    for (const Filtered& entry : sections)
        result << entry.section.title + ": " + entry.names.join(", ");
    return result;
}

const QSet<QString> pageTypes{"Stack", "Cluster", "Grid", "Text", "Card"};

}  // namespace

TEST(SurfacePaletteModel, FilterAndAllowedSetPickTheListedTypes)
{
    PaletteHost host;
    const SurfaceCatalog& catalog = OutlineHost::catalog();
    // With no filter and no allowed set the model lists all three sections of the shipped catalog
    // in catalog order; the later two hold more names than are spelled out, hence the prefix
    // checks.
    const QStringList everything = listed(SurfacePaletteModel(host.inputs(), catalog).filteredSections());
    // ASSERT rather than EXPECT, so the indexing below never runs on a shorter list.
    ASSERT_EQ(everything.size(), 3);
    EXPECT_EQ(everything[0], "Layout: Stack, Cluster, Grid, Text");
    EXPECT_TRUE(everything[1].startsWith("Foundation: Button, Icon, Field,"));
    EXPECT_TRUE(everything[2].startsWith("Application patterns: Table, Pagination,"));

    // An allowed value of nullopt places no limit on the types, while an engaged but empty set
    // limits them to none; expected holds the "title: names" strings from listed, and an empty
    // list means no section at all.
    struct Case {
        const char* name;
        QString filter;
        std::optional<QSet<QString>> allowed;
        QStringList expected;
    };
    // Matching is a substring test that ignores case, and accents in the filter are ignored
    // whether precomposed or combining, so "cárd" still finds Card. Sections with no match are
    // dropped rather than shown empty, and allowed names the catalog does not know, such as Nav
    // here, are simply absent from the result.
    const Case cases[] = {
        {"inside a name", "ack", std::nullopt, {"Layout: Stack"}},
        {"upper case", "CARD", std::nullopt, {"Foundation: Card"}},
        {"an accent the name lacks", "cárd", std::nullopt, {"Foundation: Card"}},
        {"a combining accent", QString::fromUtf8("ca\u0301rd"), std::nullopt, {"Foundation: Card"}},
        {"several sections, in catalog order", "st", std::nullopt,
         {"Layout: Stack, Cluster", "Foundation: Toast", "Application patterns: List, Stepper"}},
        {"no match", "zebra", std::nullopt, {}},
        // Stack's intent says "the usual root of a page": intents are not searched.
        {"words of an intent only", "usual", std::nullopt, {}},
        {"the page set, each type in its own section", "", pageTypes,
         {"Layout: Stack, Cluster, Grid, Text", "Foundation: Card"}},
        {"the page set and a filter", "a", pageTypes, {"Layout: Stack", "Foundation: Card"}},
        {"an empty set is kept as given", "", QSet<QString>{}, {}},
        {"a type the catalog lacks", "", QSet<QString>{"Nav", "Badge"}, {"Foundation: Badge"}},
    };
    // Each case builds its own model, so neither the filter nor the allowed set carries over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePaletteModel model(host.inputs(c.allowed), catalog);
        model.setFilter(c.filter);
        EXPECT_EQ(listed(model.filteredSections()), c.expected);
    }
}

// A section counts as open when showsRows holds for it; the chevron reports whether the section is
// in the expanded set, which is not the same thing.
TEST(SurfacePaletteModel, HeadersOpenOneSectionOrAll)
{
    PaletteHost host;
    SurfacePaletteModel model(host.inputs(), OutlineHost::catalog());
    const QStringList titles{"Layout", "Foundation", "Application patterns"};
    // Reads every title's state afresh on each call, so it reflects the model after the latest
    // toggle or filter change.
    const auto state = [&] {
        QStringList result;
        for (const QString& title : titles)
            result << title + (model.showsRows(title) ? " open " : " closed ") + model.chevronSymbol(title);
        return result;
    };
    // Untouched: every section shows its rows under a closed chevron.
    EXPECT_EQ(state(), (QStringList{"Layout open chevron.right", "Foundation open chevron.right",
                                    "Application patterns open chevron.right"}));
    // Toggling one section while none is expanded shows only that section's rows; the others
    // close, and only the expanded one gets the down chevron.
    model.toggle("Foundation");
    EXPECT_EQ(state(), (QStringList{"Layout closed chevron.right", "Foundation open chevron.down",
                                    "Application patterns closed chevron.right"}));
    // A second toggle adds to the expanded set rather than replacing it, so Layout and Foundation
    // are open together.
    model.toggle("Layout");
    EXPECT_EQ(state(), (QStringList{"Layout open chevron.down", "Foundation open chevron.down",
                                    "Application patterns closed chevron.right"}));
    // While filtering, every listed section is open.
    model.setFilter("a");
    // A non-empty filter opens every listed section and turns its chevron down, whatever the
    // expanded set holds.
    EXPECT_EQ(state(), (QStringList{"Layout open chevron.down", "Foundation open chevron.down",
                                    "Application patterns open chevron.down"}));
    // Clearing the filter brings back the expanded set of Layout and Foundation, and toggling each
    // again removes it.
    model.setFilter("");
    model.toggle("Layout");
    model.toggle("Foundation");
    // With nothing expanded, every section shows its rows again, but under the closed chevron, as
    // in the untouched state.
    EXPECT_TRUE(model.expandedSections().isEmpty());
    EXPECT_EQ(state()[2], "Application patterns open chevron.right");
}

TEST(SurfacePaletteModel, InsertGoesWhereTheSelectionSays)
{
    const json fixture = OutlineHost::fixture();
    // A root of type Text that still has a child, used to show where an insert lands when the
    // selected root is not a container.
    const json textRoot = {{"surface", "main"},
                           {"root", {{"type", "Text"}, {"id", "page"}, {"text", "Hi"},
                                     {"children", json::array({{{"type", "Text"}, {"id", "x"}}})}}}};
    struct Case {
        const char* name;
        json surface;
        QSet<QString> selected;
        QString parent;  // "" for the root
        // The ids, in order, of the parent's children after the insert; the new Card always gets
        // the id "card".
        QStringList children;
    };
    // A selected container receives the node as its last child, and any other single selected node
    // receives it as the next sibling. No selection, several selected nodes or an id missing from
    // the tree all append to the root, and so does selecting the root, whether it is a container
    // or not.
    const Case cases[] = {
        {"a container: its last child", fixture, {"hero"}, "hero", {"heading", "cta", "?", "card"}},
        {"another node: right after it", fixture, {"heading"}, "hero", {"heading", "card", "cta", "?"}},
        {"nothing: the end of the root", fixture, {}, "", {"hero", "grid", "tabs", "note", "card"}},
        {"two nodes: the end of the root", fixture, {"heading", "g1"}, "", {"hero", "grid", "tabs", "note", "card"}},
        {"a stale id: the end of the root", fixture, {"gone"}, "", {"hero", "grid", "tabs", "note", "card"}},
        {"the root, a container", fixture, {"page"}, "", {"hero", "grid", "tabs", "note", "card"}},
        {"the root, not a container", textRoot, {"page"}, "", {"x", "card"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case, because insert rewrites both the surface and the selection it is
        // given.
        PaletteHost host;
        host.surface = c.surface;
        host.selected = c.selected;
        SurfacePaletteModel model(host.inputs(), OutlineHost::catalog());
        model.insert("Card");
        EXPECT_EQ(OutlineHost::childIds(host.surface, c.parent), c.children);
        // After an insert the selection holds only the new node's id, never the earlier selection.
        EXPECT_EQ(host.selected, QSet<QString>{"card"});
        // The document, then the selection, then the commit and the dismissal.
        EXPECT_EQ(host.calls, (QStringList{"surface", "selection", "commit", "dismiss"}));
        // The inserted node is found by id and must equal a freshly built Card with only its id
        // added, so insert changes nothing else about it.
        const auto path = SurfaceTree::path("card", host.surface);
        ASSERT_TRUE(path.has_value());
        json expected = *SurfaceComponentSpec::newNode("Card", OutlineHost::catalog());
        expected["id"] = "card";
        EXPECT_EQ(*SurfaceTree::node(*path, host.surface), expected);
    }

    // A taken id gets the next free number.
    PaletteHost host;
    host.surface = fixture;
    SurfacePaletteModel model(host.inputs(), OutlineHost::catalog());
    // Each insert selects its node; clearing the selection puts the next at the end again.
    for (const char* type : {"Card", "Card", "Text"}) {
        host.selected.clear();
        model.insert(type);
    }
    EXPECT_EQ(OutlineHost::childIds(host.surface, ""),
              (QStringList{"hero", "grid", "tabs", "note", "card", "card-2", "text"}));
    EXPECT_EQ(host.selected, QSet<QString>{"text"});
}

TEST(SurfacePaletteModel, BadInputs)
{
    // A type the catalog cannot build: nothing at all happens.
    PaletteHost host;
    host.surface = OutlineHost::fixture();
    host.selected = {"hero"};
    SurfacePaletteModel model(host.inputs(), OutlineHost::catalog());
    // Nav is not in the shipped catalog, so there is nothing to build and no callback runs.
    model.insert("Nav");
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(host.surface, OutlineHost::fixture());
    EXPECT_EQ(host.selected, QSet<QString>{"hero"});

    // A surface without a root object is written back unchanged, yet the
    // new id is selected and both callbacks run.
    for (const json& surface : {json{{"surface", "main"}}, json{{"surface", "main"}, {"root", json::array()}},
                                json::object()}) {
        // The dumped JSON names the failing surface in the trace.
        SCOPED_TRACE(surface.dump());
        PaletteHost rootless;
        rootless.surface = surface;
        SurfacePaletteModel insertInto(rootless.inputs(), OutlineHost::catalog());
        insertInto.insert("Card");
        // The surface comes back equal to the input, with no root created and no node added.
        EXPECT_EQ(rootless.surface, surface);
        EXPECT_EQ(rootless.selected, QSet<QString>{"card"});
        EXPECT_EQ(rootless.calls, (QStringList{"surface", "selection", "commit", "dismiss"}));
    }

    // An empty catalog lists nothing, whatever is typed.
    const SurfaceCatalog empty;
    // Reuses the first host, whose call list is still empty after the refused Nav insert.
    SurfacePaletteModel none(host.inputs(), empty);
    EXPECT_FALSE(none.catalogAvailable());
    EXPECT_TRUE(none.filteredSections().isEmpty());
    none.setFilter("card");
    EXPECT_TRUE(none.filteredSections().isEmpty());
    // With an empty catalog, insert refuses Card too, so the call list stays empty.
    none.insert("Card");
    EXPECT_TRUE(host.calls.isEmpty());

    // Drag text is the type name behind a "component:" prefix, and dragText needs no model
    // instance.
    EXPECT_EQ(SurfacePaletteModel::dragText("Card"), "component:Card");
    // An unknown type yields an empty intent rather than failing, while a known type yields the
    // catalog's intent text.
    EXPECT_EQ(model.intent("Nav"), "");
    EXPECT_EQ(model.intent("Card"), OutlineHost::catalog().component("Card")->intent);
}
