/*
 * Tests the writer that turns a surface JSON document, a site name, an optional form binding and
 * lists of list, value, chart, mutation and search declarations into two files: a PHP page and a
 * bindings JSON file. renderVariant builds one fixed surface and switches each declaration kind on
 * or off through the seven flags of a Variant. The tests use it to lint the generated pages with
 * php -l, compare them byte for byte with fixture files, look for expected text fragments, and
 * check that bad input throws SurfaceError. The last two tests write the page into a SiteProject,
 * seed tables through site.php, serve the site with router.php and check the GET and POST
 * responses and the rows left in the tables.
 */
#include "surface/SurfaceError.h"
#include "project/SiteRuntimeFixture.h"
#include "surface/SurfacePageWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>

using namespace DashboardGenerator;
using nlohmann::json;

namespace {

// Site name built from a single quote, a backslash, a comma, a PHP closing tag and a comment
// closer. PathsBindingsFileAndEmptyPage expects it as a single-quoted PHP literal, and
// WrittenPageServesItsDataAndForm expects it HTML-escaped in the served title.
const QString hostileName = QStringLiteral("O'Brien \\ Co VARNELITH_SURFACE, ?> */");

json surfaceWith(const json& children)
{
    // Every rendered variant carries this note, which holds newlines, quotes, backslashes and PHP
    // and script closing tags. Wherever the writer embeds surface text, the lint test therefore
    // sees it.
    return {{"surface", "orders"},
            {"root", {{"type", "Stack"}, {"id", "root"}, {"children", children}}},
            {"note", "VARNELITH_SURFACE,\nVARNELITH_SURFACE, true, 512);\n' \\ ?> </script>"}};
}

// One-column DataGrid. Its id is the target that list, mutation and search declarations name.
json grid(const char* id)
{
    return {{"type", "DataGrid"}, {"id", id}, {"columns", json::array({{{"key", "name"}, {"label", "Name"}}})}};
}

// Each flag switches on one declaration kind in renderVariant. In the lint test, field i is set by
// bit 1 << i, so binding is 1 and drawer is 64.
struct Variant {
    bool binding, lists, values, charts, mutations, searches, drawer;
};

// The children always include the grid, a Card "count", a Chart "chart", a TextField "name" and a
// Save button, so the declarations below have ids to target. page names the output file; the
// default "orders" gives orders.php.
std::vector<GeneratedProjectFile> renderVariant(const Variant& v, const QString& page = QStringLiteral("orders"))
{
    json children = json::array({grid("grid"), {{"type", "Card"}, {"id", "count"}}, {{"type", "Chart"}, {"id", "chart"}},
                                 {{"type", "TextField"}, {"id", "name-field"}, {"name", "name"}},
                                 {{"type", "Button"}, {"id", "save"}, {"label", "Save"}}});
    // The drawer id mixes a single quote, a backslash, a double quote and a bracket, so
    // record-detail code that quotes the drawer id is exercised.
    if (v.drawer)
        children.push_back({{"type", "Drawer"}, {"id", "d'rawer\\\"]"}});
    std::optional<FormBinding> binding;
    // Binds the form to table "items", with form fields name and qty mapped to columns of the same
    // names.
    if (v.binding)
        binding = FormBinding{QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("name")}, {QStringLiteral("qty"), QStringLiteral("qty")}},
                              {QStringLiteral("name")}};
    QList<ListDecl> lists;
    if (v.lists)
        lists << ListDecl{QStringLiteral("grid"), QStringLiteral("items"), 50, QStringLiteral("name:asc")};
    QList<ValueDecl> values;
    if (v.values)
        values << ValueDecl{QStringLiteral("count"), QStringLiteral("items"), QStringLiteral("count")};
    QList<ChartDecl> charts;
    if (v.charts)
        charts << ChartDecl{QStringLiteral("chart"), QStringLiteral("items"), QStringLiteral("name"), std::nullopt,
                            QStringLiteral("count"), QString()};
    QList<MutationDecl> mutations;
    if (v.mutations)
        mutations << MutationDecl{QStringLiteral("grid"), QStringLiteral("items"), true, true};
    QList<SearchDecl> searches;
    if (v.searches)
        searches << SearchDecl{QStringLiteral("grid"), QStringLiteral("items"), {QStringLiteral("name")}};
    // Returns the page file first and the bindings file second. The tests assert there are exactly
    // two and index them as [0] and [1].
    return SurfacePage::render(surfaceWith(children), hostileName, binding, page, lists, values, charts, mutations, searches);
}

