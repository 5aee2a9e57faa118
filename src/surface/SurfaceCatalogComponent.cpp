/*
 * Builds component specs from the catalog JSON and answers the questions asked per type.
 * `parseCatalog` turns the resource bytes into a SurfaceCatalog and passes each entry through the
 * spec constructor, which reads the properties, sorts them for presentation and takes
 * `acceptsChildren` from a fixed set. A new node gets its starting content from the built-in
 * defaults text, and only types without defaults use the catalog's required properties. `newNode`
 * therefore needs the catalog to confirm that the type exists and, for types without defaults, to
 * read those properties.
 */
#include "surface/SurfaceCatalogComponent.h"

#include "common/Text.h"
#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceInspectorSection.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

// What a new node of a type starts with. Kept as text and parsed per call:
// every caller gets its own fresh object.
const char* const builtInDefaults = R"json({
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
})json";

// `labelProperty` checks these in this order, so the first name a component declares wins: a type
// with both "title" and "label" is labelled by "label".
const char* const labelLikeNames[] = {"label",   "title",   "text",    "value",   "initials",    "brand",
                                      "caption", "targetLabel", "tooltip", "summary", "description", "message"};

// Presentation rank: 0 for content properties, 1 for the rest, 2 for collections. A collection
// ranks 2 even when its id is also a content name, because that test comes first.
int rankOf(const SurfacePropertySpec& property)
{
    if (property.kind.isCollection())
        return 2;
    // The set of content names comes from SurfaceInspectorSection, so changing it there also
    // reorders properties here.
    return SurfaceInspectorSection::contentPropertyNames().contains(property.id) ? 0 : 1;
}

}  // namespace

// Anything other than an object gives a spec with no properties and no intent, but
// `acceptsChildren` is still set from the name.
SurfaceComponentSpec::SurfaceComponentSpec(const QString& name, const json& object) : id(name)
{
    if (object.is_object()) {
        const auto props = object.find("properties");
        if (props != object.end() && props->is_object()) {
            // Property schemas that are not objects are skipped. With the default nlohmann object
            // type, keys arrive here in byte order before the sort below.
            for (const auto& [key, schema] : props->items())
                if (schema.is_object())
                    properties.append(SurfacePropertySpec(QString::fromStdString(key), schema));
        }
        const auto text = object.find("intent");
        // An intent that is not a string is ignored and `intent` stays empty.
        if (text != object.end() && text->is_string())
            intent = QString::fromStdString(text->get<std::string>());
    }
    // Orders by rank, then by Text::localizedStandardCompare of the ids, and stable_sort keeps the
    // incoming order of ids that compare equal. Example: a content property, a plain one and a
    // collection come out in that order whatever their names.
    std::stable_sort(properties.begin(), properties.end(),
                     [](const SurfacePropertySpec& a, const SurfacePropertySpec& b) {
                         const int ra = rankOf(a);
                         const int rb = rankOf(b);
                         if (ra != rb)
                             return ra < rb;
                         return Text::localizedStandardCompare(a.id, b.id) < 0;
                     });
    acceptsChildren = containerTypes().contains(name);
}

const QSet<QString>& SurfaceComponentSpec::containerTypes()
{
    // These types get `acceptsChildren` true in the constructor. "Cluster", "Grid" and "SplitPane"
    // have no entry in the built-in defaults, so new nodes of those types are built from the
    // catalog's required properties.
    static const QSet<QString> types = {QStringLiteral("Stack"),    QStringLiteral("Cluster"), QStringLiteral("Grid"),
                                        QStringLiteral("Card"),     QStringLiteral("Dialog"),  QStringLiteral("Drawer"),
                                        QStringLiteral("AppShell"), QStringLiteral("SplitPane")};
    return types;
}

const SurfaceCatalog& SurfaceComponentSpec::fallbackCatalog()
{
    // A function-local static, so every fallback refers to the same empty catalog; `load` returns
    // copies of it.
    static const SurfaceCatalog empty;
    return empty;
}

