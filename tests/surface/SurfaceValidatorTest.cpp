/*
 * Exercises SurfaceValidator on surface JSON given as text, comparing the exact problem list
 * against a small catalog loaded from a temporary file. validateSurfaceJSON returns std::nullopt
 * when no document with an object root can be read from the text. It returns an empty list when
 * the surface is valid, and otherwise one path-prefixed message per problem, in walk order. Rules
 * either come from loadCatalogRules or from catalogRules, which reads the shipped resource and
 * keeps it until resetCatalogRules. Tests that redirect the resource directory restore it and
 * reset the cache before they end.
 */
#include "surface/SurfaceValidator.h"

#include "common/Platform.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QThread>

#include <thread>

using nlohmann::json;

namespace {

// A small catalog of our own, so the rules under test do not move with the
// shipped one.
const char* const fixtureCatalog = R"({
  "layoutPrimitives": [
    {"name": "Stack", "properties": {"gap": {"type": "string", "enum": ["small", "medium", "large"]}}},
    {"name": "Text", "properties": {"text": {"type": "string", "required": true}}}
  ],
  "components": [
    {"name": "Card", "properties": {"title": {"type": "string"}, "value": {"type": ["string", "number"]}}},
    {"name": "Tabs", "properties": {"items": {"type": "array"}}},
    {"name": "Odd", "properties": {"untyped": {"description": "no type"}, "flag": {"type": "boolean", "required": "true"}}},
    {"name": "Text", "properties": {"text": {"type": "string", "required": true}, "tone": {"type": "string"}}}
  ]
})";

const SurfaceValidator::CatalogRules& fixtureRules()
{
    // A function-local static loads the fixture once for every test that uses it. The temporary
    // directory goes away as the lambda returns, so loadCatalogRules must have read the file by
    // then.
    static const auto rules = [] {
        TestSupport::TempDir dir;
        return SurfaceValidator::loadCatalogRules(dir.write(QStringLiteral("c.json"), fixtureCatalog));
    }();
    return rules;
}

std::optional<QStringList> validate(const json& root)
{
    // Wraps the root in a document with a surface name and serializes it, so each case goes
    // through the same text reading as real input. Every message path therefore starts at
    // surface.root.
    return SurfaceValidator::validateSurfaceJSON(
        QString::fromStdString(json{{"surface", "s"}, {"root", root}}.dump()), fixtureRules());
}

// A Text node with a non-empty text, which the fixture catalog accepts when its id is valid.
json text(const std::string& id) { return {{"type", "Text"}, {"id", id}, {"text", "t"}}; }

// A chain of Stacks `levels` deep below the root; the innermost gets `leaf`.
json chain(int levels, const json& leaf)
{
    // Wraps from the inside out, so the outermost Stack is s{levels-1} and the leaf ends at depth
    // levels once the result is used as root. For example, chain(20, leaf) puts the leaf at depth
    // 20.
    json node = leaf;
    for (int i = 0; i < levels; ++i)
        node = {{"type", "Stack"}, {"id", "s" + std::to_string(i)}, {"children", json::array({node})}};
    return node;
}

std::string chainPath(int levels)
{
    // The root is depth 0 and each ".children[0]" adds one, matching chain(): chainPath(2) is
    // surface.root.children[0].children[0].
    std::string path = "surface.root";
    for (int i = 0; i < levels; ++i)
        path += ".children[0]";
    return path;
}

json stackOf(int count)
{
    // The result holds count + 1 nodes with the root, so stackOf(499) is exactly 500 nodes and
    // stackOf(500) is one over.
    json kids = json::array();
    for (int i = 0; i < count; ++i)
        kids.push_back(text("t" + std::to_string(i)));
    return {{"type", "Stack"}, {"id", "root"}, {"children", kids}};
}

QStringList list(std::initializer_list<std::string> texts)
{
    // Builds expected lists from std::string pieces, so expectations can be joined with chainPath.
    QStringList out;
    for (const std::string& t : texts)
        out << QString::fromStdString(t);
    return out;
}

}  // namespace

