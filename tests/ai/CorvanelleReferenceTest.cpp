/*
 * Tests how CorvanelleReference builds prompt text from resource files: playbook sections, catalog
 * lines, block recipes and the readme guide. FixtureResources points the resources folder at a
 * temporary directory, and each part has a fixed fallback sentence when its file is missing or
 * unreadable. Table-driven tests give each case a fresh FixtureResources, so only the files that
 * case writes exist. One test compares the assembled promptText with a golden file, one checks
 * VarnelithGenerator::dataGuide, and the last reads the shipped resources and checks that every
 * class a recipe names is defined in the stylesheets.
 */
#include "ai/CorvanelleReference.h"
#include "ai/VarnelithCoreModel.h"
#include "ai/VarnelithGenerator.h"
#include "common/Platform.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

using nlohmann::json;

namespace {

// The cases compare whole strings, so these must match the fallback sentences produced for a
// missing or rejected resource word for word.
const QString kPlaybookFallback =
    QStringLiteral("Surface playbook unavailable; validate every node type and property against the catalog.");
const QString kCatalogFallback = QStringLiteral("Catalog unavailable; use the runtime conventions above.");
const QString kBlocksFallback = QStringLiteral("Block library unavailable; compose from the catalog components.");
const QString kGuideFallback = QStringLiteral("Use semantic HTML, the shared PHP shell, and no external dependencies.");

// A resources folder of the test's own; every resource starts out missing.
class FixtureResources {
public:
    // Setting the override in the constructor and clearing it in the destructor ties the
    // redirection to this object's lifetime.
    FixtureResources() { Platform::setResourcesDirectoryOverride(dir.path()); }
    ~FixtureResources() { Platform::setResourcesDirectoryOverride({}); }
    void write(const QString& name, const QByteArray& bytes) const { dir.write(name, bytes); }
    void playbook(const json& sections) const
    {
        // Wraps the given sections as the value of a top-level "sections" key, the shape
        // playbook() accepts.
        write("varnelith-playbook.json", json{{"sections", sections}}.dump().c_str());
    }

    TestSupport::TempDir dir;
};

// `count` user-perceived characters; every tenth is a family emoji of five code points.
std::string characters(int count)
{
    std::string text;
    // The count is of user-perceived characters, so the byte length is larger; count 20 gives 18
    // plain letters and two emoji.
    for (int i = 0; i < count; ++i)
        text += i % 10 == 9 ? "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" : "a";
    return text;
}

std::string recipeCall(int i)
{
    // Builds one four-argument block call whose markup uses single-quoted attributes; for i = 3
    // the expected recipe line is "b3 [cat] — Title 3: <p class='x'>r3</p>".
    return "block(\"b" + std::to_string(i) + "\", \"cat\", \"Title " + std::to_string(i) + "\", \"<p class='x'>r"
        + std::to_string(i) + "</p>\");\n";
}

}  // namespace

