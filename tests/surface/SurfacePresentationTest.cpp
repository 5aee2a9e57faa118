/*
 * Tests the editor's presentation helpers: inspector sections per component type, palette
 * sections, label properties, symbol names, default properties, new nodes, and breadcrumbs through
 * a surface tree. catalogOf parses a small JSON catalog, and sectionsOf and paletteOf flatten the
 * results into title and name lists so a table of rows can compare them with EXPECT_EQ. Each row
 * parses its own catalog and runs its own check under a SCOPED_TRACE. The remaining tests check
 * fixed names, counts, the symbol table and the defaults table against the shared catalog and
 * against a JSON copy kept under tests/surface/data.
 */
#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceInspectorSection.h"
#include "surface/SurfacePaletteSection.h"
#include "surface/SurfaceTree.h"

#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;
using Title = SurfaceInspectorSection::Title;

namespace {

// If the text does not parse into a catalog, the fallback catalog is used instead. Unparsable text
// therefore tests the fallback, not an empty catalog.
SurfaceCatalog catalogOf(const char* text)
{
    return SurfaceComponentSpec::parseCatalog(QByteArray(text)).value_or(SurfaceComponentSpec::fallbackCatalog());
}

// Titles and property ids of a type's inspector sections.
std::vector<std::pair<QString, QStringList>> sectionsOf(const QString& type, const SurfaceCatalog& catalog)
{
    std::vector<std::pair<QString, QStringList>> out;
    for (const auto& section : SurfaceInspectorSection::sections(type, catalog)) {
        QStringList ids;
        for (const auto& p : section.properties)
            ids << p.id;
        // rawValue turns the Title enum into its display string, such as "Content" or "Data".
        out.emplace_back(SurfaceInspectorSection::rawValue(section.title), ids);
    }
    return out;
}

std::vector<std::pair<QString, QStringList>> paletteOf(const SurfaceCatalog& catalog)
{
    std::vector<std::pair<QString, QStringList>> out;
    for (const auto& section : SurfacePaletteSection::sections(catalog))
        out.emplace_back(section.title, section.names);
    return out;
}

using Sections = std::vector<std::pair<QString, QStringList>>;
using Crumbs = std::vector<std::pair<QString, QString>>;

// Tree for the breadcrumb rows: root Stack "welcome", then PageHeader "welcome-head" titled
// Welcome, then Texts "a" and "b", with "leaf" under "b".
const char* const welcomeDocument = R"({"surface": "welcome", "root": {"type": "Stack", "id": "welcome", "children": [
    {"type": "PageHeader", "id": "welcome-head", "title": "Welcome", "children": [
        {"type": "Text", "id": "a"}, {"type": "Text", "id": "b", "children": [{"type": "Text", "id": "leaf"}]}]}]}})";

}  // namespace