TEST(SurfacePageWriter, VariantsWithHostileTextsAreValidPhp)
{
    TestSupport::TempDir dir;
    int written = 0;
    // Everything, nothing, and each part alone or left out: every pairing of two parts occurs.
    std::vector<int> variants{0, 127};
    // For bit 0 this adds 1 and 126, and for bit 6 it adds 64 and 63. Together with 0 and 127 that
    // gives 16 distinct masks, the count checked at the end.
    for (int bit = 0; bit < 7; ++bit)
        variants.insert(variants.end(), {1 << bit, 127 & ~(1 << bit)});
    for (int bits : variants) {
        // Bit i sets the i-th Variant field. For example, mask 8 turns on charts only.
        const Variant v{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16), bool(bits & 32), bool(bits & 64)};
        const auto files = renderVariant(v);
        ASSERT_EQ(files.size(), 2u);
        // Only the PHP page is linted. Each page is named after its mask, such as v127.php.
        dir.write(QStringLiteral("v%1.php").arg(bits), files[0].contents.toUtf8());
        ++written;
    }
    // Runs php -l on every page, four at a time, and drops the "No syntax errors" lines. The
    // trailing "; true" keeps the exit status zero when grep prints nothing, so only the output
    // decides the result: empty output means every page parsed.
    const auto lint = TestSupport::run(QStringLiteral("bash"),
                                       {QStringLiteral("-c"), QStringLiteral("ls *.php | xargs -P 4 -n 1 %1 -l | grep -v '^No syntax errors' ; true")
                                                                  .arg(TestSupport::phpPath())},
                                       {}, dir.path());
    EXPECT_EQ(lint.out, QByteArray()) << lint.out.constData() << lint.err.constData();
    // Catches a change to the mask list that would silently lint fewer pages.
    EXPECT_EQ(written, 16);
}

TEST(SurfacePageWriter, PathsBindingsFileAndEmptyPage)
{
    // Smallest page: a root Stack with no children, no binding and no declarations, written as
    // index.
    const auto home = SurfacePage::render({{"surface", "home"}, {"root", {{"type", "Stack"}, {"id", "root"}}}},
                                          QStringLiteral("Shop"), std::nullopt, QStringLiteral("index"), {}, {}, {}, {}, {});
    EXPECT_EQ(home[0].path, QStringLiteral("index.php"));
    EXPECT_EQ(home[1].path, QStringLiteral("assets/bindings/index.json"));
    // With nothing declared, the bindings file still holds an empty "into" array and ends in a
    // newline.
    EXPECT_EQ(json::parse(home[1].contents.toStdString()), json({{"into", json::array()}}));
    EXPECT_TRUE(home[1].contents.endsWith(QLatin1Char('\n')));
    // No corva_ helper functions are emitted when there is nothing for them to do.
    EXPECT_FALSE(home[0].contents.contains(QLatin1String("function corva_")));
    EXPECT_TRUE(home[0].contents.endsWith(QLatin1String(
        "page($appName, function () use ($surface) {\necho CorvanelleSurface::container($surface);\n});")));
    EXPECT_TRUE(home[0].contents.startsWith(QLatin1String(
        "<?php\nrequire_once __DIR__ . '/includes/app.php';\nrequire_once __DIR__ . '/assets/corvanelle-surface.php';\n")));

    const auto orders = renderVariant({true, true, true, true, true, true, true});
    EXPECT_EQ(orders[0].path, QStringLiteral("orders.php"));
    // With every flag on, "into" names the three data targets: chart, count and grid.
    EXPECT_EQ(json::parse(orders[1].contents.toStdString()), json({{"into", {"chart", "count", "grid"}}}));
    EXPECT_TRUE(orders[0].contents.contains(QLatin1String("header('Location: ' . $path);")));
    EXPECT_TRUE(orders[0].contents.contains(QLatin1String("corva_redirect('/orders');")));
    EXPECT_TRUE(orders[0].contents.contains(QLatin1String("$appName = 'O\\'Brien \\\\ Co VARNELITH_SURFACE, ?> */';")));
}