std::optional<SurfaceCatalog> SurfaceComponentSpec::parseCatalog(const QByteArray& bytes)
{
    // With exceptions turned off, malformed bytes parse to a discarded value, which is not an
    // object, so bad JSON and a root that is not an object both give nothing.
    const json root = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    SurfaceCatalog catalog;
    // Both arrays feed one map, and QHash::insert replaces. A name that appears twice keeps its
    // later entry, so a "components" entry overrides a "layoutPrimitives" entry with the same
    // name.
    for (const char* key : {"layoutPrimitives", "components"}) {
        const auto list = root.find(key);
        if (list == root.end() || !list->is_array())
            continue;
        // One stray element makes the whole array unusable.
        if (!std::all_of(list->begin(), list->end(), [](const json& entry) { return entry.is_object(); }))
            continue;
        for (const json& entry : *list) {
            // Entries without a string name are skipped without notice, and their siblings are
            // still used.
            const auto name = entry.find("name");
            if (name == entry.end() || !name->is_string())
                continue;
            const QString type = QString::fromStdString(name->get<std::string>());
            // The constructor reads only "properties" and "intent" from the entry, so the "name"
            // key has no further effect.
            catalog.components.insert(type, SurfaceComponentSpec(type, entry));
        }
    }
    // With no component the version is never read, so a catalog that holds only a version counts
    // as unusable.
    if (catalog.components.isEmpty())
        return std::nullopt;
    const auto version = root.find("version");
    if (version != root.end() && version->is_string())
        catalog.version = QString::fromStdString(version->get<std::string>());
    return catalog;
}

// Returns the first name from the label-like list that the component declares. An unknown type, or
// one that declares none of those names, falls back to "label".
QString SurfaceComponentSpec::labelProperty(const QString& type, const SurfaceCatalog& catalog)
{
    if (const SurfaceComponentSpec* component = catalog.component(type)) {
        for (const char* name : labelLikeNames) {
            const QString candidate = QString::fromLatin1(name);
            if (std::any_of(component->properties.begin(), component->properties.end(),
                            [&](const SurfacePropertySpec& p) { return p.id == candidate; }))
                return candidate;
        }
    }
    return QStringLiteral("label");
}

// Exact, case-sensitive lookup in a table built once on the first call; any other type gets the
// fallback symbol.
QString SurfaceComponentSpec::symbolName(const QString& type)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("Stack"), QStringLiteral("rectangle.split.2x1")},
        {QStringLiteral("Cluster"), QStringLiteral("rectangle.split.3x1")},
        {QStringLiteral("Grid"), QStringLiteral("square.grid.2x2")},
        {QStringLiteral("Text"), QStringLiteral("textformat")},
        {QStringLiteral("Button"), QStringLiteral("rectangle.and.hand.point.up.left")},
        {QStringLiteral("Icon"), QStringLiteral("star")},
        {QStringLiteral("Field"), QStringLiteral("textbox")},
        {QStringLiteral("Choice"), QStringLiteral("checkmark.square")},
        {QStringLiteral("Switch"), QStringLiteral("switch.2")},
        {QStringLiteral("SegmentedControl"), QStringLiteral("menubar.rectangle")},
        {QStringLiteral("Card"), QStringLiteral("rectangle.bottomthird.inset.filled")},
        {QStringLiteral("Badge"), QStringLiteral("tag")},
        {QStringLiteral("Tabs"), QStringLiteral("sidebar.left")},
        {QStringLiteral("Accordion"), QStringLiteral("chevron.down.square")},
        {QStringLiteral("Dialog"), QStringLiteral("macwindow")},
        {QStringLiteral("Drawer"), QStringLiteral("rectangle.leadinghalf.inset.filled")},
        {QStringLiteral("PopoverMenu"), QStringLiteral("chevron.down.circle")},
        {QStringLiteral("Tooltip"), QStringLiteral("questionmark.circle")},
        {QStringLiteral("Toast"), QStringLiteral("bell")},
        {QStringLiteral("Progress"), QStringLiteral("circle.dashed")},
        {QStringLiteral("Table"), QStringLiteral("tablecells")},
        {QStringLiteral("Pagination"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("Alert"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("FormErrors"), QStringLiteral("exclamationmark.octagon")},
        {QStringLiteral("Breadcrumbs"), QStringLiteral("arrow.triangle.branch")},
        {QStringLiteral("Empty"), QStringLiteral("tray")},
        {QStringLiteral("Avatar"), QStringLiteral("person.crop.circle")},
        {QStringLiteral("List"), QStringLiteral("list.bullet")},
        {QStringLiteral("Chip"), QStringLiteral("capsule")},
        {QStringLiteral("PageHeader"), QStringLiteral("text.alignleft")},
        {QStringLiteral("AppShell"), QStringLiteral("macwindow.on.rectangle")},
        {QStringLiteral("AppHeader"), QStringLiteral("rectangle.topthird.inset.filled")},
        {QStringLiteral("Footer"), QStringLiteral("rectangle.dock")},
        {QStringLiteral("Stepper"), QStringLiteral("circle.hexagongrid.circle")},
        {QStringLiteral("CommandPalette"), QStringLiteral("command")},
        {QStringLiteral("Chart"), QStringLiteral("chart.bar")},
        {QStringLiteral("Payment"), QStringLiteral("creditcard")},
        {QStringLiteral("Carousel"), QStringLiteral("photo.on.rectangle.angled")},
        {QStringLiteral("RichText"), QStringLiteral("text.justify")},
        {QStringLiteral("Board"), QStringLiteral("rectangle.grid.3x2")},
        {QStringLiteral("Conversation"), QStringLiteral("bubble.left.and.bubble.right")},
        {QStringLiteral("Composer"), QStringLiteral("square.and.pencil")},
        {QStringLiteral("Map"), QStringLiteral("map")},
        {QStringLiteral("DataGrid"), QStringLiteral("tablecells.badge.ellipsis")},
        {QStringLiteral("MediaPlayer"), QStringLiteral("play.rectangle")},
        {QStringLiteral("SignaturePad"), QStringLiteral("scribble.variable")},
        {QStringLiteral("Tree"), QStringLiteral("flowchart")},
        {QStringLiteral("ContextMenu"), QStringLiteral("cursorarrow.and.square.on.square.dashed")},
        {QStringLiteral("SplitPane"), QStringLiteral("rectangle.righthalf.inset.filled")},
        {QStringLiteral("FilterBar"), QStringLiteral("slider.horizontal.3")},
        {QStringLiteral("NotificationCenter"), QStringLiteral("bell.badge")},
    };
    return symbols.value(type, QStringLiteral("square.dashed"));
}

