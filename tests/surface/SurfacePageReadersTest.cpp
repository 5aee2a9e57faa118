/*
 * Checks the readers that take a page's surface, binding and data declarations back out of the PHP
 * text the writer produces. pageWith builds pages in the writer's layout, with declarations before
 * the app name and the surface JSON inside a nowdoc; PageFolder places them in a temporary project
 * folder. The cases pin down a narrow declaration grammar: which malformed entries are dropped and
 * which sink a whole declaration. They also cover how bound ids prefer the bindings file, and they
 * show that text inside the surface is never read as a declaration.
 */
#include "project/AppProject.h"
#include "surface/SurfacePageOperations.h"
#include "surface/SurfacePageReaders.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// A page folder with files written as the page writer lays them out.
struct PageFolder {
    TestSupport::TempDir dir;
    AppProject project;

    // The project's URL points at the temporary folder, and that is where the readers look for
    // pages.
    PageFolder()
    {
        project.name = QStringLiteral("Shop");
        project.url = QUrl::fromLocalFile(dir.path());
    }
    void page(const QString& slug, const QByteArray& text) const
    {
        // pageFileName and bindingsFileName, the helpers the readers use, give the file names, so
        // the tests need no hard-coded paths.
        dir.write(SurfacePage::pageFileName(slug), text);
    }
    void bindings(const QString& slug, const QByteArray& text) const
    {
        dir.write(SurfacePage::bindingsFileName(slug), text);
    }
};

// The surface sits between the opening VARNELITH_SURFACE line and a line starting with that word,
// and declarations come right after the require line.
QByteArray pageWith(const QByteArray& declarations, const QByteArray& surface)
{
    return "<?php\nrequire_once __DIR__ . '/includes/app.php';\n" + declarations
        + "\n$appName = 'Shop';\n$surface = json_decode(<<<'VARNELITH_SURFACE'\n" + surface
        + "\nVARNELITH_SURFACE, true, 512, JSON_THROW_ON_ERROR);\npage($appName, function () use ($surface) {\n"
          "echo CorvanelleSurface::container($surface);\n});";
}

// Keys are sorted as a dumped document would have them. Inside the Tabs items, inner is found, the
// DataGrid without an id adds nothing, and content that is an object instead of a list is not
// walked.
const QByteArray surfaceJson = R"({
  "root": {
    "children": [
      {"id": "title", "text": "Orders", "type": "Heading"},
      {"id": "tabs", "type": "Tabs", "items": [
        {"label": "One", "content": [{"id": "inner", "type": "DataGrid"}, {"type": "DataGrid"}]},
        {"label": "Two", "content": {"id": "not-a-list"}}
      ]},
      {"id": "grid", "type": "DataGrid"}
    ],
    "id": "page",
    "type": "Stack"
  },
  "surface": "orders"
})";

QSet<QString> ids(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromUtf8(name));
    return set;
}

}  // namespace

TEST(SurfacePageReaders, SurfaceAndPromptComeFromBetweenTheMarkers)
{
    PageFolder folder;
    folder.page(QStringLiteral("orders"), pageWith("", surfaceJson));

    const auto surface = SurfacePage::readSurface(folder.project, QStringLiteral("orders"));
    ASSERT_TRUE(surface);
    EXPECT_EQ(*surface, json::parse(surfaceJson.toStdString()));

    const auto prompt = SurfacePage::currentSurfacePrompt(folder.project, QStringLiteral("orders"));
    ASSERT_TRUE(prompt);
    // The block quotes the surface exactly as the file holds it, not a re-serialisation.
    EXPECT_EQ(prompt->block, "\nCurrent surface (return the complete updated surface JSON):\n\n"
                                 + QString::fromUtf8(surfaceJson) + "\n");
    EXPECT_EQ(prompt->ids, ids({"page", "title", "tabs", "inner", "grid"}));

    EXPECT_FALSE(SurfacePage::readSurface(folder.project, QStringLiteral("missing")));
    EXPECT_FALSE(SurfacePage::currentSurfacePrompt(folder.project, QStringLiteral("missing")));
}

