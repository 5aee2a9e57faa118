/*
 * Checks how SurfaceComponentSpec::parseCatalog turns JSON bytes into a SurfaceCatalog, and how
 * SurfaceCatalog::shared loads, caches and falls back. The Parsing test runs a table of rows. Each
 * row holds a resource, whether it should parse, and an optional check run on the resulting
 * optional catalog. The helpers build a resource with one property and read that property back.
 * The shared-catalog test points the platform resources directory at temporary folders and resets
 * the cache between cases. It must then clear the override and reset again, or later shared()
 * calls would keep the last broken resource.
 */
#include "surface/SurfaceCatalog.h"

#include "common/Platform.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <thread>

using Kind = SurfacePropertySpec::Kind;
using Case = Kind::Case;

namespace {

// A resource with one component "C" whose property "p" has `schema`.
QByteArray withProperty(const char* schema)
{
    // For example, the schema `{"type": "array"}` gives `{"components": [{"name": "C",
    // "properties": {"p": {"type": "array"}}}]}`. The schema is pasted in as raw text, so it must
    // itself be JSON for the row to test what its name says.
    return QByteArray(R"({"components": [{"name": "C", "properties": {"p": )") + schema + "}}]}";
}

const SurfacePropertySpec& propertyP(const std::optional<SurfaceCatalog>& catalog)
{
    // This default spec is returned when parsing failed, C is missing or C has no properties. A
    // failed row then shows as a field mismatch rather than a crash. It is static because it is
    // returned by reference.
    static const SurfacePropertySpec none;
    if (!catalog || !catalog->component(QStringLiteral("C")) || catalog->component(QStringLiteral("C"))->properties.isEmpty())
        return none;
    // front() is p, because withProperty gives C exactly one property.
    return catalog->component(QStringLiteral("C"))->properties.front();
}

QStringList propertyIds(const SurfaceComponentSpec* component)
{
    // A null component gives an empty list, so a missing component fails the comparison instead of
    // dereferencing null.
    QStringList ids;
    if (component)
        for (const auto& p : component->properties)
            ids << p.id;
    return ids;
}

}  // namespace