// Every kind of page the writer makes, compared byte for byte with the files
// kept beside this test: the vetted helpers are the site's security boundary,
// so no change to them may slip in unseen.
TEST(SurfacePageWriter, PagesMatchTheirFixturesByteForByte)
{
    // A case names the fixture folder and holds the two files rendered for it.
    struct Case {
        const char* name;
        std::vector<GeneratedProjectFile> files;
    } cases[] = {
        {"home", SurfacePage::render({{"surface", "home"}, {"root", {{"type", "Stack"}, {"id", "root"}}}},
                                     QStringLiteral("Shop"), std::nullopt, QStringLiteral("index"), {}, {}, {}, {}, {})},
        {"form", renderVariant({true, false, false, false, false, false, false}, QStringLiteral("contact"))},
        {"search", renderVariant({false, true, false, false, false, true, false}, QStringLiteral("find"))},
        {"figures", renderVariant({false, false, true, true, false, false, false}, QStringLiteral("figures"))},
        {"delete-with-drawer", renderVariant({false, true, false, false, true, false, true}, QStringLiteral("rows"))},
        {"everything", renderVariant({true, true, true, true, true, true, true})},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.files.size(), 2u) << c.name;
        for (const auto& file : c.files)
            TestSupport::expectFixture(QStringLiteral("tests/surface/fixtures/pages/%1/%2").arg(QString::fromUtf8(c.name), file.path),
                                       file.contents.toUtf8());
    }
}

TEST(SurfacePageWriter, RefusesSurfacesWithoutRootOrName)
{
    // Four refused inputs: no surface name, an empty name with an empty root object, an array as
    // root, and an array as the whole document. Each must throw the same generic message.
    for (const json& surface : {json{{"root", {{"type", "Stack"}}}}, json{{"surface", ""}, {"root", json::object()}},
                                json{{"surface", "x"}, {"root", json::array()}}, json::array()}) {
        try {
            SurfacePage::render(surface, QStringLiteral("a"), std::nullopt, QStringLiteral("index"), {}, {}, {}, {}, {});
            // Reached only when render returned instead of throwing.
            ADD_FAILURE() << surface.dump();
        } catch (const SurfaceError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("VarnelithCore returned JSON that could not be turned into safe project files."));
        }
    }
}

TEST(SurfacePageWriter, RefusesDeclarationsThatCannotStandUnquoted)
{
    // Every case targets the one grid, and each puts a value into a declaration that the writer
    // emits without quotes.
    const json surface = surfaceWith(json::array({grid("grid")}));
    struct Case {
        const char* name;
        std::optional<FormBinding> binding;
        QList<ListDecl> lists;
    } cases[] = {
        {"quote in a list's table", std::nullopt, {ListDecl{QStringLiteral("grid"), QStringLiteral("it'ems")}}},
        {"backslash in an order", std::nullopt, {ListDecl{QStringLiteral("grid"), QStringLiteral("items"), 5, QStringLiteral("a\\:asc")}}},
        {"binding column not a name", FormBinding{QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("na-me")}}, {}}, {}},
    };
    for (const auto& c : cases) {
        try {
            SurfacePage::render(surface, QStringLiteral("Shop"), c.binding, QStringLiteral("orders"), c.lists, {}, {}, {}, {});
            ADD_FAILURE() << c.name;
        } catch (const SurfaceError& error) {
            // Checked by kind, not by message, so the test does not depend on the wording.
            EXPECT_EQ(error.kind(), SurfaceError::Case::invalidOutput) << c.name;
        }
    }
}