TEST(SurfaceValidation, Problems)
{
    // An empty required text, placed as the second content node of the first item so that its
    // message shows the items path.
    const json badLeaf = {{"type", "Text"}, {"id", "x"}, {"text", ""}};
    // Content under items counts two levels below its Tabs node. With the Tabs at depth 18 the
    // content sits at 20 and is validated; at 19 it sits at 21, and each content node gets a depth
    // message instead.
    const json tabs = {{"type", "Tabs"}, {"id", "tabs"},
                       {"items", json::array({{{"label", "a"}, {"content", json::array({text("c0"), badLeaf})}},
                                              {{"label", "b"}, {"content", "plain"}}})}};
    // Only the 501st node gets the node-limit message. A node at depth 20 is still checked, while
    // each child at depth 21 gets one depth message and is not checked further, so the Nope child
    // gets no type message.
    struct Case {
        const char* name;
        json root;
        // std::nullopt stands for unreadable text, and an empty list for a valid surface.
        std::optional<QStringList> problems;
    } cases[] = {
        {"valid", stackOf(2), QStringList{}},
        {"500 nodes", stackOf(499), QStringList{}},
        {"501 nodes: the last node only", stackOf(500),
         list({"surface.root.children[499]: exceeds maximum nodes of 500"})},
        {"depth 20 validated normally, depth 21 reported per child",
         chain(20, {{"type", "Stack"}, {"id", "deep"}, {"gap", "huge"},
                    {"children", json::array({text("a"), {{"type", "Nope"}}})}}),
         list({chainPath(20) + ".gap: property \"gap\" must be one of large, medium, small",
               chainPath(21) + ": exceeds maximum depth of 20",
               chainPath(20) + ".children[1]: exceeds maximum depth of 20"})},
        {"items content two levels deeper: depth 20", chain(18, tabs),
         list({chainPath(18) + ".items[0].content[1].text: property \"text\" is required"})},
        {"items content two levels deeper: depth 21", chain(19, tabs),
         list({chainPath(19) + ".items[0].content[0]: exceeds maximum depth of 20",
               chainPath(19) + ".items[0].content[1]: exceeds maximum depth of 20"})},
        {"items content validated with its path", tabs,
         list({"surface.root.items[0].content[1].text: property \"text\" is required"})},
        {"unknown type reported once, subtree skipped",
         {{"type", "Form"}, {"id", "1bad"}, {"zzz", 1}, {"children", json::array({{{"type", "Nope"}}})}},
         list({"surface.root.type: unknown component type \"Form\""})},
        {"type missing", {{"id", "a"}}, list({"surface.root.type: node must be an object with a type"})},
        {"type not a string", {{"type", 3}, {"id", "a"}}, list({"surface.root.type: node must be an object with a type"})},
        {"id missing, then properties, then required",
         {{"type", "Text"}, {"extra", 1}, {"text", 5}},
         list({"surface.root.id: id is required and must be a string",
               "surface.root.extra: unknown property \"extra\"",
               "surface.root.text: property \"text\" must be string"})},
        {"id not a string", {{"type", "Card"}, {"id", 7}}, list({"surface.root.id: id is required and must be a string"})},
        {"id breaks the rule", {{"type", "Card"}, {"id", "9lives"}},
         list({"surface.root.id: id must match ^[A-Za-z][A-Za-z0-9._:-]{0,127}$"})},
        {"hidden allowed where undeclared", {{"type", "Card"}, {"id", "c"}, {"hidden", true}}, QStringList{}},
        {"hidden must be boolean", {{"type", "Card"}, {"id", "c"}, {"hidden", "yes"}},
         list({"surface.root.hidden: property \"hidden\" must be boolean"})},
        {"null passes, required included", {{"type", "Text"}, {"id", "t"}, {"text", nullptr}, {"tone", nullptr}},
         QStringList{}},
        {"required empty text", {{"type", "Text"}, {"id", "t"}, {"text", ""}},
         list({"surface.root.text: property \"text\" is required"})},
        {"required missing", {{"type", "Text"}, {"id", "t"}}, list({"surface.root.text: property \"text\" is required"})},
        {"required 0: kind still applies, required satisfied", {{"type", "Text"}, {"id", "t"}, {"text", 0}},
         list({"surface.root.text: property \"text\" must be string"})},
        {"kinds joined in catalog order", {{"type", "Card"}, {"id", "c"}, {"value", true}},
         list({"surface.root.value: property \"value\" must be string or number"})},
        {"a number is not checked against the enumeration", {{"type", "Stack"}, {"id", "s"}, {"gap", 3}},
         list({"surface.root.gap: property \"gap\" must be string"})},
        {"property without a usable type rejects every value", {{"type", "Odd"}, {"id", "o"}, {"untyped", "x"}},
         list({"surface.root.untyped: property \"untyped\" must be "})},
        {"required as text counts as not required", {{"type", "Odd"}, {"id", "o"}}, QStringList{}},
        {"children of another shape are ignored",
         {{"type", "Stack"}, {"id", "s"}, {"children", "text"}}, QStringList{}},
        {"children as a number are ignored", {{"type", "Stack"}, {"id", "s"}, {"children", 4}}, QStringList{}},
        {"children with a non-object are not visited",
         {{"type", "Stack"}, {"id", "s"}, {"children", json::array({1, {{"type", "Nope"}}})}}, QStringList{}},
        {"later types win: components over layout primitives", {{"type", "Text"}, {"id", "t"}, {"text", "a"}, {"tone", "x"}},
         QStringList{}},
    };
    // The messages pin these rules: the id check comes before property checks, and those come
    // before children. Enumeration values are listed sorted, while allowed kinds keep catalog
    // order. null passes any property, even a required one, while an empty string fails required
    // and 0 satisfies it. An unknown type yields one message and its subtree is skipped. Children
    // that are not an array of objects are not visited.
    for (const auto& c : cases)
        EXPECT_EQ(validate(c.root), c.problems) << c.name;
}