TEST(SurfaceCatalog, Parsing)
{
    using Check = std::function<void(const std::optional<SurfaceCatalog>&)>;
    // Each call captures its expected kind by value, so every row keeps its own Check after the
    // lambda returns.
    const auto kindIs = [](Kind expected) {
        return Check([expected](const std::optional<SurfaceCatalog>& c) { EXPECT_EQ(propertyP(c).kind, expected); });
    };
    const auto text = Kind::of(Case::text);
    // The name goes to SCOPED_TRACE. parses is compared with has_value(). check runs only when it
    // is set; rows expected not to parse leave it null.
    struct Row {
        const char* name;
        QByteArray resource;
        bool parses;
        Check check;
    } rows[] = {
        {"[number, string] is text or number", withProperty(R"({"type": ["number", "string"]})"),
         true, kindIs(Kind::of(Case::textOrNumber))},
        {"repetitions do not count", withProperty(R"({"type": ["string", "number", "string"]})"),
         true, kindIs(Kind::of(Case::textOrNumber))},
        {"[string] with an enum is text", withProperty(R"({"type": ["string"], "enum": ["a"]})"), true, kindIs(text)},
        {"[string, number, null] is text", withProperty(R"({"type": ["string", "number", "null"]})"), true, kindIs(text)},
        {"integer with an enum", withProperty(R"({"type": "integer", "enum": ["a", "b"]})"),
         true, kindIs(Kind::enumeration({QStringLiteral("a"), QStringLiteral("b")}))},
        {"integer without enum", withProperty(R"({"type": "integer"})"), true, kindIs(text)},
        {"empty enum", withProperty(R"({"type": "string", "enum": []})"), true, kindIs(text)},
        {"mixed enum", withProperty(R"({"type": "string", "enum": ["a", 1]})"), true, kindIs(text)},
        {"boolean ignores its enum", withProperty(R"({"type": "boolean", "enum": ["a"]})"), true, kindIs(Kind::of(Case::boolean))},
        {"number ignores its enum", withProperty(R"({"type": "number", "enum": ["a"]})"),
         true, kindIs(Kind::number(std::nullopt, std::nullopt))},
        {"number with a minimum only", withProperty(R"({"type": "number", "minimum": 0})"),
         true, kindIs(Kind::number(0.0, std::nullopt))},
        {"a bound given as text is no bound", withProperty(R"({"type": "number", "minimum": "0", "maximum": 9.5})"),
         true, kindIs(Kind::number(std::nullopt, 9.5))},
        {"object", withProperty(R"({"type": "object"})"), true, kindIs(Kind::of(Case::object))},
        {"array", withProperty(R"({"type": "array"})"), true, kindIs(Kind::of(Case::array))},
        {"no type at all", withProperty(R"({"description": "d"})"), true, kindIs(text)},
        {"required as text is false", withProperty(R"({"type": "string", "required": "true"})"),
         true, [](const auto& c) { EXPECT_FALSE(propertyP(c).required); }},
        {"required and description", withProperty(R"({"type": "string", "required": true, "description": "Shown"})"),
         true, [](const auto& c) {
             // A boolean true for required is kept, while the string "true" in the earlier row
             // counts as false.
             EXPECT_TRUE(propertyP(c).required);
             // The schema's description arrives in summary.
             EXPECT_EQ(propertyP(c).summary, QStringLiteral("Shown"));
         }},
        {"property order: content, other, collections",
         R"({"components": [{"name": "C", "properties": {"items": {"type": "array"}, "label": {"type": "string"},
            "gap": {"type": "string", "enum": ["s"]}, "title": {"type": "string"}, "columns": {"type": "object"},
            "Zoom": {"type": "boolean"}, "item10": {"type": "string"}, "item9": {"type": "string"}}}]})",
         true, [](const auto& c) {
             // The expected groups are content strings (label, title), then other fields, then
             // object and array collections. Within the other group the order is gap, item9,
             // item10, Zoom. That is what a case-insensitive comparison that reads digit runs as
             // numbers would give.
             EXPECT_EQ(propertyIds(c->component(QStringLiteral("C"))),
                       (QStringList{"label", "title", "gap", "item9", "item10", "Zoom", "columns", "items"}));
         }},
        {"a non-object schema is skipped", R"({"components": [{"name": "C", "properties": {"a": 1, "b": {}}}]})",
         true, [](const auto& c) { EXPECT_EQ(propertyIds(c->component(QStringLiteral("C"))), QStringList{"b"}); }},
        {"one number spoils its array",
         R"({"layoutPrimitives": [{"name": "Stack"}], "components": [{"name": "Card"}, 3]})",
         true, [](const auto& c) { EXPECT_EQ(c->components.keys(), QList<QString>{QStringLiteral("Stack")}); }},
        {"only entries without a name", R"({"components": [{"intent": "x"}, {"name": 4}]})",
         false, nullptr},
        {"components win over layout primitives, later over earlier",
         R"({"version": "2.1", "layoutPrimitives": [{"name": "Card", "intent": "first"}],
            "components": [{"name": "Card", "intent": "second"}, {"name": "Card", "intent": "third"}]})",
         true, [](const auto& c) {
             // Entries with the same name replace earlier ones, and components are read after
             // layout primitives, so "third" wins over both.
             EXPECT_EQ(c->component(QStringLiteral("Card"))->intent, QStringLiteral("third"));
             // A string version is kept as it is.
             EXPECT_EQ(c->version, QStringLiteral("2.1"));
         }},
        {"Grid without properties", R"({"version": 3, "layoutPrimitives": [{"name": "Grid"}]})",
         true, [](const auto& c) {
             // Grid comes only from layoutPrimitives, with no properties or intent.
             const SurfaceComponentSpec* grid = c->component(QStringLiteral("Grid"));
             EXPECT_TRUE(grid->properties.isEmpty());
             EXPECT_TRUE(grid->intent.isEmpty());
             // Without any properties given, this primitive is still expected to accept children.
             EXPECT_TRUE(grid->acceptsChildren);
             // A numeric version is not converted, so version stays empty.
             EXPECT_EQ(c->version, std::nullopt);
         }},
        {"Form never takes children", R"({"components": [{"name": "Form", "properties": {}}]})",
         true, [](const auto& c) { EXPECT_FALSE(c->component(QStringLiteral("Form"))->acceptsChildren); }},
        {"not JSON", "{nope", false, nullptr},
        {"not an object", "[]", false, nullptr},
    };
    // Rows run in order. The ASSERT stops the whole test at the first row whose parse outcome
    // differs, and the trace names that row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto catalog = SurfaceComponentSpec::parseCatalog(row.resource);
        // has_value() is the only parse signal; failing rows expect nullopt.
        ASSERT_EQ(catalog.has_value(), row.parses);
        if (row.check)
            row.check(catalog);
    }
}