TEST(SurfacePageReaders, PagesWithoutAReadableSurfaceGiveNothing)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool surface;  // readSurface gives a document
        bool prompt;   // currentSurfacePrompt gives a block
    };
    // In these cases, a closing line before the opening marker is ignored. Only the first closing
    // line after the opening marker ends the surface, so the later "VARNELITH_SURFACE, again"
    // stays outside it.
    const QByteArray marker = "$surface = json_decode(<<<'VARNELITH_SURFACE'\n";
    const Case cases[] = {
        {"hand-written page", "<?php echo 'hello';", false, false},
        {"closing marker only before the opening one",
         "<?php\nVARNELITH_SURFACE, true);\n" + marker + R"({"surface": "x", "root": {"id": "a"}})", false, false},
        {"closing marker before and after the opening one",
         "<?php\n$x = 1;\nVARNELITH_SURFACE, 0);\n" + marker + R"({"surface": "x", "root": {"id": "a"}})"
             + "\nVARNELITH_SURFACE, true);\n\nVARNELITH_SURFACE, again",
         true, true},
        {"nodes without ids", pageWith("", R"({"surface": "x", "root": {"type": "Stack"}})"), true, false},
        {"no root", pageWith("", R"({"surface": "x"})"), true, false},
        {"root not an object", pageWith("", R"({"surface": "x", "root": []})"), true, false},
        {"a list, not an object", pageWith("", R"([{"root": {"id": "a"}}])"), false, false},
        {"not JSON", pageWith("", "{\"root\": "), false, false},
        {"invalid UTF-8", pageWith("", "{\"surface\": \"\xff\", \"root\": {\"id\": \"a\"}}"), false, false},
    };
    // A surface without a root object or without any id still reads, but it gives no prompt; a
    // list, broken JSON or invalid UTF-8 gives neither.
    for (const Case& c : cases) {
        PageFolder folder;
        folder.page(QStringLiteral("p"), c.text);
        EXPECT_EQ(SurfacePage::readSurface(folder.project, QStringLiteral("p")).has_value(), c.surface) << c.name;
        EXPECT_EQ(SurfacePage::currentSurfacePrompt(folder.project, QStringLiteral("p")).has_value(), c.prompt)
            << c.name;
        // None of these pages declares a binding, so readBinding gives nothing for any of them.
        EXPECT_FALSE(SurfacePage::readBinding(folder.project, QStringLiteral("p"))) << c.name;
    }
}