TEST(CorvanelleReference, PlaybookSectionsFitTheLimitInOrder)
{
    // "SURFACE CONTRACT: " is 18 characters.
    struct Case {
        const char* name;
        std::function<void(const FixtureResources&)> write;
        QString expected;
    };
    // 3,582 characters of text plus the 18-character heading come to exactly the 3,600 limit; the
    // emoji show that the limit counts characters, not bytes or UTF-16 units.
    const std::string fits = characters(3600 - 18);
    const std::vector<Case> cases = {
        {"exactly 3,600 characters, emoji counted once", [&](auto& r) { r.playbook({{"contract", fits}}); },
         QStringLiteral("SURFACE CONTRACT: ") + QString::fromStdString(fits)},
        {"3,601 characters: nothing fits", [&](auto& r) { r.playbook({{"contract", fits + "b"}}); }, QString()},
        {"3,000 + 700: later sections are not tried",
         [](auto& r) {
             // The contract comes to 3,000 characters. The 700-character conventions section plus
             // its separator would pass 3,600, so it and every section after it are dropped even
             // though bindings and example alone would fit.
             r.playbook({{"contract", std::string(3000 - 18, 'c')},
                         {"conventions", std::string(700, 'v')},
                         {"bindings", "short"},
                         {"example", "x"}});
         },
         QStringLiteral("SURFACE CONTRACT: ") + QString(3000 - 18, QLatin1Char('c'))},
        {"only example, no leading line feeds", [](auto& r) { r.playbook({{"example", "{\"root\":{}}"}}); },
         QStringLiteral("SURFACE EXAMPLE: {\"root\":{}}")},
        {"fixed order, two line feeds between, unknown keys ignored",
         [](auto& r) {
             // Output follows the fixed order contract, conventions, bindings, example, whatever
             // the order in the JSON. An empty string still gets its heading, and the unknown key
             // is dropped.
             r.playbook({{"example", "E"}, {"bindings", "B"}, {"extra", "X"}, {"contract", "C"}, {"conventions", ""}});
         },
         QStringLiteral("SURFACE CONTRACT: C\n\nSURFACE CONVENTIONS: \n\nSURFACE BINDINGS: B\n\nSURFACE EXAMPLE: E")},
        {"no known section", [](auto& r) { r.playbook({{"other", "x"}}); }, QString()},
        {"one non-string value rejects all",
         [](auto& r) { r.playbook({{"contract", "C"}, {"other", 3}}); }, kPlaybookFallback},
        {"null value rejects all", [](auto& r) { r.playbook({{"contract", "C"}, {"bindings", nullptr}}); },
         kPlaybookFallback},
        {"missing resource", [](auto&) {}, kPlaybookFallback},
        {"not JSON", [](auto& r) { r.write("varnelith-playbook.json", "{\"sections\": {"); }, kPlaybookFallback},
        {"not valid UTF-8",
         [](auto& r) { r.write("varnelith-playbook.json", "{\"sections\": {\"contract\": \"\xC3\x28\"}}"); },
         kPlaybookFallback},
        {"array top level", [](auto& r) { r.write("varnelith-playbook.json", "[{\"sections\": {}}]"); },
         kPlaybookFallback},
        {"empty object", [](auto& r) { r.write("varnelith-playbook.json", "{}"); }, kPlaybookFallback},
        {"no sections key", [](auto& r) { r.write("varnelith-playbook.json", "{\"contract\": \"C\"}"); },
         kPlaybookFallback},
        {"sections not an object", [](auto& r) { r.write("varnelith-playbook.json", "{\"sections\": [\"C\"]}"); },
         kPlaybookFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureResources resources;
        c.write(resources);
        // 3600 is the character limit the cases above are built around.
        EXPECT_EQ(CorvanelleReference::playbook(3600), c.expected);
    }
}

TEST(CorvanelleReference, CatalogLinesNameEachEntryWithItsIntent)
{
    struct Case {
        const char* name;
        QByteArray catalog;  // empty: missing
        QString expected;
    };
    // Layout primitives come before components whatever their order in the JSON. An entry with a
    // non-empty string intent is written as "name — intent", otherwise as the name alone. Entries
    // without a string name are skipped, as is a components value that is not an array. A catalog
    // with no named entries gives an empty string, not the fallback.
    const std::vector<Case> cases = {
        {"primitives first, then components",
         R"({"components": [{"name": "Card", "intent": "Contained block."}],
             "layoutPrimitives": [{"name": "Stack", "intent": "Vertical."}, {"name": "Grid"}]})",
         QStringLiteral("Stack — Vertical.\nGrid\nCard — Contained block.")},
        {"empty intent, no name, wrong kinds",
         R"({"layoutPrimitives": [{"name": "Bare", "intent": ""}, {"intent": "nameless"}, {"name": 5},
                                  "Text", {"name": "Odd", "intent": 7}],
             "components": {"name": "NotAnArray"}})",
         QStringLiteral("Bare\nOdd")},
        {"no named entries", R"({"layoutPrimitives": [], "version": "1.0"})", QString()},
        {"missing", {}, kCatalogFallback},
        {"not JSON", "{\"layoutPrimitives\": [", kCatalogFallback},
        {"array top level", "[]", kCatalogFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureResources resources;
        if (!c.catalog.isEmpty())
            resources.write("corvanelle.catalog.json", c.catalog);
        EXPECT_EQ(CorvanelleReference::catalogLines(), c.expected);
    }
}