TEST(SurfaceValidation, ReadingTheText)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QStringList> problems;
    } cases[] = {
        {"a brace in the trailing prose spoils the span",
         QStringLiteral("Here you go:\n```json\n{\"root\": {\"type\": \"Card\", \"id\": \"c\"}}\n```\nDone {:}"),
         std::nullopt},
        {"prose around the object, no brace after", QStringLiteral("Sure!\n{\"root\": {\"type\": \"Card\", \"id\": \"c\"}}\nBye."),
         QStringList{}},
        {"root is an array", QStringLiteral(R"({"root": []})"), std::nullopt},
        {"no root", QStringLiteral(R"({"surface": "s"})"), std::nullopt},
        {"empty object", QStringLiteral("{}"), std::nullopt},
        {"malformed", QStringLiteral(R"({"root": {"type": "Card",}})"), std::nullopt},
        {"no braces", QStringLiteral("nothing here"), std::nullopt},
        {"brace order reversed", QStringLiteral("} {"), std::nullopt},
        {"blank", QStringLiteral("  \n\t "), std::nullopt},
    };
    // The object is read as the span from a first brace to a last, so surrounding prose is skipped
    // unless it holds a brace. A trailing "{:}" stretches the span into text that does not parse.
    // A span that fails to parse, or whose root is missing or not an object, gives std::nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(c.text, fixtureRules()), c.problems) << c.name;
}

TEST(SurfaceValidation, IdRule)
{
    struct Case {
        const char* name;
        QString id;
        bool valid;
    } cases[] = {
        {"one letter", QStringLiteral("a"), true},
        {"letter and digit", QStringLiteral("a1"), true},
        {"every allowed character", QStringLiteral("Z9._:-x"), true},
        {"128 characters", QStringLiteral("a") + QString(127, QLatin1Char('b')), true},
        {"empty", QString(), false},
        {"leading digit", QStringLiteral("1a"), false},
        {"blank inside", QStringLiteral("a b"), false},
        {"129 characters", QStringLiteral("a") + QString(128, QLatin1Char('b')), false},
        {"non-ASCII letter", QStringLiteral("caf\u00e9"), false},
        {"non-ASCII first", QStringLiteral("\u00e9a"), false},
        {"slash", QStringLiteral("a/b"), false},
    };
    // isValidNodeId follows the rule quoted in the id message: an ASCII letter, then up to 127
    // ASCII letters, digits, dots, underscores, colons or hyphens, for 128 characters at most.
    // Non-ASCII letters fail in any position.
    for (const auto& c : cases)
        EXPECT_EQ(SurfaceValidator::isValidNodeId(c.id), c.valid) << c.name;
}

