// The shipped component catalog is the contract between every writer of
// surfaces and the validator: these tests hold its shape and content.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

json loadCatalog()
{
    const QByteArray bytes = TestSupport::readFile(TestSupport::resourcesDir() + QStringLiteral("/corvanelle.catalog.json"));
    // A malformed file does not throw: parsing without exceptions yields a discarded value, whose
    // is_object() is false, so the first test reports it as no object instead of crashing.
    return json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// Name → component object over both arrays, "components" winning like every reader.
std::map<std::string, json> componentsByName(const json& catalog)
{
    std::map<std::string, json> out;
    // at() throws when either array is absent and get<std::string>() throws on a non-text name, so
    // tests calling this depend on the shape that ParsesWithBothArraysOfNamedObjects checks.
    for (const char* key : {"layoutPrimitives", "components"})
        for (const json& entry : catalog.at(key))
            out[entry.at("name").get<std::string>()] = entry;
    return out;
}

// The exact set of types the catalog must hold: HoldsEveryPaletteTypeAndNoSalvageTargets compares
// sizes too, so a new catalog type must also be added here.
const std::vector<std::string> kPalette = {
    "Stack", "Cluster", "Grid", "Text",
    "Button", "Icon", "Field", "Choice", "Switch", "SegmentedControl", "Card", "Badge", "Tabs", "Accordion",
    "Dialog", "Drawer", "PopoverMenu", "Tooltip", "Toast", "Progress",
    "Table", "Pagination", "Alert", "FormErrors", "Breadcrumbs", "Empty", "Avatar", "List", "Chip", "PageHeader",
    "AppShell", "AppHeader", "Footer", "Stepper", "CommandPalette", "Chart", "Payment", "Carousel", "RichText",
    "Board", "Conversation", "Composer", "Map", "DataGrid", "MediaPlayer", "SignaturePad", "Tree", "ContextMenu",
    "SplitPane", "FilterBar", "NotificationCenter"};

// The kind words a schema "type" may use; they are the same words kindOf returns, so "integer" or
// "null" match no value.
const std::set<std::string> kKinds = {"string", "number", "boolean", "array", "object"};

// nlohmann's is_number covers both integers and floats, so 42 and 3.5 both give "number"; null
// gives "unknown", which no schema kind accepts.
std::string kindOf(const json& v)
{
    if (v.is_boolean()) return "boolean";
    if (v.is_number()) return "number";
    if (v.is_string()) return "string";
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    return "unknown";
}

}  // namespace

TEST(CatalogResource, ParsesWithBothArraysOfNamedObjects)
{
    const json catalog = loadCatalog();
    ASSERT_TRUE(catalog.is_object()) << "catalog is not a JSON object";
    // value() falls back to null when "version" is absent, so a missing version fails is_string
    // just like a non-text one.
    ASSERT_TRUE(catalog.value("version", json()).is_string());
    for (const char* key : {"layoutPrimitives", "components"}) {
        // ASSERT stops the test here, so the loop below never walks a missing or non-array member.
        ASSERT_TRUE(catalog.contains(key) && catalog[key].is_array()) << key;
        std::set<std::string> seen;
        for (const json& entry : catalog[key]) {
            ASSERT_TRUE(entry.is_object()) << key;
            ASSERT_TRUE(entry.value("name", json()).is_string()) << key;
            // seen is reset for each array, so a name present in both arrays passes this check;
            // componentsByName then keeps the "components" entry.
            EXPECT_TRUE(seen.insert(entry["name"].get<std::string>()).second) << "duplicate " << entry["name"];
            EXPECT_TRUE(entry.value("properties", json()).is_object()) << entry["name"];
            const json intent = entry.value("intent", json());
            // intent must be text and non-empty; an absent key becomes null and fails.
            EXPECT_TRUE(intent.is_string() && !intent.get<std::string>().empty()) << entry["name"] << " has no intent";
        }
    }
}

TEST(CatalogResource, HoldsEveryPaletteTypeAndNoSalvageTargets)
{
    // Lookups run over the merged map, so a palette type may live in either array.
    const auto byName = componentsByName(loadCatalog());
    for (const std::string& name : kPalette)
        EXPECT_TRUE(byName.count(name)) << name << " is missing";
    // Salvage rewrites unknown "Form" and "Color" nodes; a catalog entry would stop that.
    EXPECT_FALSE(byName.count("Form"));
    EXPECT_FALSE(byName.count("Color"));
    // Every palette name was found above and map keys are unique, so equal sizes mean no catalog
    // type lies outside the palette.
    EXPECT_EQ(byName.size(), kPalette.size()) << "types outside the palette";
}