TEST(SurfacePresentation, CatalogPresentation)
{
    // Stack is the only layout primitive. Card mixes an enum, a plain string and an array. Grid's
    // four required properties cover string, enum, number and array, plus one optional string.
    const char* sample = R"({"layoutPrimitives": [{"name": "Stack", "properties": {"gap": {"type": "string"}}}],
        "components": [
        {"name": "Card", "properties": {"gap": {"type": "string", "enum": ["a"]}, "title": {"type": "string"},
                                        "items": {"type": "array"}}},
        {"name": "Listing", "properties": {"items": {"type": "array"}}},
        {"name": "Labelled", "properties": {"value": {"type": "string"}, "title": {"type": "string"}}},
        {"name": "Note", "properties": {"message": {"type": "string"}, "summary": {"type": "string"}}},
        {"name": "Widget"}, {"name": "Gadget"},
        {"name": "PageHeader", "properties": {"title": {"type": "string"}}},
        {"name": "Page", "properties": {"caption": {"type": "string"}}},
        {"name": "Grid", "properties": {"title": {"type": "string", "required": true},
            "density": {"type": "string", "enum": ["compact", "cozy"], "required": true},
            "columns": {"type": "number", "required": true}, "rows": {"type": "array", "required": true},
            "note": {"type": "string"}}},
        {"name": "Text", "properties": {"text": {"type": "string", "required": true}}}]})";
    using Check = std::function<void(const SurfaceCatalog&)>;
    struct Row {
        const char* name;
        const char* catalog;
        Check check;
    } rows[] = {
        {"sections by kind and content names", sample,
         [](const SurfaceCatalog& c) {
             // For Card, the string "title" goes to Content, the enum "gap" to Options and the
             // array "items" to Data, in that section order.
             EXPECT_EQ(sectionsOf(QStringLiteral("Card"), c),
                       (Sections{{"Content", {"title"}}, {"Options", {"gap"}}, {"Data", {"items"}}}));
         }},
        {"only a Data section", sample,
         [](const SurfaceCatalog& c) { EXPECT_EQ(sectionsOf(QStringLiteral("Listing"), c), (Sections{{"Data", {"items"}}})); }},
        {"no sections for an unknown type", sample,
         [](const SurfaceCatalog& c) { EXPECT_TRUE(sectionsOf(QStringLiteral("Nope"), c).empty()); }},
        {"palette: fixed lists, then Other", sample,
         [](const SurfaceCatalog& c) {
             // Stack, Grid and Text land in Layout and Card in Foundation, although the catalog
             // puts Grid and Text among the components. PageHeader goes to Application patterns,
             // and every other name goes to Other.
             EXPECT_EQ(paletteOf(c), (Sections{{"Layout", {"Stack", "Grid", "Text"}},
                                                {"Foundation", {"Card"}},
                                                {"Application patterns", {"PageHeader"}},
                                                {"Other", {"Gadget", "Labelled", "Listing", "Note", "Page", "Widget"}}}));
         }},
        {"Other sorts by code point", R"({"components": [{"name": "alpha"}, {"name": "Zeta"}, {"name": "Émile"}, {"name": "Card"}]})",
         [](const SurfaceCatalog& c) {
             // Code-point order puts "Zeta" (Z is 0x5A) before "alpha" (a is 0x61), and both
             // before "Émile" (É is 0xC9).
             EXPECT_EQ(paletteOf(c), (Sections{{"Foundation", {"Card"}}, {"Other", {"Zeta", "alpha", "Émile"}}}));
         }},
        {"empty catalog: no palette", "{}", [](const SurfaceCatalog& c) { EXPECT_TRUE(paletteOf(c).empty()); }},
        {"label property", sample,
         [](const SurfaceCatalog& c) {
             // Labelled has "value" and "title" and gets "title". Note has "message" and "summary"
             // and gets "summary". Listing, which has neither, and the unknown Nope both get
             // "label".
             EXPECT_EQ(SurfaceComponentSpec::labelProperty(QStringLiteral("Labelled"), c), QStringLiteral("title"));
             EXPECT_EQ(SurfaceComponentSpec::labelProperty(QStringLiteral("Note"), c), QStringLiteral("summary"));
             EXPECT_EQ(SurfaceComponentSpec::labelProperty(QStringLiteral("Listing"), c), QStringLiteral("label"));
             EXPECT_EQ(SurfaceComponentSpec::labelProperty(QStringLiteral("Nope"), c), QStringLiteral("label"));
         }},
        {"symbols", sample,
         [](const SurfaceCatalog&) {
             EXPECT_EQ(SurfaceComponentSpec::symbolName(QStringLiteral("Form")), QStringLiteral("square.dashed"));
             EXPECT_EQ(SurfaceComponentSpec::symbolName(QString()), QStringLiteral("square.dashed"));
             EXPECT_EQ(SurfaceComponentSpec::symbolName(QStringLiteral("Stack")), QStringLiteral("rectangle.split.2x1"));
             EXPECT_EQ(SurfaceComponentSpec::symbolName(QStringLiteral("NotificationCenter")), QStringLiteral("bell.badge"));
         }},
        {"new Card takes its defaults, not the catalog's required", sample,
         [](const SurfaceCatalog& c) {
             // Card and Text have built-in defaults, so those defaults are used instead of values
             // built from the catalog's property list.
             EXPECT_EQ(SurfaceComponentSpec::newNode(QStringLiteral("Card"), c),
                       json::parse(R"({"type": "Card", "title": "New card"})"));
             EXPECT_EQ(SurfaceComponentSpec::newNode(QStringLiteral("Text"), c),
                       json::parse(R"({"type": "Text", "text": "New text", "as": "p"})"));
         }},
        {"new node of a type the catalog lacks", "{}",
         [](const SurfaceCatalog& c) { EXPECT_EQ(SurfaceComponentSpec::newNode(QStringLiteral("Text"), c), std::nullopt); }},
        {"new node from required properties", sample,
         [](const SurfaceCatalog& c) {
             // Grid has no built-in defaults, so the node is built from required properties: the
             // string "title" becomes "New Grid", the enum "density" takes its first option, and
             // the array "rows" gets one item. The required number "columns" and the optional
             // "note" are left out.
             EXPECT_EQ(SurfaceComponentSpec::newNode(QStringLiteral("Grid"), c),
                       json::parse(R"({"type": "Grid", "title": "New Grid", "density": "compact",
                                       "rows": [{"label": "Item one"}]})"));
         }},
        {"breadcrumb", sample,
         [](const SurfaceCatalog& c) {
             const json d = json::parse(welcomeDocument);
             // The node itself is excluded. "welcome" has no title, so it shows its type, while
             // "welcome-head" shows its title. The root's crumb list and an unknown id's are both
             // empty.
             EXPECT_EQ(SurfaceTree::breadcrumb(QStringLiteral("b"), d, c),
                       (Crumbs{{"welcome", "Stack"}, {"welcome-head", "Welcome"}}));
             EXPECT_EQ(SurfaceTree::breadcrumb(QStringLiteral("leaf"), d, c),
                       (Crumbs{{"welcome", "Stack"}, {"welcome-head", "Welcome"}, {"b", "Text"}}));
             EXPECT_TRUE(SurfaceTree::breadcrumb(QStringLiteral("welcome"), d, c).empty());
             EXPECT_TRUE(SurfaceTree::breadcrumb(QStringLiteral("nope"), d, c).empty());
         }},
        {"breadcrumb skips id-less ancestors; a type-less one is a Page", sample,
         [](const SurfaceCatalog& c) {
             // The type-less root is labelled by Page's "caption". The id-less Card is skipped,
             // and "x", whose title is the number 5, falls back to its type.
             const json d = json::parse(R"({"root": {"id": "r", "caption": "Home", "children": [
                 {"type": "Card", "children": [{"type": "Card", "id": "x", "title": 5, "children": [{"id": "t"}]}]}]}})");
             EXPECT_EQ(SurfaceTree::breadcrumb(QStringLiteral("t"), d, c), (Crumbs{{"r", "Home"}, {"x", "Card"}}));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(catalogOf(row.catalog));
    }
}