TEST(SurfaceValidation, CatalogRulesFromTheResource)
{
    const json root = {{"type", "Card"}, {"id", "c"}};
    const QString withRoot = QString::fromStdString(json{{"root", root}}.dump());

    // The shipped catalog is found among the resources.
    SurfaceValidator::resetCatalogRules();
    // resetCatalogRules drops the cache, so catalogRules reads the shipped resource here whatever
    // earlier tests loaded.
    EXPECT_FALSE(SurfaceValidator::catalogRules().isEmpty());
    EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(withRoot), QStringList{});

    struct Case {
        const char* name;
        std::optional<QByteArray> resource;  // none: no file at all
    } missing[] = {
        {"no resource", std::nullopt},
        {"not JSON", QByteArray("{oops")},
        {"not an object", QByteArray("[1]")},
        {"arrays with a non-object", QByteArray(R"({"components": [{"name": "Card"}, 3]})")},
    };
    // Each case points the resource directory at a fresh folder and resets the cache so that the
    // override is read. A catalog that is absent, not JSON, not an object, or has a non-object
    // entry in its arrays leaves the rules empty.
    for (const auto& c : missing) {
        TestSupport::TempDir resources;
        if (c.resource)
            resources.write(QStringLiteral("corvanelle.catalog.json"), *c.resource);
        Platform::setResourcesDirectoryOverride(resources.path());
        SurfaceValidator::resetCatalogRules();
        EXPECT_TRUE(SurfaceValidator::catalogRules().isEmpty()) << c.name;
        // With empty rules, a readable surface gets the single unavailability message instead of
        // structural problems.
        EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(withRoot),
                  QStringList{QStringLiteral(
                      "corvanelle.catalog.json is missing or unreadable — structural validation is unavailable.")})
            << c.name;
        // Text reading still comes first: a root that is not an object gives std::nullopt even
        // without a catalog.
        EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(QStringLiteral(R"({"root": 1})")), std::nullopt) << c.name;
    }
    // Clearing the override and resetting again lets later tests load the shipped catalog.
    Platform::setResourcesDirectoryOverride({});
    SurfaceValidator::resetCatalogRules();

    // A component without properties is known and takes only "hidden".
    TestSupport::TempDir dir;
    // A non-object properties value does not drop its entry, and a nameless entry is skipped. Only
    // Card is known, and it accepts only the hidden property that every type takes.
    const auto rules = SurfaceValidator::loadCatalogRules(
        dir.write(QStringLiteral("c.json"), R"({"components": [{"name": "Card", "properties": 4}, {"title": "x"}]})"));
    EXPECT_EQ(rules.keys(), QList<QString>{QStringLiteral("Card")});
    EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(
                  QStringLiteral(R"({"root": {"type": "Card", "id": "c", "hidden": false, "title": "t"}})"), rules),
              QStringList{QStringLiteral("surface.root.title: unknown property \"title\"")});
}

TEST(SurfaceValidation, RulesAreBuiltOnceAcrossThreads)
{
    // After a reset, eight threads call catalogRules at once. All must get the same object's
    // address, so the rules are built a single time and shared, and that object must hold the
    // shipped catalog.
    SurfaceValidator::resetCatalogRules();
    std::vector<const SurfaceValidator::CatalogRules*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &SurfaceValidator::catalogRules(); });
    for (auto& t : threads)
        t.join();
    for (const auto* rules : seen)
        EXPECT_EQ(rules, seen.front());
    EXPECT_FALSE(seen.front()->isEmpty());
}

// Model output nested far deeper than any surface (here 100,000 Stacks) is
// reported at the depth bound and never walked further.
TEST(SurfaceValidation, DeepTextIsReportedAtTheDepthBound)
{
    // 100,000 Stacks wrap one Text; the closing brackets and braces are repeated to match, and a
    // final brace closes the document.
    const int levels = 100000;
    const QByteArray open = R"({"type": "Stack", "id": "s", "children": [)";
    const QString deep = QString::fromLatin1(R"({"surface": "deep", "root": )" + open.repeated(levels)
                                             + R"({"type": "Text", "id": "t", "text": "x"})"
                                             + QByteArray("]}").repeated(levels) + "}");
    // Only the one node at depth 21 is reported. Nodes past the bound are neither validated nor
    // counted toward the 500-node limit, or the 100,001 nodes would also draw a node-limit
    // message.
    EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(deep, fixtureRules()),
              list({chainPath(21) + ": exceeds maximum depth of 20"}));
}