// Parses the whole defaults text on every call and returns a copy of the type's entry, so callers
// may change the result freely.
std::optional<json> SurfaceComponentSpec::defaultProperties(const QString& type)
{
    const json all = json::parse(builtInDefaults);
    // toStdString converts to UTF-8, which matches the keys of the parsed text; the match is by
    // exact type name.
    const auto entry = all.find(type.toStdString());
    if (entry == all.end())
        return std::nullopt;
    return *entry;
}

// An unknown type gives nothing even when built-in defaults exist for it, because the catalog
// check comes first.
std::optional<json> SurfaceComponentSpec::newNode(const QString& type, const SurfaceCatalog& catalog)
{
    const SurfaceComponentSpec* component = catalog.component(type);
    if (!component)
        return std::nullopt;
    json node = {{"type", type.toStdString()}};
    // Built-in defaults win outright: they are copied key by key and returned without consulting
    // the catalog, so a required property missing from the defaults stays unset.
    if (const auto defaults = defaultProperties(type)) {
        for (const auto& [key, value] : defaults->items())
            node[key] = value;
        return node;
    }
    using Case = SurfacePropertySpec::Kind::Case;
    // Reached only by types without defaults. Each required property gets a placeholder chosen by
    // its kind, and optional properties are left out.
    for (const SurfacePropertySpec& property : component->properties) {
        if (!property.required)
            continue;
        const std::string key = property.id.toStdString();
        switch (property.kind.which) {
        case Case::enumeration:
            // Takes the first listed value.
            node[key] = property.kind.values.front().toStdString();
            break;
        case Case::text:
            // Example: a required text property on "Grid" gets "New Grid".
            node[key] = (QStringLiteral("New ") + type).toStdString();
            break;
        case Case::array:
            // One item, {"label": "Item one"}, whatever the array's item schema is.
            node[key] = json::array({{{"label", "Item one"}}});
            break;
        // These kinds get no placeholder, so a required number, boolean, object or text-or-number
        // property is simply absent from the new node.
        case Case::number:
        case Case::boolean:
        case Case::object:
        case Case::textOrNumber:
            break;
        }
    }
    return node;
}