TEST(SurfacePresentation, FixedNamesAndDefaults)
{
    EXPECT_EQ(SurfaceInspectorSection::rawValue(Title::options), QStringLiteral("Options"));
    EXPECT_EQ(SurfaceInspectorSection::titleFromRawValue(QStringLiteral("Data")), Title::data);
    EXPECT_EQ(SurfaceInspectorSection::titleFromRawValue(QStringLiteral("data")), std::nullopt);
    // Fixed sizes of the built-in content-name set and the container-type set.
    EXPECT_EQ(SurfaceInspectorSection::contentPropertyNames().size(), 16);
    EXPECT_EQ(SurfaceComponentSpec::containerTypes().size(), 8);
    EXPECT_EQ(SurfacePaletteSection::pageComponentTypes(),
              (QSet<QString>{"Stack", "Cluster", "Grid", "Text", "Card"}));

    // 48 types have built-in defaults; the three without are containers that start empty.
    int withDefaults = 0;
    // Counts the palette types of the shared catalog that have built-in defaults.
    for (const auto& section : SurfacePaletteSection::sections(SurfaceCatalog::shared()))
        for (const QString& type : section.names)
            withDefaults += SurfaceComponentSpec::defaultProperties(type).has_value();
    EXPECT_EQ(withDefaults, 48);
    for (const char* type : {"Cluster", "Grid", "SplitPane"})
        EXPECT_FALSE(SurfaceComponentSpec::defaultProperties(QString::fromLatin1(type))) << type;
    EXPECT_EQ(SurfaceComponentSpec::defaultProperties(QStringLiteral("Composer")).value()["placeholder"],
              "Write a message\u2026");
    EXPECT_EQ(SurfaceComponentSpec::defaultProperties(QStringLiteral("Footer")).value()["text"], "\u00a9 2026");
    // Each call hands out its own object.
    auto first = SurfaceComponentSpec::defaultProperties(QStringLiteral("Stack"));
    (*first)["gap"] = "large";
    // Changing the first returned object must not leak into the next call's result.
    EXPECT_EQ(SurfaceComponentSpec::defaultProperties(QStringLiteral("Stack")).value()["gap"], "medium");
}