TEST(CatalogResource, EverySchemaIsUsableByTheValidator)
{
    for (const auto& [name, entry] : componentsByName(loadCatalog())) {
        for (const auto& [prop, schema] : entry["properties"].items()) {
            const std::string where = name + "." + prop;
            ASSERT_TRUE(schema.is_object()) << where;
            // type, id and children are the node's own keys, so a schema for them would clash with
            // the node structure.
            EXPECT_FALSE(prop == "type" || prop == "id" || prop == "children") << where << " is structural";
            // An absent "type" becomes null and fails the string check below, so every property
            // must declare a kind.
            const json& type = schema.value("type", json());
            // An array type is a union: each member must be a known kind, and an empty array is
            // rejected outright.
            if (type.is_array()) {
                ASSERT_FALSE(type.empty()) << where;
                for (const json& t : type)
                    EXPECT_TRUE(t.is_string() && kKinds.count(t.get<std::string>())) << where << " type " << t;
            } else {
                // "integer" never matches a JSON kind: every value would be rejected.
                EXPECT_TRUE(type.is_string() && kKinds.count(type.get<std::string>())) << where << " type " << type;
            }
            if (schema.contains("enum")) {
                const json& values = schema["enum"];
                ASSERT_TRUE(values.is_array() && !values.empty()) << where << " empty enum";
                for (const json& v : values)
                    EXPECT_TRUE(v.is_string()) << where << " mixed enum";
                // Comparing against the single string "string" means a union such as
                // ["string","number"] carrying an enum fails too.
                EXPECT_EQ(type, "string") << where << " enum on a non-text property";
            }
            for (const char* bound : {"minimum", "maximum"}) {
                if (schema.contains(bound)) {
                    // Bounds are allowed only when the type is exactly "number" and the bound
                    // itself is numeric.
                    EXPECT_TRUE(type == "number" && schema[bound].is_number()) << where << " " << bound;
                }
            }
            // When present, "required" must be a JSON boolean; "true" as text fails.
            if (schema.contains("required")) {
                EXPECT_TRUE(schema["required"].is_boolean()) << where;
            }
            const json description = schema.value("description", json());
            EXPECT_TRUE(description.is_string() && !description.get<std::string>().empty()) << where;
        }
    }
}

// Values the application's own writers put into nodes; each must pass the
// catalog's kind and enumeration rules, or the writer's surfaces get refused.
TEST(CatalogResource, AcceptsWhatTheWritersEmit)
{
    struct Row {
        const char* type;
        const char* property;
        json value;
    };
    // Each row names a value a writer emits; Card.value appears as "@count(orders)" and as 42, so
    // its schema type must list both string and number.
    const std::vector<Row> rows = {
        {"Stack", "gap", "medium"},
        {"Grid", "minimum", "compact"},
        {"PageHeader", "title", "Orders dashboard"},
        {"PageHeader", "description", "Live view of the orders table."},
        {"Card", "title", "Total Orders"},
        {"Card", "value", "@count(orders)"},
        {"Card", "value", 42},
        {"Chart", "label", "Amount over time"},
        {"Chart", "x", "Created"},
        {"Chart", "labels", json::array({"Mon", "Tue"})},
        {"Chart", "values", json::array({"3", "8"})},
        {"Chart", "series", json::array({{{"label", "North"}, {"points", json::array({{{"x", "Mon"}, {"y", 3}}})}}})},
        {"Field", "control", "input"},
        {"Field", "control", "search"},
        {"Field", "control", "color"},
        {"Field", "inputType", "number"},
        {"Field", "inputType", "text"},
        {"Field", "label", "Search"},
        {"Field", "placeholder", "Search Orders\u2026"},
        {"Field", "buttonLabel", "Go"},
        {"Field", "value", "x"},
        {"Field", "hint", "Optional"},
        {"Field", "name", "q"},
        {"Switch", "name", "paid"},
        {"Switch", "label", "Paid"},
        {"Button", "variant", "primary"},
        {"Button", "variant", "secondary"},
        {"DataGrid", "label", "All Orders"},
        {"DataGrid", "columns", json::array({{{"key", "total"}, {"label", "Total"}}})},
        {"DataGrid", "rows", json::array({{{"id", "1"}, {"cells", {{"total", "3"}}}}})},
        {"Table", "columns", json::array({{{"key", "name"}, {"label", "Name"}}})},
        {"Table", "rows", json::array()},
        {"Drawer", "title", "Orders"},
        {"AppHeader", "brand", ""},
        {"AppHeader", "items", json::array({{{"label", "Home"}, {"href", "/"}}})},
        {"AppHeader", "logo", {{"src", "./logo.png"}, {"alt", "Shop"}, {"size", 28}}},
        {"Footer", "text", "\u00a9 2026"},
        {"Footer", "links", json::array()},
        {"Text", "text", "Replace it any time"},
    };
    const auto byName = componentsByName(loadCatalog());
    for (const Row& row : rows) {
        const std::string where = std::string(row.type) + "." + row.property;
        // An unknown type or property stops the whole test at the first missing row, not just that
        // row.
        ASSERT_TRUE(byName.count(row.type)) << where;
        const json& props = byName.at(row.type)["properties"];
        ASSERT_TRUE(props.contains(row.property)) << where << " not in the catalog";
        const json& schema = props[row.property];
        // A single type is wrapped in a one-element array, so union and single forms go through
        // the same find; e.g. a "string" type becomes ["string"] and "Go" matches.
        json types = schema["type"].is_array() ? schema["type"] : json::array({schema["type"]});
        EXPECT_NE(std::find(types.begin(), types.end(), kindOf(row.value)), types.end()) << where << " kind";
        // Enumerations are checked only for text values; Field.control "input", "search" and
        // "color" must each appear in its enum when one exists.
        if (schema.contains("enum") && row.value.is_string()) {
            const json& values = schema["enum"];
            EXPECT_NE(std::find(values.begin(), values.end(), row.value), values.end()) << where << " = " << row.value;
        }
    }
    // The builder passes any chart mark through, so the catalog must not restrict it.
    EXPECT_FALSE(byName.at("Chart")["properties"]["mark"].contains("enum"));
}

// "required" rejects "" and absence: only properties every writer always fills may carry it.
TEST(CatalogResource, RequiresOnlyWhatEveryWriterSupplies)
{
    // Collects "Type.property" for every schema with required true; value("required", false)
    // counts an absent key as not required.
    std::set<std::string> required;
    for (const auto& [name, entry] : componentsByName(loadCatalog()))
        for (const auto& [prop, schema] : entry["properties"].items())
            if (schema.value("required", false))
                required.insert(name + "." + prop);
    // Field's control comes with every new node, builder field and salvaged Form or Color.
    EXPECT_EQ(required, (std::set<std::string>{"Field.control"}));
}