TEST(SurfacePageWriter, StepsFollowTheDeclarations)
{
    // Update without a binding: no update step, no edit card, no Edit action.
    auto text = renderVariant({false, true, false, false, true, false, false})[0].contents;
    // Even with update and delete both flagged, no binding means there are no fields to edit.
    EXPECT_FALSE(text.contains(QLatin1String("corva_handle_update(corva_db()")));
    EXPECT_TRUE(text.contains(QLatin1String("\ncorva_handle_delete(corva_db(), $corvaMutations);\n")));
    EXPECT_FALSE(text.contains(QLatin1String("$corvaEditRow")));
    // The first flag given to the row-action script is true and the second false, matching "delete
    // only" in effect.
    EXPECT_TRUE(text.contains(QLatin1String("echo corva_row_actions_js(true, false, $corvaMutations);")));

    // A binding with searches writes the POST form; searches without lists declare nothing.
    text = renderVariant({true, false, false, false, false, true, false})[0].contents;
    EXPECT_TRUE(text.contains(QLatin1String("data-corva-bound")));
    EXPECT_FALSE(text.contains(QLatin1String("data-corva-search")));
    EXPECT_FALSE(text.contains(QLatin1String("$corvaSearches = [")));
    // Searches with no lists still write a GET search form but read no rows, because no list names
    // a table to read from.
    text = renderVariant({false, false, false, false, false, true, false})[0].contents;
    EXPECT_TRUE(text.contains(QLatin1String("<form method=\"get\" data-corva-search>")));
    EXPECT_FALSE(text.contains(QLatin1String("corva_read_rows(")));

    // A drawer only inside an item's content gives no record detail.
    json children = json::array({grid("grid"), {{"type", "Tabs"}, {"id", "tabs"}, {"items", {{{"content", {{{"type", "Drawer"}, {"id", "d"}}}}}}}}});
    text = SurfacePage::render(surfaceWith(children), QStringLiteral("a"), std::nullopt, QStringLiteral("p"),
                               {ListDecl{QStringLiteral("grid"), QStringLiteral("items")}}, {}, {}, {}, {})[0].contents;
    EXPECT_FALSE(text.contains(QLatin1String("corva_detail")));
    // drawerId finds a Drawer nested in a Stack's children, even when the Stack has no id.
    EXPECT_EQ(SurfacePage::drawerId(surfaceWith(json::array({{{"type", "Stack"}, {"children", {{{"type", "Drawer"}, {"id", "x"}}}}}}))),
              std::optional<QString>(QStringLiteral("x")));
}

// The full page served through the router with the real component library.
TEST(SurfacePageWriter, WrittenPageServesItsDataAndForm)
{
    SiteProject site;
    // Replaces the site's component library with the real one from the resources, so the page
    // renders with actual components.
    QFile::remove(site.file(QStringLiteral("assets/corvanelle-surface.php")));
    QFile::copy(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/corvanelle-surface.php"),
                site.file(QStringLiteral("assets/corvanelle-surface.php")));
    // Seeds "items" with two rows, so the grid is expected to show a row marked 2 and the text
    // "pear".
    ASSERT_EQ(site.php("db()->exec('CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty TEXT)');"
                       "db()->exec(\"INSERT INTO items (name, qty) VALUES ('apple', '1'), ('pear', '2')\");")
                  .exitCode,
              0);
    for (const auto& file : renderVariant({true, true, true, true, true, true, true}))
        site.write(file.path, file.contents.toUtf8());
    TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
    const auto page = TestSupport::httpGet(server.port(), QStringLiteral("/orders"));
    EXPECT_EQ(page.status, 200);
    // Prints the first 3000 bytes on failure to keep the log readable.
    EXPECT_TRUE(page.body.contains("data-grid-row=\"2\"")) << page.body.left(3000).constData();
    EXPECT_TRUE(page.body.contains("pear"));
    EXPECT_TRUE(page.body.contains("<title>O&#039;Brien \\ Co VARNELITH_SURFACE, ?&gt; */</title>"));
    EXPECT_TRUE(page.body.contains("data-corva-bound"));
    EXPECT_TRUE(page.body.contains("name=\"corva_token\""));
    // A detail request names the grid and a row id; row 1 ("apple") must show as a definition
    // value.
    const auto detail = TestSupport::httpGet(server.port(), QStringLiteral("/orders?corva_detail=grid&id=1"));
    EXPECT_TRUE(detail.body.contains("<dd>apple</dd>")) << detail.body.constData();
}

}  // namespace