// The symbol of every component type and the defaults every new node starts
// with, exactly as the editor's tables give them.
TEST(SurfacePresentation, SymbolAndDefaultTables)
{
    // Expected symbol for each component type.
    const std::pair<const char*, const char*> symbols[] = {
        {"Stack", "rectangle.split.2x1"},
        {"Cluster", "rectangle.split.3x1"},
        {"Grid", "square.grid.2x2"},
        {"Text", "textformat"},
        {"Button", "rectangle.and.hand.point.up.left"},
        {"Icon", "star"},
        {"Field", "textbox"},
        {"Choice", "checkmark.square"},
        {"Switch", "switch.2"},
        {"SegmentedControl", "menubar.rectangle"},
        {"Card", "rectangle.bottomthird.inset.filled"},
        {"Badge", "tag"},
        {"Tabs", "sidebar.left"},
        {"Accordion", "chevron.down.square"},
        {"Dialog", "macwindow"},
        {"Drawer", "rectangle.leadinghalf.inset.filled"},
        {"PopoverMenu", "chevron.down.circle"},
        {"Tooltip", "questionmark.circle"},
        {"Toast", "bell"},
        {"Progress", "circle.dashed"},
        {"Table", "tablecells"},
        {"Pagination", "chevron.left.forwardslash.chevron.right"},
        {"Alert", "exclamationmark.triangle"},
        {"FormErrors", "exclamationmark.octagon"},
        {"Breadcrumbs", "arrow.triangle.branch"},
        {"Empty", "tray"},
        {"Avatar", "person.crop.circle"},
        {"List", "list.bullet"},
        {"Chip", "capsule"},
        {"PageHeader", "text.alignleft"},
        {"AppShell", "macwindow.on.rectangle"},
        {"AppHeader", "rectangle.topthird.inset.filled"},
        {"Footer", "rectangle.dock"},
        {"Stepper", "circle.hexagongrid.circle"},
        {"CommandPalette", "command"},
        {"Chart", "chart.bar"},
        {"Payment", "creditcard"},
        {"Carousel", "photo.on.rectangle.angled"},
        {"RichText", "text.justify"},
        {"Board", "rectangle.grid.3x2"},
        {"Conversation", "bubble.left.and.bubble.right"},
        {"Composer", "square.and.pencil"},
        {"Map", "map"},
        {"DataGrid", "tablecells.badge.ellipsis"},
        {"MediaPlayer", "play.rectangle"},
        {"SignaturePad", "scribble.variable"},
        {"Tree", "flowchart"},
        {"ContextMenu", "cursorarrow.and.square.on.square.dashed"},
        {"SplitPane", "rectangle.righthalf.inset.filled"},
        {"FilterBar", "slider.horizontal.3"},
        {"NotificationCenter", "bell.badge"},
    };
    QSet<QString> named;
    for (const auto& [type, symbol] : symbols) {
        EXPECT_EQ(SurfaceComponentSpec::symbolName(QString::fromLatin1(type)), QString::fromLatin1(symbol)) << type;
        named.insert(QString::fromLatin1(type));
    }
    QSet<QString> paletteTypes;
    for (const auto& section : SurfacePaletteSection::sections(SurfaceCatalog::shared()))
        for (const QString& type : section.names)
            paletteTypes.insert(type);
    // Any palette type not in the table gets the fallback symbol.
    for (const QString& type : paletteTypes) {
        if (!named.contains(type)) {
            EXPECT_EQ(SurfaceComponentSpec::symbolName(type), QStringLiteral("square.dashed")) << type.toStdString();
        }
    }

    const json defaults = json::parse(R"json({
    "Stack": {"gap": "medium"},
    "Text": {"text": "New text", "as": "p"},
    "Icon": {"name": "check"},
    "Button": {"label": "Button", "variant": "secondary"},
    "Field": {"label": "Field", "control": "input", "inputType": "text"},
    "Choice": {"label": "Option", "kind": "checkbox"},
    "Switch": {"label": "Enable"},
    "SegmentedControl": {"label": "View", "options": [{"label": "One", "value": "one"}, {"label": "Two", "value": "two"}]},
    "Card": {"title": "New card"},
    "Badge": {"label": "Status", "tone": "accent"},
    "Tabs": {"label": "Tabs", "selected": "overview", "items": [{"label": "Overview", "value": "overview", "content": "Overview content"}]},
    "Accordion": {"items": [{"label": "Details", "content": "Details content"}]},
    "Dialog": {"title": "Dialog"},
    "Drawer": {"title": "Drawer"},
    "PopoverMenu": {"label": "Menu", "items": [{"label": "Action", "value": "action"}]},
    "Tooltip": {"label": "Hint", "tooltip": "More information"},
    "Toast": {"title": "Saved", "tone": "success"},
    "Progress": {"label": "Progress", "variant": "bar", "indeterminate": true},
    "Alert": {"title": "Attention", "tone": "info"},
    "Breadcrumbs": {"label": "Breadcrumbs", "items": [{"label": "Home", "href": "/"}]},
    "Pagination": {"label": "Pages", "pages": [{"label": "Previous", "href": "#"}, {"label": "1", "current": true}, {"label": "Next", "href": "#"}]},
    "Table": {"columns": [{"key": "name", "label": "Name"}], "rows": [{"id": "1", "cells": {"name": "Value"}}]},
    "Empty": {"title": "Nothing here", "message": "Create something to get started.", "icon": "tray"},
    "Avatar": {"initials": "AB", "size": "md"},
    "List": {"label": "List", "items": [{"title": "Item one", "meta": "Just now"}]},
    "Chip": {"label": "Filter"},
    "PageHeader": {"title": "Page title"},
    "AppShell": {"brand": "App", "navigationLabel": "Main", "items": [{"label": "Home", "href": "/", "selected": true}]},
    "AppHeader": {"brand": "App", "navigationLabel": "Main", "items": [{"label": "Home", "href": "/"}]},
    "Footer": {"text": "© 2026"},
    "CommandPalette": {"label": "Commands", "items": [{"label": "New page", "value": "new-page"}]},
    "FormErrors": {"title": "Fix the issues below", "items": [{"message": "Required field is empty"}]},
    "Stepper": {"steps": [{"label": "Step one"}, {"label": "Step two"}], "step": 1},
    "Payment": {"label": "Checkout", "amount": 10, "currency": "USD", "description": "Order total"},
    "Chart": {"label": "Chart", "mark": "bar", "x": "Day", "labels": ["Mon", "Tue", "Wed"], "values": [3, 8, 5]},
    "Carousel": {"label": "Carousel", "items": [{"caption": "Slide one"}, {"caption": "Slide two"}]},
    "RichText": {"label": "Rich text"},
    "Board": {"label": "Board", "columns": [{"id": "todo", "label": "To do", "items": [{"id": "task-1", "title": "Task one"}]}]},
    "Conversation": {"label": "Conversation", "messages": [{"author": "Ada", "text": "Hello!", "time": "09:00", "own": false}]},
    "Composer": {"label": "Message", "placeholder": "Write a message…"},
    "Map": {"label": "Map", "latitude": 47.3769, "longitude": 8.5417, "mapType": "standard"},
    "DataGrid": {"label": "Data grid", "columns": [{"key": "name", "label": "Name"}], "rows": [{"id": "1", "cells": {"name": "Value"}}], "state": "default"},
    "MediaPlayer": {"label": "Media player", "mediaType": "audio", "title": "Audio track"},
    "SignaturePad": {"label": "Signature"},
    "Tree": {"label": "Tree", "items": [{"label": "Item one", "items": [{"label": "Child one"}]}]},
    "ContextMenu": {"label": "Options", "targetLabel": "Options", "items": [{"label": "Action", "value": "action"}]},
    "FilterBar": {"label": "Filters", "placeholder": "Search…"},
    "NotificationCenter": {"label": "Notifications", "items": [{"title": "Welcome", "message": "You're all set.", "time": "Just now"}]}
})json");
    // Every type in the table has exactly these defaults.
    for (const auto& [type, properties] : defaults.items())
        EXPECT_EQ(SurfaceComponentSpec::defaultProperties(QString::fromStdString(type)), properties) << type;
    // Types that appear in the palette or the symbol table but not here must have no defaults.
    for (const QString& type : paletteTypes + named) {
        if (!defaults.contains(type.toStdString())) {
            EXPECT_FALSE(SurfaceComponentSpec::defaultProperties(type)) << type.toStdString();
        }
    }

    // The renderer's tests build their gallery from a copy of the defaults.
    const json copy = json::parse(TestSupport::readFile(TestSupport::sourceDir()
                                                        + QStringLiteral("/tests/surface/data/default-node-properties.json"))
                                      .toStdString());
    // The copy must stay identical to the table above, so the renderer's gallery tests cannot
    // drift from the editor's defaults.
    EXPECT_EQ(copy, defaults);
}