// Uses the real resources directory first, then temporary ones, and restores the real one before
// the threaded part.
TEST(SurfaceCatalog, SharedCatalogFromTheResources)
{
    // The shipped resource loads, with its version.
    SurfaceCatalog::resetShared();
    // resetShared() first, so this call really loads the catalog file instead of reusing one
    // cached by earlier tests.
    const SurfaceCatalog& shipped = SurfaceCatalog::shared();
    EXPECT_FALSE(shipped.isEmpty());
    EXPECT_TRUE(shipped.version.has_value());
    // A second call returns the same object, so the catalog is cached after the first load.
    EXPECT_EQ(&SurfaceCatalog::shared(), &shipped) << "loaded once";

    // A nullopt resource means no file is written, so the directory is empty.
    struct Case {
        const char* name;
        std::optional<QByteArray> resource;
    } unusable[] = {
        {"missing", std::nullopt},
        {"not JSON", QByteArray("\xff\xfe")},
        {"no named component", QByteArray(R"({"version": "1", "components": [{"intent": "x"}]})")},
    };
    for (const auto& c : unusable) {
        // Each case gets a fresh empty directory, so no file from an earlier case is left behind.
        TestSupport::TempDir resources;
        if (c.resource)
            resources.write(QStringLiteral("corvanelle.catalog.json"), *c.resource);
        // The override alone is not enough; the reset on the next line makes shared() read from
        // the new directory.
        Platform::setResourcesDirectoryOverride(resources.path());
        SurfaceCatalog::resetShared();
        // Every unusable resource, whether absent, unparseable or without any named component,
        // gives the built-in fallback catalog.
        EXPECT_EQ(SurfaceCatalog::shared(), SurfaceComponentSpec::fallbackCatalog()) << c.name;
        // The fallback carries no version, even when the broken file had one.
        EXPECT_FALSE(SurfaceCatalog::shared().version) << c.name;
    }
    // Clearing the override and resetting again means the threads below load the shipped file, not
    // the last broken one.
    Platform::setResourcesDirectoryOverride({});
    SurfaceCatalog::resetShared();

    // First use from many threads at once still loads one catalog.
    std::vector<const SurfaceCatalog*> seen(8, nullptr);
    // Eight threads call shared() on an empty cache at the same time.
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &SurfaceCatalog::shared(); });
    for (auto& t : threads)
        t.join();
    // Every thread must get the same address, so only one catalog was built.
    for (const auto* catalog : seen)
        EXPECT_EQ(catalog, seen.front());
    // The catalog built under contention matches the one loaded at the start.
    EXPECT_EQ(*seen.front(), shipped);
    // After resets the new catalog has a new address, but the reference taken earlier must still
    // point to a live, non-empty catalog.
    EXPECT_TRUE(&shipped != seen.front() && !shipped.isEmpty()) << "earlier references stay valid";
}