namespace {

// The written page's own handlers: real posts with the session's token.
TEST(SurfacePageWriter, WrittenPageHandlesItsPosts)
{
    SiteProject site;
    ASSERT_EQ(site.php("db()->exec('CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty TEXT)');"
                       "db()->exec('CREATE TABLE tags (id INTEGER PRIMARY KEY, label TEXT)');"
                       "db()->exec(\"INSERT INTO items (name, qty) VALUES ('apple', '1'), ('pear', '2')\");"
                       "db()->exec(\"INSERT INTO tags (label) VALUES ('red'), ('green')\");")
                  .exitCode,
              0);
    // Two grids on one page, each listing its own table. This checks that posts reach the table
    // named by corva_into or the binding, not simply the first grid.
    const json surface = surfaceWith(json::array({grid("items-grid"), grid("tags-grid")}));
    const auto files = SurfacePage::render(
        surface, QStringLiteral("Shop"),
        FormBinding{QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("name")}, {QStringLiteral("qty"), QStringLiteral("qty")}},
                    {QStringLiteral("name")}},
        QStringLiteral("index"),
        {ListDecl{QStringLiteral("items-grid"), QStringLiteral("items")}, ListDecl{QStringLiteral("tags-grid"), QStringLiteral("tags")}},
        {}, {}, {MutationDecl{QStringLiteral("tags-grid"), QStringLiteral("tags"), true, false},
                 MutationDecl{QStringLiteral("items-grid"), QStringLiteral("items"), true, true}},
        {});
    for (const auto& file : files)
        site.write(file.path, file.contents.toUtf8());
    TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
    // Cookie jar shared by curl and httpPost, so later posts carry the same session as the page
    // that issued the token.
    const QByteArray jar = site.file(QStringLiteral("jar.txt")).toUtf8();
    const auto page = TestSupport::run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-c"), QString::fromUtf8(jar),
                                                                 server.baseUrl() + QStringLiteral("/")});
    // Finds the hidden token field in the first GET response.
    const qsizetype at = page.out.indexOf("name=\"corva_token\" value=\"");
    ASSERT_GT(at, 0) << page.out.constData();
    // 26 is the length of name="corva_token" value=" (18 characters, a space, then value=" as 7),
    // so the next 64 bytes are the token.
    const QByteArray token = page.out.mid(at + 26, 64);
    // Dumps a table as comma-joined columns with a semicolon after each row, ordered by id.
    const auto rows = [&](const char* table) {
        return site.php(QByteArray("foreach (db()->query('SELECT * FROM ") + table
                        + " ORDER BY id') as $r) echo implode(',', $r), ';';").out;
    };
    const auto post = [&](const QByteArray& body) { return TestSupport::httpPost(server.port(), QStringLiteral("/"), body, jar); };

    // A post without a token is answered with 200 instead of a redirect. The rows check below
    // shows that "forged" was never inserted.
    EXPECT_EQ(post("name=forged").status, 200);
    // A valid insert through the binding adds plum as row 3 and redirects with 302.
    EXPECT_EQ(post("name=plum&qty=3&corva_token=" + token).status, 302);
    // Updates row 1 of the bound table "items" to apricot.
    EXPECT_EQ(post("corva_action=update&corva_rowid=1&name=apricot&qty=1&corva_token=" + token).status, 302);
    // Deletes row 2 from "tags" because corva_into names tags-grid. Row 2 of "items" ("pear")
    // stays, as the next check shows.
    EXPECT_EQ(post("corva_action=delete&corva_rowid=2&corva_into=tags-grid&corva_token=" + token).status, 302);
    EXPECT_EQ(rows("items"), QByteArray("1,apricot,1;2,pear,2;3,plum,3;"));
    EXPECT_EQ(rows("tags"), QByteArray("1,red;"));
    // corva_edit=2 must refill the bound form with row 2's values, and the form must post back to
    // "/".
    const auto edit = TestSupport::run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-b"), QString::fromUtf8(jar),
                                                                 server.baseUrl() + QStringLiteral("/?corva_edit=2")});
    EXPECT_TRUE(edit.out.contains("name=\"name\" value=\"pear\"")) << edit.out.left(2000).constData();
    EXPECT_TRUE(edit.out.contains("<form method=\"post\" action=\"/\">"));
}

}  // namespace