TEST(SurfacePageReaders, BindingIsReadPairByPair)
{
    struct Case {
        const char* name;
        QByteArray declarations;
        std::optional<SurfacePage::Binding> binding;
    };
    using Map = QMap<QString, QString>;
    const auto binding = [](const char* table, Map map, QStringList required) {
        return std::optional<SurfacePage::Binding>(SurfacePage::Binding{QString::fromUtf8(table), map, required});
    };
    // A pair whose input or column isn't a lowercase name costs only itself. A pair that can't be
    // parsed ends the map, keeping the pairs before it. The required list is taken wherever one
    // appears, with empty strings dropped. An upper-case table, a table starting with a digit, or
    // a map with no pair left gives no binding.
    const Case cases[] = {
        {"as written",
         "$corvaBinding = ['table' => 'orders', 'map' => ['email' => 'email', 'qty' => 'quantity'], "
         "'required' => ['email', 'qty']];",
         binding("orders", {{"email", "email"}, {"qty", "quantity"}}, {"email", "qty"})},
        {"a bad pair costs only itself",
         "$corvaBinding = ['table' => 'orders', 'map' => ['email' => 'e-mail', 'qty' => 'quantity'], "
         "'required' => []];",
         binding("orders", {{"qty", "quantity"}}, {})},
        {"blanks and line breaks around pairs",
         "$corvaBinding = ['table' => 'orders', 'map' => [\n  'a'  =>  'b' ,\n\t'c' => 'd',\n], "
         "'required' => [ 'a' ,'c' ]];",
         binding("orders", {{"a", "b"}, {"c", "d"}}, {"a", "c"})},
        {"the map ends at its bracket, never reading the required list or later literals",
         "$corvaBinding = ['table' => 'orders', 'map' => ['name' => 'name'], 'required' => []];\n"
         "$corvaReads = [['into' => 'grid', 'table' => 'orders']];",
         binding("orders", {{"name", "name"}}, {})},
        {"a broken pair stops with the pairs found so far",
         "$corvaBinding = ['table' => 'orders', 'map' => ['a' => 'b', 'c' = 'd', 'e' => 'f'], 'required' => []];",
         binding("orders", {{"a", "b"}}, {})},
        {"a pair followed by anything but a comma or bracket ends the map",
         "$corvaBinding = ['table' => 'orders', 'map' => ['a' => 'b' 'c' => 'd'], 'required' => []];",
         binding("orders", {{"a", "b"}}, {})},
        {"required list read anywhere, not checked",
         "$corvaBinding = ['table' => 'orders', 'map' => ['a' => 'b']];\n$x = ['required' => ['A-1', '', 'b']];",
         binding("orders", {{"a", "b"}}, {"A-1", "b"})},
        {"no required list", "$corvaBinding = ['table' => 'orders', 'map' => ['a' => 'b']];",
         binding("orders", {{"a", "b"}}, {})},
        {"upper-case table", "$corvaBinding = ['table' => 'Orders', 'map' => ['a' => 'b'], 'required' => []];",
         std::nullopt},
        {"table starting with a digit", "$corvaBinding = ['table' => '1orders', 'map' => ['a' => 'b']];",
         std::nullopt},
        {"no pairs", "$corvaBinding = ['table' => 'orders', 'map' => [], 'required' => ['a']];", std::nullopt},
        {"only bad pairs", "$corvaBinding = ['table' => 'orders', 'map' => ['A' => 'b']];", std::nullopt},
        {"no map", "$corvaBinding = ['table' => 'orders', 'required' => []];", std::nullopt},
        {"no blanks around the equals sign", "$corvaBinding=['table' => 'orders', 'map' => ['a' => 'b']];",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // This readBinding overload takes the page text itself, so no folder is needed.
        const auto read = SurfacePage::readBinding(QString::fromUtf8(pageWith(c.declarations, surfaceJson)));
        EXPECT_EQ(read, c.binding) << c.name;
    }
}

TEST(SurfacePageReaders, BoundIdsPreferTheBindingsFile)
{
    const QByteArray declarations =
        "$corvaReads = [['into' => 'grid', 'table' => 'orders'], ['into' => 'bad id!', 'table' => 'x']];\n"
        "$corvaSearches = ['searched' => ['table' => 'orders', 'columns' => ['name']]];\n"
        "$corvaValues = [['into' => 'kpi-1', 'table' => 'orders', 'aggregate' => 'count']];";
    struct Case {
        const char* name;
        std::optional<QByteArray> bindingsFile;
        QSet<QString> expected;
    };
    // A bindings file whose "into" is a list of strings wins outright, even when empty. Any other
    // content falls back to the declaration targets, which skip the invalid 'bad id!' and leave
    // out the search key 'searched'.
    const Case cases[] = {
        {"bindings file", QByteArray(R"({"into": ["a", "b"]})"), ids({"a", "b"})},
        {"empty bindings file list", QByteArray(R"({"into": []})"), {}},
        {"bindings file not JSON", QByteArray("{\"into\": ["), ids({"grid", "kpi-1"})},
        {"bindings file with a number", QByteArray(R"({"into": ["a", 1]})"), ids({"grid", "kpi-1"})},
        {"bindings file without into", QByteArray(R"({"ids": ["a"]})"), ids({"grid", "kpi-1"})},
        {"no bindings file", std::nullopt, ids({"grid", "kpi-1"})},
    };
    for (const Case& c : cases) {
        PageFolder folder;
        folder.page(QStringLiteral("index"), pageWith(declarations, surfaceJson));
        if (c.bindingsFile)
            folder.bindings(QStringLiteral("index"), *c.bindingsFile);
        EXPECT_EQ(SurfacePage::boundIds(folder.project, QStringLiteral("index")), c.expected) << c.name;
    }
    // With neither a page nor a bindings file, there are no bound ids.
    PageFolder empty;
    EXPECT_TRUE(SurfacePage::boundIds(empty.project, QStringLiteral("index")).isEmpty());
}

TEST(SurfacePageReaders, NodeWalksReachItemContent)
{
    const json root = json::parse(surfaceJson.toStdString())["root"];
    QSet<QString> all;
    SurfacePage::collectNodeIds(root, all);
    EXPECT_EQ(all, ids({"page", "title", "tabs", "inner", "grid"}));

    QSet<QString> grids;
    SurfacePage::collectIds(QStringLiteral("DataGrid"), root, grids);
    EXPECT_EQ(grids, ids({"inner", "grid"}));

    // A node without "type" is of no type, not of an empty one.
    QSet<QString> untyped;
    // An empty type matches only nodes whose type is present and empty, so x, which has no type,
    // is left out.
    SurfacePage::collectIds(QString(), json::parse(R"({"id": "x", "children": [{"id": "y", "type": ""}]})"),
                            untyped);
    EXPECT_EQ(untyped, ids({"y"}));

    // The walk step visits direct children and item content only; the caller recurses.
    QSet<QString> visited;
    // The step passes only the root's direct children to the callback, so neither the root itself
    // nor inner, which is nested in the tabs, is visited.
    SurfacePage::walkNodeIds(root, visited, [](const json& node, QSet<QString>& set) {
        set.insert(QString::fromStdString(node.value("id", "(none)")));
    });
    EXPECT_EQ(visited, ids({"title", "tabs", "grid"}));
}

TEST(SurfacePageReaders, DeclarationsAsTheWriterLaysThemOut)
{
    using namespace DashboardGenerator;
    const QByteArray declarations =
        "$corvaBinding = ['table' => 'orders', 'map' => ['name' => 'name'], 'required' => ['name']];\n"
        "$corvaReads = [['into' => 'grid', 'table' => 'orders', 'limit' => 900, 'order' => 'placed:desc', "
        "'range' => 9000, 'rangeColumn' => 'placed', 'filterColumn' => 'status', 'filterValue' => 'open (new)', "
        "'dateColumns' => ['placed', 'Bad'], 'dateFormat' => 'j M Y'], ['into' => 'plain', 'table' => 'items',]];\n"
        "$corvaSearches = ['grid' => ['into' => 'other', 'table' => 'orders', 'columns' => ['name', 'e-mail']], "
        "'empty' => ['table' => 'orders', 'columns' => ['E']]];\n"
        "$corvaValues = [['into' => 'k1', 'table' => 'orders', 'aggregate' => 'count'], "
        "['into' => 'k2', 'table' => 'orders', 'aggregate' => 'sum'], "
        "['into' => 'k3', 'table' => 'orders', 'aggregate' => 'avg', 'column' => 'total']];\n"
        "$corvaCharts = [['into' => 'c1', 'table' => 'orders', 'labelColumn' => 'placed', 'valueColumn' => '', "
        "'aggregate' => 'count', 'bucket' => 'year', 'top' => 0, 'split' => 'status']];\n"
        "$corvaMutations = [['into' => 'grid', 'table' => 'orders', 'delete' => 1, 'update' => '1']];";
    PageFolder folder;
    folder.page(QStringLiteral("orders"), pageWith(declarations, surfaceJson));
    const auto specs = SurfacePage::readDataSpecs(folder.project, QStringLiteral("orders"));
    ASSERT_TRUE(specs);

    // Reading clamps the limit from 900 to 500 and the range from 9000 to 3650. It upper-cases the
    // direction and drops the date column Bad.
    ListDecl grid{"grid", "orders", 500, "placed:DESC", 3650, "placed", "status", "open (new)", {"placed"}, "j M Y"};
    // The entry with only into, table and a trailing comma reads back with every optional field
    // empty.
    ListDecl plain{"plain", "items", {}, {}, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(specs->lists, (QList<ListDecl>{grid, plain}));
    // The key grid replaces the entry's own into 'other', and e-mail is dropped. The search keyed
    // 'empty' has no valid column left, so it is dropped whole.
    EXPECT_EQ(specs->searches, (QList<SearchDecl>{{"grid", "orders", {"name"}}}));
    // k2 is dropped, leaving two values: its sum names no column, while the count in k1 needs
    // none.
    ASSERT_EQ(specs->values.size(), 2);
    EXPECT_EQ(specs->values[0].into, "k1");
    EXPECT_FALSE(specs->values[0].column);
    EXPECT_EQ(specs->values[1].column, "total");
    ASSERT_EQ(specs->charts.size(), 1);
    // The bucket 'year' reads back as empty and the top of 0 as absent, while split keeps status.
    EXPECT_EQ(specs->charts[0].bucket, "");
    EXPECT_EQ(specs->charts[0].split, "status");
    EXPECT_FALSE(specs->charts[0].top);
    // The integer 1 and the string '1' read differently: the first flag is false and the second
    // true.
    EXPECT_EQ(specs->mutations, (QList<MutationDecl>{{"grid", "orders", false, true}}));
    // The declarations after the binding leave it as it was.
    EXPECT_EQ(SurfacePage::readBinding(folder.project, QStringLiteral("orders")),
              (SurfacePage::Binding{"orders", {{"name", "name"}}, {"name"}}));
}

TEST(SurfacePageReaders, DeclarationGrammar)
{
    struct Case {
        const char* name;
        QByteArray reads;
        QStringList into;  // the lists read, by their ids
    };
    // Each of these sinks the whole $corvaReads: a comma after an opening bracket, no blanks
    // around the equals sign, a tab after an integer, true, an integer past 64 bits, an integer
    // key, a non-map element, an unclosed string, or deep nesting. A line feed, a trailing comma
    // and unkeyed elements do not. Entries with a bad id or table are dropped, and the rest keep
    // their order.
    const Case cases[] = {
        {"trailing comma", "$corvaReads = [['into' => 'a', 'table' => 't'],];", {"a"}},
        {"comma right after the opening bracket", "$corvaReads = [, ['into' => 'a', 'table' => 't']];", {}},
        {"no blanks around the equals sign", "$corvaReads=[['into' => 'a', 'table' => 't']];", {}},
        {"tab after an integer", "$corvaReads = [['into' => 'a', 'table' => 't', 'limit' => 5\t, 'x' => 1]];", {}},
        {"line feed after an integer",
         "$corvaReads = [['into' => 'a', 'table' => 't', 'limit' => 5\n, 'x' => 1]];", {"a"}},
        {"true is no value", "$corvaReads = [['into' => 'a', 'table' => 't', 'x' => true]];", {}},
        {"integer past 64 bits", "$corvaReads = [['into' => 'a', 'table' => 't', 'x' => 99999999999999999999]];",
         {}},
        {"mixed keyed and unkeyed elements read as a map",
         "$corvaReads = [['into' => 'a', 'stray', 'table' => 't']];", {"a"}},
        {"an integer key fails", "$corvaReads = [[1 => 'a', 'into' => 'a', 'table' => 't']];", {}},
        {"repeated key keeps the last", "$corvaReads = [['into' => 'a', 'table' => 'T', 'table' => 't']];", {"a"}},
        {"a list holding a non-map", "$corvaReads = [['into' => 'a', 'table' => 't'], 'b'];", {}},
        {"bad entries are dropped, the others keep their order",
         "$corvaReads = [['into' => 'z', 'table' => 't'], ['into' => 'bad id', 'table' => 't'], "
         "['into' => 'a', 'table' => 'T'], ['into' => 'b', 'table' => 't']];",
         {"z", "b"}},
        {"unclosed string", "$corvaReads = [['into' => 'a, 'table' => 't']];", {}},
        {"deep nesting is refused, not followed",
         "$corvaReads = [['into' => 'a', 'table' => 't', 'x' => " + QByteArray(5000, '[') + QByteArray(5000, ']')
             + "]];",
         {}},
    };
    for (const Case& c : cases) {
        const auto specs = SurfacePage::readDataSpecs(QString::fromUtf8(pageWith(c.reads, surfaceJson)));
        QStringList into;
        if (specs)
            for (const auto& list : specs->lists)
                into << list.into;
        EXPECT_EQ(into, c.into) << c.name;
    }

    struct Field {
        const char* name;
        QByteArray entry;
        std::optional<qint64> limit;
        std::optional<QString> order;
    };
    // A limit must be an unquoted positive integer, and a leading plus is allowed. An order must
    // be one name, one colon and the direction asc or desc; a bad field is dropped and the entry
    // kept.
    const Field fields[] = {
        {"quoted limit", "'limit' => '5'", {}, {}},
        {"limit 0", "'limit' => 0", {}, {}},
        {"negative limit", "'limit' => -3", {}, {}},
        {"signed limit", "'limit' => +7", 7, {}},
        {"order without a colon", "'order' => 'name'", {}, {}},
        {"order with a bad direction", "'order' => 'name:up'", {}, {}},
        {"order with two colons", "'order' => 'name:asc:x'", {}, {}},
        {"order on a bad column", "'order' => 'Name:asc'", {}, {}},
    };
    for (const Field& f : fields) {
        // readDataSpecs also reads bare text, so no page wrapper is needed around the single
        // entry.
        const auto specs = SurfacePage::readDataSpecs(
            QString::fromUtf8("$corvaReads = [['into' => 'a', 'table' => 't', " + f.entry + "]];"));
        ASSERT_TRUE(specs) << f.name;
        ASSERT_EQ(specs->lists.size(), 1) << f.name;
        EXPECT_EQ(specs->lists[0].limit, f.limit) << f.name;
        EXPECT_EQ(specs->lists[0].order, f.order) << f.name;
    }

    // Searches alone make no declarations; a file that cannot be read neither.
    EXPECT_FALSE(SurfacePage::readDataSpecs(
        QStringLiteral("$corvaSearches = ['g' => ['table' => 'orders', 'columns' => ['name']]];")));
    PageFolder folder;
    // A slug with no page file gives no declarations.
    EXPECT_FALSE(SurfacePage::readDataSpecs(folder.project, QStringLiteral("missing")));
}

// Text a user typed into the surface, or a model put there, may look like any
// declaration; only the page's code declares anything, and a save keeps it so.
TEST(SurfacePageReaders, SurfaceTextIsNeverReadAsCode)
{
    const QByteArray values = "$corvaValues = [['into' => 'kpi', 'table' => 'orders', 'aggregate' => 'count']];";
    const QByteArray binding = "$corvaBinding = ['table' => 'orders', 'map' => ['name' => 'name']];";
    struct Case {
        const char* name;
        QByteArray code;
        const char* text;  // a Text node's text
    };
    const Case cases[] = {
        {"binding", values, "$corvaBinding = ['table' => 'users', 'map' => ['email' => 'email'], 'required' => []];"},
        {"lists", values, "$corvaReads = [['into' => 'users-grid', 'table' => 'users']];"},
        {"charts", values,
         "$corvaCharts = [['into' => 'c', 'table' => 'users', 'labelColumn' => 'name', 'valueColumn' => '', "
         "'aggregate' => 'count', 'bucket' => '', 'top' => 0, 'split' => '']];"},
        {"mutations", values, "$corvaMutations = [['into' => 'users-grid', 'table' => 'users', 'delete' => '1', "
                              "'update' => '1']];"},
        {"searches", values, "$corvaSearches = ['kpi' => ['table' => 'users', 'columns' => ['email']]];"},
        {"a target for the bound ids", values, "'into' => 'users-grid'"},
        {"required inputs of a binding that has none", binding, "'required' => ['password']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a one-node surface whose Text holds the given string, so the case text is the
        // only difference between the two pages.
        const auto surfaceOf = [](const char* text) {
            return json{{"surface", "orders"},
                        {"root", {{"type", "Stack"}, {"id", "page"}, {"children", json::array({
                            {{"type", "Text"}, {"id", "note"}, {"text", text}}})}}}};
        };
        // The plain page gives the reference readings, and the page carrying declaration-like text
        // must give exactly the same ones.
        PageFolder plain;
        plain.page(QStringLiteral("orders"), pageWith(c.code, QByteArray::fromStdString(surfaceOf("plain").dump(2))));
        PageFolder folder;
        folder.page(QStringLiteral("orders"), pageWith(c.code, QByteArray::fromStdString(surfaceOf(c.text).dump(2))));
        const auto binding = SurfacePage::readBinding(plain.project, QStringLiteral("orders"));
        const auto specs = SurfacePage::readDataSpecs(plain.project, QStringLiteral("orders"));
        const auto bound = SurfacePage::boundIds(plain.project, QStringLiteral("orders"));
        // The code must declare something, so that two empty readings can't make a case pass.
        ASSERT_TRUE(binding || specs);

        EXPECT_EQ(SurfacePage::readBinding(folder.project, QStringLiteral("orders")), binding);
        EXPECT_EQ(SurfacePage::readDataSpecs(folder.project, QStringLiteral("orders")), specs);
        EXPECT_EQ(SurfacePage::boundIds(folder.project, QStringLiteral("orders")), bound);

        // The save writes the page anew from what it read.
        const json edited = surfaceOf(c.text);
        // The save writes the page anew from what it read, so the text must stay in the surface
        // without turning into a declaration on the next read.
        SurfacePage::save(edited, folder.project, QStringLiteral("orders"));
        EXPECT_EQ(SurfacePage::readSurface(folder.project, QStringLiteral("orders")), edited);
        EXPECT_EQ(SurfacePage::readBinding(folder.project, QStringLiteral("orders")), binding);
        EXPECT_EQ(SurfacePage::readDataSpecs(folder.project, QStringLiteral("orders")), specs);
        EXPECT_EQ(SurfacePage::boundIds(folder.project, QStringLiteral("orders")), bound);
    }
}