TEST(CorvanelleReference, BlockRecipesKeepTheFirstTwelveCompleteCalls)
{
    // Twenty calls are written but only the first twelve become recipes, each on its own line in
    // the form "id [category] — title: markup".
    std::string twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += recipeCall(i);
    QStringList firstTwelve;
    for (int i = 1; i <= 12; ++i)
        firstTwelve << QStringLiteral("b%1 [cat] — Title %1: <p class='x'>r%1</p>").arg(i);

    struct Case {
        const char* name;
        QByteArray blocks;  // empty: missing
        QString expected;
    };
    // Only calls with four non-empty double-quoted arguments count. A three-argument call is
    // passed over while the call after it is still found, and arguments may be separated by any
    // whitespace, including line breaks, tabs and Unicode spaces.
    const std::vector<Case> cases = {
        {"twenty calls give the first twelve", QByteArray::fromStdString(twenty), firstTwelve.join('\n')},
        {"three arguments are no recipe",
         "block(\"a\", \"cat\", \"Three\");\nblock(\"b\",\"c\",\"Four\",\"<hr>\")",
         QStringLiteral("b [c] — Four: <hr>")},
        // Which is why the shipped recipes quote attributes with single quotes.
        {"a double-quoted attribute cuts the recipe short", "block(\"a\", \"c\", \"T\", \"<p class=\"x\">\")",
         QStringLiteral("a [c] — T: <p class=")},
        {"an empty argument is no match", "block(\"a\", \"\", \"T\", \"r\")", QString()},
        {"line breaks and Unicode spaces between arguments",
         "block(\"a\",\n  \"c\",\xE2\x80\x83\"T\",\t\"r\")", QStringLiteral("a [c] — T: r")},
        {"no calls", "function block() {}", QString()},
        {"missing", {}, kBlocksFallback},
        {"not valid UTF-8", "block(\"a\", \"c\", \"T\", \"\xFF\")", kBlocksFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureResources resources;
        // An empty byte array means the file is never written, which is how the missing case is
        // produced.
        if (!c.blocks.isEmpty())
            resources.write("blocks.js", c.blocks);
        EXPECT_EQ(CorvanelleReference::blockRecipes(), c.expected);
    }
}

TEST(CorvanelleReference, WholeTextFromFixtureResourcesMatchesTheGoldenText)
{
    FixtureResources resources;
    // Only contract and example sections are supplied, and the catalog's Card entry has an empty
    // intent, so the golden text shows a bare Card line.
    resources.playbook({{"contract", "A page is {\"surface\", \"root\"}."}, {"example", "{\"root\":{}}"}});
    resources.write("corvanelle.catalog.json",
                    R"({"layoutPrimitives": [{"name": "Stack", "intent": "Vertical stack."}],
                        "components": [{"name": "Card", "intent": ""}]})");
    resources.write("blocks.js", QByteArray::fromStdString(recipeCall(1) + recipeCall(2)));
    // 5,000 characters: only the first 600 are the guide, cut mid-word.
    QByteArray readme;
    for (int i = 0; i < 500; ++i)
        readme += "Corvanelle";
    resources.write("README.md", readme);

    // The expected text lives in a file next to the test source, so any change to the assembled
    // layout shows up as a difference; an empty read stops the test before the comparison.
    const QString golden = QString::fromUtf8(TestSupport::readFile(TestSupport::sourceDir() + "/tests/ai/data/reference-text.txt"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(CorvanelleReference::promptText(), golden);
}

TEST(CorvanelleReference, MissingAndUnreadableResourcesGiveTheirFallbacks)
{
    struct Case {
        const char* name;
        QByteArray readme;  // empty: missing
        QString guide;
    };
    const std::vector<Case> cases = {
        {"missing readme", {}, kGuideFallback},
        {"readme not valid UTF-8", "# Guide\n\xC0\xAF", kGuideFallback},
        {"short readme as it is", "Short guide.\n", QStringLiteral("Short guide.\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureResources resources;
        // A playbook whose first section does not fit: the preamble's empty line
        // runs straight into the catalog heading.
        resources.playbook({{"contract", std::string(3600, 'x')}});
        if (!c.readme.isEmpty())
            resources.write("README.md", c.readme);
        const QString text = CorvanelleReference::promptText();
        // The first check pins the join between the fixed preamble and the catalog heading when
        // the playbook is empty. The second pins the tail of the text, where the missing catalog
        // and blocks files give their fallbacks and the guide varies per case.
        EXPECT_TRUE(text.contains(QStringLiteral("actions.\nBlock recipes can use block-* classes because "
                                                 "corvanelle-blocks.css is installed.\n\n\n\nCatalog components:\n")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nCatalog components:\n") + kCatalogFallback
                                  + QStringLiteral("\n\nCopy-ready block recipes:\n") + kBlocksFallback
                                  + QStringLiteral("\n\nCorvanelle implementation guide:\n") + c.guide))
            << text.toStdString();
    }
}

TEST(VarnelithGenerator, DataGuideListsAtMostThreeTables)
{
    // The fixed instructions that precede the table list, starting with a line feed; only the text
    // after "Tables: " changes from call to call.
    const QString guide = QStringLiteral(
        "\nPersisting data: add a top-level \"database\" object — {\"table\":\"<table>\",\"map\":{\"<field "
        "name>\":\"<column>\"}} — and set each bound Field's name to its map key. Reading data: to fill a DataGrid "
        "or Table, add \"lists\":[{\"into\":\"<grid id>\",\"table\":\"<table>\"}] to the same object — the grid's "
        "column keys select the table columns. KPIs: a Card's value accepts @count(<table>) or "
        "@sum(<table>.<col>) (also @avg, @min, @max), optionally filtered: @count(<table>:<col>=<Value>). "
        "Charts: add \"charts\":[{\"into\":\"<chart id>\",\"table\":\"<table>\",\"labelColumn\":\"<col>\","
        "\"valueColumn\":\"<col>\",\"aggregate\":\"count\"}] (aggregate \"count\" or \"sum\"). Deleting or "
        "editing rows: add \"mutations\":[{\"into\":\"<grid id>\",\"table\":\"<table>\",\"allow\":[\"delete\","
        "\"update\"]}]. Tables: ");
    // Every field is typed as text; the expected strings show only field names, so the type never
    // appears in the guide.
    const auto table = [](const char* name, QStringList fields) {
        DatabaseSchema::Table t;
        t.name = QString::fromUtf8(name);
        for (const QString& field : fields)
            t.fields.append(DatabaseSchema::Field{field, DatabaseSchema::FieldType::text});
        return t;
    };
    const auto orders = table("orders", {"id", "total"});
    const auto customers = table("customers", {"id", "name"});
    // With no tables the whole guide is empty, not just the instructions without a list.
    EXPECT_EQ(VarnelithGenerator::dataGuide({}), QString());
    EXPECT_EQ(VarnelithGenerator::dataGuide({orders, customers}),
              guide + QStringLiteral("orders (id, total); customers (id, name)."));
    // Of five tables only the first three are listed, in the order given, and a table with no
    // fields still appears as its name with empty parentheses.
    EXPECT_EQ(VarnelithGenerator::dataGuide({orders, table("empty", {}), customers, table("d", {"x"}), table("e", {})}),
              guide + QStringLiteral("orders (id, total); empty (); customers (id, name)."));
}

TEST(CorvanelleReference, ShippedResourcesGiveACompleteReference)
{
    // Points the resources at the shipped folder, so the real playbook, catalog, block library and
    // readme are read.
    Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    const QString text = CorvanelleReference::promptText();
    for (const char* heading : {"SURFACE CONTRACT: ", "SURFACE CONVENTIONS: ", "SURFACE BINDINGS: ", "SURFACE EXAMPLE: "})
        EXPECT_TRUE(text.contains(QString::fromLatin1(heading))) << heading;
    EXPECT_FALSE(text.contains(kPlaybookFallback));
    EXPECT_FALSE(text.contains(kCatalogFallback));
    EXPECT_FALSE(text.contains(kGuideFallback));
    // Stack and DataGrid must each begin a catalog line and carry an intent.
    EXPECT_TRUE(text.contains(QStringLiteral("\nStack — ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nDataGrid — ")));

    const QStringList recipes = CorvanelleReference::blockRecipes().split('\n');
    // Exactly twelve recipes show that the shipped block library holds at least twelve complete
    // calls, and the first must be the hero recipe.
    ASSERT_EQ(recipes.size(), 12);
    EXPECT_TRUE(recipes.front().startsWith(QStringLiteral("hero [marketing] — Hero with actions: <section")));

    // Every class a recipe names is one the library's stylesheets define.
    QString styles = QString::fromUtf8(TestSupport::readFile(TestSupport::resourcesDir() + "/library.css"))
        + QString::fromUtf8(TestSupport::readFile(TestSupport::resourcesDir() + "/CorvanelleAssets/corvanelle.css"));
    // Class names are collected only from single-quoted class attributes, the form the recipes
    // use, and each attribute's value is split on spaces.
    static const QRegularExpression classAttribute(QStringLiteral("class='([^']*)'"));
    QSet<QString> named;
    for (const QString& recipe : recipes) {
        auto it = classAttribute.globalMatch(recipe);
        while (it.hasNext())
            for (const QString& name : it.next().captured(1).split(' ', Qt::SkipEmptyParts))
                named.insert(name);
    }
    // Requiring more than twenty distinct names means a pattern that matched nothing would fail
    // the test instead of passing with an empty set.
    EXPECT_GT(named.size(), 20);
    for (const QString& name : named) {
        // A name counts as defined only where it follows a dot and is not followed by another name
        // character, so ".btn" in a stylesheet does not define a class named bt.
        const QRegularExpression defined(QStringLiteral("\\.") + QRegularExpression::escape(name)
                                         + QStringLiteral("(?![A-Za-z0-9_-])"));
        EXPECT_TRUE(styles.contains(defined)) << name.toStdString();
    }
    Platform::setResourcesDirectoryOverride({});
}
