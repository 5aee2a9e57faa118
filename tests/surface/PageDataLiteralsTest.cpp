/*
 * Tests the code that turns page data declarations (lists, searches, values, charts, mutations and
 * a form binding) into PHP array literals, and the readers that turn page text back into
 * declarations. The local helpers build page text from declarations through phpLiteral and
 * bindingStatement; the readers then find each named statement with parsePHPArrayLiteral and
 * decode its entries. The tests pin the exact written forms, check which values the writer refuses
 * and the reader drops, and check the literal grammar on its own. They also fuzz the reader,
 * compare its output with a real php interpreter's json_encode, and round-trip every
 * DashboardMatrix page. No state is shared between tests; each one builds its own text.
 */
#include "surface/SurfaceError.h"
#include "data/DashboardMatrix.h"
#include "surface/PageDataLiterals.h"
#include "support/TestSupport.h"

#include "surface/SurfacePageReaders.h"

#include <QRandomGenerator>
#include <variant>
#include <gtest/gtest.h>

using namespace PageDataLiterals;
using nlohmann::json;

namespace {

// Builds one statement of the form "\n$name = [e1, e2];". For example, name "corvaReads" with
// entries {"a", "b"} gives "\n$corvaReads = [a, b];". With no entries it gives "[]", which reads
// as an empty array. The single blank on each side of "=" matters, because the locator in the
// Grammar test rejects any other spacing.
QString declaration(const char* name, const QStringList& entries)
{
    // The entries are already PHP literals, so they are joined without further quoting.
    return QStringLiteral("\n$%1 = [%2];").arg(QString::fromLatin1(name), entries.join(QStringLiteral(", ")));
}

// A page text holding the declarations the way the page writer lays them out.
QString pageText(const QList<ListDecl>& lists, const QList<SearchDecl>& searches, const QList<ValueDecl>& values,
                 const QList<ChartDecl>& charts, const QList<MutationDecl>& mutations,
                 const std::optional<FormBinding>& binding = std::nullopt)
{
    // The differential test strips exactly this opening tag and require line again before running
    // the text, so both must stay in this form.
    QString text = QStringLiteral("<?php\nrequire_once __DIR__ . '/includes/app.php';\n");
    // The binding is written as a whole statement ahead of the declarations. bindingStatement
    // throws SurfaceError for values it refuses, so pageText throws as well.
    if (binding)
        text += u'\n' + bindingStatement(*binding);
    // A generic lambda lets one helper serve all five declaration types. Any phpLiteral overload
    // that refuses a value throws out of pageText, and no partial text is returned.
    auto join = [](const auto& decls) {
        QStringList entries;
        for (const auto& decl : decls)
            entries << phpLiteral(decl);
        return entries;
    };
    // These five variable names are the ones the read functions look up, so renaming one here
    // breaks every round-trip test.
    text += declaration("corvaReads", join(lists));
    text += declaration("corvaSearches", join(searches));
    text += declaration("corvaValues", join(values));
    text += declaration("corvaCharts", join(charts));
    text += declaration("corvaMutations", join(mutations));
    // A statement after the last declaration makes the readers find their statement inside text
    // that keeps going, not only at its end.
    return text + QStringLiteral("\n$appName = 'Shop';\n");
}

// Wraps a bare literal body in a statement for the variable v. The result is nullopt when the body
// is outside the grammar.
std::optional<json> parse(const QString& literalBody)
{
    return parsePHPArrayLiteral(QStringLiteral("v"), QStringLiteral("$v = [") + literalBody + QStringLiteral("];"));
}

}  // namespace

// Pins the byte-exact output of each writer, including the values it rewrites or leaves out.
TEST(PageDataLiterals, WriterEmitsTheExactForms)
{
    ListDecl list{"orders-grid", "orders"};
    // Limit 0 and range -3 are written as 1, so the writer raises values below 1 instead of
    // refusing them.
    list.limit = 0;
    list.order = "amount:DESC";
    list.range = -3;
    list.rangeColumn = "created";
    list.filterColumn = "status";
    list.filterValue = "open";
    list.dateColumns = {"created", "due"};
    list.dateFormat = "d/m/Y";
    ListDecl plain{"g", "t"};
    plain.order = "amount";  // no ":" : not written
    // A limit of 9000 is written as 500, the upper bound on limits.
    plain.limit = 9000;
    plain.range = 30;  // without a column: no range piece
    plain.dateColumns = {"created"};  // without a format: not written

    // The fields in order are into, table, aggregate, column, rangeColumn, range, filterColumn and
    // filterValue. The expected text lists range before rangeColumn, so the key order comes from
    // the writer and not from the struct.
    ValueDecl value{"k", "t", "sum", QString("amount"), QString("created"), 7, QString("s"), QString("x")};
    ValueDecl count{"k", "t", "count"};
    // The fields in order are into, table, labelColumn, valueColumn, aggregate, bucket, top,
    // rangeColumn, range, filterColumn, filterValue and split. An unset chart still writes
    // valueColumn, bucket, top and split, as empty text or 0.
    ChartDecl chart{"c", "t", "status", std::nullopt, "count"};
    ChartDecl fullChart{"c", "t", "created", QString("amount"), "sum", "week", 5, QString("created"), 30,
                        QString("status"), QString("open"), "region"};

    struct Case {
        const char* name;
        QString actual;
        QString expected;
    };
    // A search is written as a keyed entry 'into' => [...], while every other declaration is an
    // unkeyed map. Mutation flags are written as the strings '0' and '1'. The binding's map and
    // required lists come out sorted by input name: "due" before "title", although they were given
    // in the other order.
    const Case cases[] = {
        {"list with every piece", phpLiteral(list),
         "['into' => 'orders-grid', 'table' => 'orders', 'limit' => 1, 'order' => 'amount:DESC', 'range' => 1, "
         "'rangeColumn' => 'created', 'filterColumn' => 'status', 'filterValue' => 'open', 'dateColumns' => ['created', "
         "'due'], 'dateFormat' => 'd/m/Y']"},
        {"list with dropped pieces", phpLiteral(plain), "['into' => 'g', 'table' => 't', 'limit' => 500]"},
        {"value with range and filter", phpLiteral(value),
         "['into' => 'k', 'table' => 't', 'aggregate' => 'sum', 'column' => 'amount', 'range' => 7, 'rangeColumn' "
         "=> 'created', 'filterColumn' => 's', 'filterValue' => 'x']"},
        {"count value", phpLiteral(count), "['into' => 'k', 'table' => 't', 'aggregate' => 'count']"},
        {"chart writes empty fields", phpLiteral(chart),
         "['into' => 'c', 'table' => 't', 'labelColumn' => 'status', 'valueColumn' => '', 'aggregate' => 'count', "
         "'bucket' => '', 'top' => 0, 'split' => '']"},
        {"full chart", phpLiteral(fullChart),
         "['into' => 'c', 'table' => 't', 'labelColumn' => 'created', 'valueColumn' => 'amount', 'aggregate' => "
         "'sum', 'bucket' => 'week', 'top' => 5, 'range' => 30, 'rangeColumn' => 'created', 'filterColumn' => "
         "'status', 'filterValue' => 'open', 'split' => 'region']"},
        {"search", phpLiteral(SearchDecl{"orders-grid", "orders", {"title", "note"}}),
         "'orders-grid' => ['table' => 'orders', 'columns' => ['title', 'note']]"},
        {"mutation", phpLiteral(MutationDecl{"g", "t", false, true}),
         "['into' => 'g', 'table' => 't', 'delete' => '0', 'update' => '1']"},
        {"binding sorted", bindingStatement(FormBinding{"tasks", {{"title", "title"}, {"due", "due_on"}}, {"title", "due"}}),
         "$corvaBinding = ['table' => 'tasks', 'map' => ['due' => 'due_on', 'title' => 'title'], 'required' => "
         "['due', 'title']];"},
    };
    // The case name is attached to each mismatch, so a failure shows which form differs.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Each value here contains a quote, a backslash, the text "];", or a name that is not an
// identifier. Any of these could end the single-quoted string or the literal early, and the writer
// must throw rather than write it.
TEST(PageDataLiterals, WriterRefusesTextThatCouldEscapeItsQuotes)
{
    ListDecl quote{"g", "t'); system('x"};
    ListDecl backslash{"g\\", "t"};
    ListDecl early{"g];", "t"};
    ListDecl badRange{"g", "t"};
    badRange.range = 5;
    badRange.rangeColumn = "Created At";
    ListDecl filter{"g", "t"};
    filter.filterColumn = "s";
    filter.filterValue = "it's";
    ValueDecl value{"k", "t", "sum", QString("a'b")};
    // The only unusual field is split = "x\\y", a real backslash, so the refusal comes from the
    // split alone.
    ChartDecl chart{"c", "t", "l", std::nullopt, "count", "", std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, "x\\y"};

    struct Case {
        const char* name;
        std::function<QString()> write;
    };
    const Case cases[] = {
        {"quote in table", [&] { return phpLiteral(quote); }},
        {"backslash in into", [&] { return phpLiteral(backslash); }},
        {"end of literal in into", [&] { return phpLiteral(early); }},
        {"range column that is no identifier", [&] { return phpLiteral(badRange); }},
        {"quote in filter value", [&] { return phpLiteral(filter); }},
        {"quote in value column", [&] { return phpLiteral(value); }},
        {"backslash in split", [&] { return phpLiteral(chart); }},
        {"quote in search column", [] { return phpLiteral(SearchDecl{"g", "t", {"a'"}}); }},
        {"quote in mutation table", [] { return phpLiteral(MutationDecl{"g", "t'", true, true}); }},
        {"binding table", [] { return bindingStatement(FormBinding{"Tasks", {}, {}}); }},
        {"binding input name", [] { return bindingStatement(FormBinding{"t", {{"a b", "a"}}, {}}); }},
        {"binding column", [] { return bindingStatement(FormBinding{"t", {{"a", "a;drop"}}, {}}); }},
        {"required input", [] { return bindingStatement(FormBinding{"t", {{"a", "a"}}, {"x-y"}}); }},
    };
    // A write that returns is reported as a failure along with the text it produced. A throw of
    // any type other than SurfaceError escapes and fails the whole test.
    for (const Case& c : cases) {
        try {
            const QString text = c.write();
            ADD_FAILURE() << c.name << " was written: " << text.toStdString();
        } catch (const SurfaceError& error) {
            EXPECT_EQ(error.kind(), SurfaceError::Case::invalidOutput) << c.name;
        }
    }
    // A range column that is not written is not judged.
    ListDecl unwritten{"g", "t"};
    // The range is unset, so the writer leaves the range pieces out (as in the "list with dropped
    // pieces" case). The bad column is therefore never checked.
    unwritten.rangeColumn = "Created At";
    EXPECT_NO_THROW(phpLiteral(unwritten));
}

// The declarations here use only values the writer keeps unchanged, so the readers must return
// them equal, field by field and in order.
TEST(PageDataLiterals, WriteThenReadKeepsDeclarations)
{
    ListDecl list{"orders-grid", "orders"};
    list.limit = 50;
    list.order = "amount:DESC";
    list.range = 30;
    list.rangeColumn = "created";
    list.filterColumn = "status";
    // This filter value mixes blanks, parentheses and the characters @ . : / _ -, and all of them
    // must survive a single-quoted PHP string.
    list.filterValue = "Open (new) a@b.c:1/2_x-y";
    list.dateColumns = {"created"};
    list.dateFormat = "j M Y";
    // With every optional field unset, the reader must give nullopt back, not empty text or zero.
    const ValueDecl count{"orders-kpi-count", "orders", "count", std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt};
    const ValueDecl sum{"orders-kpi-amount", "orders", "sum", QString("amount"), QString("created"), 30,
                        QString("status"), QString("open")};
    const ChartDecl time{"orders-time", "orders", "created", QString("amount"), "sum", "month", std::nullopt,
                         QString("created"), 30, std::nullopt, std::nullopt, "region"};
    // An empty bucket and empty split are written as '' and must read back as empty text. A top of
    // 5 has no range column, so only the top piece takes part.
    const ChartDecl category{"orders-chart", "orders", "status", std::nullopt, "count", "", 5, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, ""};
    const SearchDecl search{"orders-grid", "orders", {"title", "status"}};
    const MutationDecl mutation{"orders-grid", "orders", true, false};

    // The second list has only into and table, so the reader must handle a minimal entry next to a
    // full one.
    const QString text = pageText({list, ListDecl{"second", "orders"}}, {search}, {count, sum}, {time, category},
                                  {mutation});
    EXPECT_EQ(readLists(text), (QList<ListDecl>{list, ListDecl{"second", "orders"}}));
    EXPECT_EQ(readValues(text), (QList<ValueDecl>{count, sum}));
    EXPECT_EQ(readCharts(text), (QList<ChartDecl>{time, category}));
    EXPECT_EQ(readSearchDecls(text), QList<SearchDecl>{search});
    EXPECT_EQ(readMutations(text), QList<MutationDecl>{mutation});
}

// Each case pairs a written declaration with what the reader returns. The writer clamps or
// normalises these values, so they come back changed in a stated way rather than dropped.
TEST(PageDataLiterals, WriteThenReadStatedExceptions)
{
    struct Case {
        const char* name;
        ListDecl written;
        ListDecl read;
    };
    // Starts from the minimal list {"g", "t"} and applies one setter, so written and read differ
    // only in the field under test.
    auto make = [](auto set) {
        ListDecl d{"g", "t"};
        set(d);
        return d;
    };
    const Case cases[] = {
        {"limit below 1 clamps", make([](auto& d) { d.limit = -5; }), make([](auto& d) { d.limit = 1; })},
        {"limit above 500 clamps", make([](auto& d) { d.limit = 501; }), make([](auto& d) { d.limit = 500; })},
        {"range below 1 raised",
         make([](auto& d) { d.range = 0; d.rangeColumn = "c"; }),
         make([](auto& d) { d.range = 1; d.rangeColumn = "c"; })},
        {"range above 3650 capped",
         make([](auto& d) { d.range = 99999; d.rangeColumn = "c"; }),
         make([](auto& d) { d.range = 3650; d.rangeColumn = "c"; })},
        {"lower-case direction upper-cased", make([](auto& d) { d.order = "c:asc"; }),
         make([](auto& d) { d.order = "c:ASC"; })},
        {"range column without range lost", make([](auto& d) { d.rangeColumn = "c"; }), make([](auto&) {})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readLists(pageText({c.written}, {}, {}, {}, {})), QList<ListDecl>{c.read}) << c.name;
}

// Covers the literal grammar. Elements are single-quoted strings, signed 64-bit integers, nested
// arrays, or maps with string keys. A trailing comma is allowed, but a leading comma is not.
TEST(PageDataLiterals, Grammar)
{
    struct Case {
        const char* name;
        const char* body;  // between "$v = [" and "];"
        std::optional<json> expected;
    };
    const Case cases[] = {
        {"empty", "", json::array()},
        {"trailing comma", "'a', 'b',", json{"a", "b"}},
        {"comma right after the opening", ", 'a'", std::nullopt},
        {"tabs and returns between elements", "\t'a'\r\n,\t'b'", json{"a", "b"}},
        {"bare integers with signs", "1, -2, +3, 0", json{1, -2, 3, 0}},
        {"tab after an integer", "1\t, 2", std::nullopt},
        {"carriage return after an integer", "1\r, 2", std::nullopt},
        {"integer at the 64-bit edge", "9223372036854775807, -9223372036854775808",
         json{INT64_MAX, INT64_MIN}},
        {"integer past 64 bits", "9223372036854775808", std::nullopt},
        {"decimal fraction", "1.5", std::nullopt},
        {"true", "true", std::nullopt},
        {"null", "null", std::nullopt},
        {"double-quoted string", "\"a\"", std::nullopt},
        {"lone sign", "-", std::nullopt},
        {"keyed map", "'a' => 1, 'b' => ['x', 'y']", json{{"a", 1}, {"b", {"x", "y"}}}},
        {"keyed without blanks", "'a'=>'b'", json{{"a", "b"}}},
        {"mixed keyed and unkeyed", "'x', 'a' => 1, 'y'", json{{"a", 1}}},
        {"integer key", "1 => 'a'", std::nullopt},
        {"list key", "['k'] => 'a'", std::nullopt},
        {"= without >", "'a' = 'b'", std::nullopt},
        {"repeated key: the last wins", "'a' => 1, 'a' => 2", json{{"a", 2}}},
        {"backslash kept", "'a\\b'", json{"a\\b"}},
        {"unterminated string", "'abc", std::nullopt},
        {"missing comma", "'a' 'b'", std::nullopt},
        {"nested empty", "[], [[]]", json{json::array(), json{json::array()}}},
        {"unicode text", "'caf\u00E9 \U0001F600'", json{"caf\u00E9 \U0001F600"}},
    };
    // Each case compares the whole optional, so nullopt must match nullopt exactly.
    for (const Case& c : cases)
        EXPECT_EQ(parse(QString::fromUtf8(c.body)), c.expected) << c.name;

    // Locating: exactly one blank on each side of "=".
    EXPECT_FALSE(parsePHPArrayLiteral("v", QStringLiteral("$v=['a'];")));
    // Two blanks before "=" also fail to match, and so does a statement without its closing "];".
    EXPECT_FALSE(parsePHPArrayLiteral("v", QStringLiteral("$v  = ['a'];")));
    EXPECT_FALSE(parsePHPArrayLiteral("v", QStringLiteral("$v = ['a']")));
    // A statement for another name is skipped, and when the name appears twice the first statement
    // wins, giving ["a"].
    EXPECT_EQ(parsePHPArrayLiteral("v", QStringLiteral("$w = ['z'];\n$v = ['a'];\n$v = ['b'];")), json{"a"});
}

// Shows how the readers treat entries that parse but hold bad values. Some mistakes drop a field,
// some drop the entry, and some drop the whole declaration list.
TEST(PageDataLiterals, DecodingEntries)
{
    auto lists = [](const char* body) { return readLists(QStringLiteral("$corvaReads = [") + body + "];"); };
    // A limit given as the string '5' is not read as an integer, and a limit of 0 reads as unset.
    // The reader does not clamp the way the writer does.
    EXPECT_TRUE(lists("['into' => 'g', 'table' => 't', 'limit' => '5']")[0].limit == std::nullopt);
    EXPECT_TRUE(lists("['into' => 'g', 'table' => 't', 'limit' => 0]")[0].limit == std::nullopt);
    // A table name with a capital letter drops its entry, and so does an into holding a blank. In
    // the second case the valid neighbour is still returned, giving size 1.
    EXPECT_EQ(lists("['into' => 'g', 'table' => 'T']").size(), 0);
    EXPECT_EQ(lists("['into' => 'g h', 'table' => 't'], ['into' => 'ok', 'table' => 't']").size(), 1);
    // A single element that is not a map makes the whole array unreadable, so even the good entry
    // is lost.
    EXPECT_EQ(lists("['into' => 'g', 'table' => 't'], 'stray'").size(), 0);  // not a list of maps
    // An invalid order drops only the order. A filter value with ';' drops the filter pair, which
    // is why filterColumn comes back unset. A bad date column drops just that name, and an unknown
    // date format reads as empty text.
    const auto odd = lists("['into' => 'g', 'table' => 't', 'order' => 'c:up', 'filterColumn' => 'c', "
                           "'filterValue' => 'a;b', 'dateColumns' => ['ok', 'Bad', 'fine'], 'dateFormat' => 'Y']");
    ASSERT_EQ(odd.size(), 1);
    EXPECT_FALSE(odd[0].order);
    EXPECT_FALSE(odd[0].filterColumn);
    EXPECT_EQ(odd[0].dateColumns, QStringList({"ok", "fine"}));
    EXPECT_EQ(odd[0].dateFormat, "");
    // A non-string element in dateColumns empties the whole list, not just that element.
    EXPECT_EQ(lists("['into' => 'g', 'table' => 't', 'dateColumns' => ['a', 1]]")[0].dateColumns, QStringList());

    auto values = [](const char* body) { return readValues(QStringLiteral("$corvaValues = [") + body + "];"); };
    // count needs no column. sum without a column is dropped, min with a column is kept, and
    // median is not a known aggregate.
    EXPECT_EQ(values("['into' => 'k', 'table' => 't', 'aggregate' => 'count']").size(), 1);
    EXPECT_EQ(values("['into' => 'k', 'table' => 't', 'aggregate' => 'sum']").size(), 0);
    EXPECT_EQ(values("['into' => 'k', 'table' => 't', 'aggregate' => 'min', 'column' => 'a']").size(), 1);
    EXPECT_EQ(values("['into' => 'k', 'table' => 't', 'aggregate' => 'median', 'column' => 'a']").size(), 0);

    auto charts = [](const char* body) { return readCharts(QStringLiteral("$corvaCharts = [") + body + "];"); };
    // An unknown bucket or a bad split name falls back to empty text, and a negative top reads as
    // unset. The entry itself is kept.
    const auto chart = charts("['into' => 'c', 'table' => 't', 'labelColumn' => 'l', 'aggregate' => 'count', "
                              "'bucket' => 'year', 'top' => -1, 'split' => 'Bad']");
    ASSERT_EQ(chart.size(), 1);
    EXPECT_EQ(chart[0].bucket, "");
    EXPECT_FALSE(chart[0].top);
    EXPECT_EQ(chart[0].split, "");
    // top must be an integer of at least 1: 0 and the quoted '3' read as unset, while 1 and 2 are
    // kept.
    for (const auto& [top, read] : std::initializer_list<std::pair<const char*, std::optional<qint64>>>{
             {"0", std::nullopt}, {"1", 1}, {"2", 2}, {"'3'", std::nullopt}}) {
        const auto topped = charts(("['into' => 'c', 'table' => 't', 'labelColumn' => 'l', 'aggregate' => 'count', 'top' => "
                                    + std::string(top) + "]")
                                       .c_str());
        ASSERT_EQ(topped.size(), 1) << top;
        EXPECT_EQ(topped[0].top, read) << top;
    }
    // max is refused for charts even with a value column, and the entry is dropped.
    EXPECT_EQ(charts("['into' => 'c', 'table' => 't', 'labelColumn' => 'l', 'aggregate' => 'max', "
                     "'valueColumn' => 'v']")
                  .size(),
              0);

    const auto mutations = readMutations(QStringLiteral(
        "$corvaMutations = [['into' => 'g', 'table' => 't', 'delete' => 1, 'update' => '1']];"));
    ASSERT_EQ(mutations.size(), 1);
    EXPECT_FALSE(mutations[0].allowDelete);  // the integer 1 is not the string "1"
    EXPECT_TRUE(mutations[0].allowUpdate);

    // In the keyed form the key is the target, and the map's own 'into' is ignored. "none" has no
    // valid column left once 'B' is removed, so it is dropped. A non-map value is dropped too,
    // leaving one search.
    const auto searches = readSearchDecls(QStringLiteral(
        "$corvaSearches = ['key-grid' => ['into' => 'other', 'table' => 't', 'columns' => ['a', 'B']], "
        "'none' => ['table' => 't', 'columns' => ['B']], 'x' => 'not a map'];"));
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0], (SearchDecl{"key-grid", "t", {"a"}}));
    // The unkeyed form, with 'into' inside each map, is read as well.
    EXPECT_EQ(readSearchDecls(QStringLiteral("$corvaSearches = [['into' => 'g', 'table' => 't', 'columns' => ['a']]];")),
              (QList<SearchDecl>{{"g", "t", {"a"}}}));

    // In the shown cases a pair is accepted when its input is in the third argument and its column
    // is in the fourth, and rejected when either name is missing.
    EXPECT_TRUE(bindingPairAllowed("title", "title", {"title"}, {"title", "due"}));
    EXPECT_FALSE(bindingPairAllowed("title", "gone", {"title"}, {"title"}));
    EXPECT_FALSE(bindingPairAllowed("other", "title", {"title"}, {"title"}));
}

// Real php evaluates everything we write; its json_encode must equal our reading.
TEST(PageDataLiterals, PhpReadsWhatWeReadDifferential)
{
    // A fixed seed makes the generated pages the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(20261213);
    auto pick = [&](const QStringList& from) { return from[int(random.bounded(from.size()))]; };
    auto maybe = [&]() { return random.bounded(2) == 0; };
    // The lists hold both writable and refused text. "A-b_C" has capitals, and the values contain
    // a newline, double quotes, "$" and "<?php ?>", which a single-quoted PHP string must keep
    // literally.
    const QStringList names{"orders", "amount", "created_at", "status", "a", "x9_y", "t_" + QString(60, u'z')};
    const QStringList ids{"orders-grid", "orders-kpi-count", "x", "A-b_C", "tasks-time-r2", QString(80, u'n')};
    const QStringList values{"open", "Open (new)", "a@b.c:1/2", "caf\u00E9 \u00BD", "x\ny", "\"double\"", "$dollar",
                             "<?php ?>", "a=>b", "[x]", ""};

    const int pages = 40;
    QString script = QStringLiteral("<?php\n$out = [];\n");
    QList<QString> texts;
    for (int p = 0; p < pages; ++p) {
        QList<ListDecl> lists;
        QList<ValueDecl> vals;
        QList<ChartDecl> charts;
        QList<SearchDecl> searches;
        QList<MutationDecl> mutations;
        for (int i = int(random.bounded(4)); i > 0; --i) {
            ListDecl d{pick(ids), pick(names)};
            // A limit between -100 and 1099 exercises clamping at both ends. A range between -10
            // and 4989 crosses both range bounds.
            if (maybe()) d.limit = qint64(random.bounded(1200)) - 100;
            // The lower-case ":desc" goes through the writer's upper-casing of the direction.
            if (maybe()) d.order = pick(names) + (maybe() ? ":ASC" : ":desc");
            if (maybe()) { d.range = qint64(random.bounded(5000)) - 10; d.rangeColumn = pick(names); }
            if (maybe()) { d.filterColumn = pick(names); d.filterValue = pick(values); }
            if (maybe()) { d.dateColumns = {pick(names), pick(names)}; d.dateFormat = pick({"d/m/Y", "j M Y"}); }
            lists << d;
        }
        for (int i = int(random.bounded(4)); i > 0; --i)
            vals << ValueDecl{pick(ids), pick(names), pick({"count", "sum", "avg", "max"}),
                              maybe() ? std::optional<QString>(pick(names)) : std::nullopt, pick(names),
                              maybe() ? std::optional<qint64>(random.bounded(90)) : std::nullopt,
                              maybe() ? std::optional<QString>(pick(names)) : std::nullopt, pick(values)};
        for (int i = int(random.bounded(3)); i > 0; --i)
            charts << ChartDecl{pick(ids), pick(names), pick(names),
                                maybe() ? std::optional<QString>(pick(names)) : std::nullopt,
                                pick({"count", "sum", "avg"}), pick({"", "date", "week"}),
                                maybe() ? std::optional<qint64>(random.bounded(10)) : std::nullopt, pick(names),
                                maybe() ? std::optional<qint64>(random.bounded(90)) : std::nullopt,
                                std::nullopt, std::nullopt, maybe() ? pick(names) : QString()};
        // Distinct keys: php and our reader agree on repeats, but the map would hide the second entry.
        QStringList used;
        for (int i = int(random.bounded(3)); i > 0; --i) {
            const QString into = pick(ids);
            if (!used.contains(into)) {
                used << into;
                searches << SearchDecl{into, pick(names), {pick(names), pick(names)}};
            }
        }
        for (int i = int(random.bounded(3)); i > 0; --i)
            mutations << MutationDecl{pick(ids), pick(names), maybe(), maybe()};
        // The binding is not filtered by the writer the way the declarations are, so a refusal
        // here would throw out of pageText and fail the test.
        const FormBinding binding{pick(names), {{pick(names), pick(names)}, {pick(names), pick(names)}},
                                  {pick(names), pick(names)}};
        // What the writer refuses never reaches a page.
        const auto writable = [](auto& decls) {
            // A declaration is removed exactly when its phpLiteral throws SurfaceError. Any other
            // exception still propagates.
            decls.removeIf([](const auto& decl) {
                try {
                    phpLiteral(decl);
                    return false;
                } catch (const SurfaceError&) {
                    return true;
                }
            });
        };
        writable(lists);
        writable(vals);
        writable(charts);
        writable(searches);
        writable(mutations);
        const QString text = pageText(lists, searches, vals, charts, mutations, binding);
        texts << text;
        // Each page in its own function scope, from the same text we parse.
        QString body = text;
        // Drops the "<?php" line and the require line. The script brings its own opening tag, and
        // the temporary directory holds only check.php.
        body.remove(0, body.indexOf(u'\n') + 1);
        body.remove(QStringLiteral("require_once __DIR__ . '/includes/app.php';\n"));
        // Wrapping each page in a closure keeps its variables local, so an unset variable on one
        // page cannot pick up a value from another. The closure returns the six arrays under their
        // names.
        script += QStringLiteral("$out[] = (function () {\n%1\nreturn ['corvaBinding' => $corvaBinding, 'corvaReads' => "
                                 "$corvaReads, 'corvaSearches' => $corvaSearches, 'corvaValues' => $corvaValues, "
                                 "'corvaCharts' => $corvaCharts, 'corvaMutations' => $corvaMutations];\n})();\n")
                      .arg(body);
    }
    // With JSON_THROW_ON_ERROR, an encoding failure ends php with an error, which the exit-code
    // check below catches.
    script += QStringLiteral("echo json_encode($out, JSON_THROW_ON_ERROR);\n");
    TestSupport::TempDir dir;
    const QString path = dir.write("check.php", script.toUtf8());
    // Reporting every level to stderr makes notices, such as an undefined variable, show up in
    // err, which must stay empty.
    const auto result = TestSupport::run(TestSupport::phpPath(), {"-d", "error_reporting=E_ALL", "-d", "display_errors=stderr", path});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    const json php = json::parse(result.out.toStdString());
    // There must be one encoded result per page, in the order the pages were generated.
    ASSERT_EQ(php.size(), size_t(pages));
    // parsePHPArrayLiteral and PHP must agree for all six variables on every page. PHP arrays with
    // string keys encode as JSON objects and lists as JSON arrays, and the reader has to produce
    // the same shapes.
    for (int p = 0; p < pages; ++p)
        for (const char* name : {"corvaBinding", "corvaReads", "corvaSearches", "corvaValues", "corvaCharts",
                                 "corvaMutations"})
            EXPECT_EQ(parsePHPArrayLiteral(QString::fromLatin1(name), texts[p]), php[p][name])
                << "page " << p << " " << name << "\n" << texts[p].toStdString();
}

// Whatever the user typed into a page, the reader returns.
TEST(PageDataLiterals, ReaderSurvivesRandomAndMutatedText)
{
    // Results are thrown away. The test fails only if a reader crashes, hangs or throws on some
    // input.
    QRandomGenerator random(7);
    const QString seed = pageText({ListDecl{"g", "t", 5, QString("a:ASC")}}, {SearchDecl{"g", "t", {"a"}}},
                                  {ValueDecl{"k", "t", "count"}}, {ChartDecl{"c", "t", "l", std::nullopt, "count"}},
                                  {MutationDecl{"g", "t", true, true}}, FormBinding{"t", {{"a", "a"}}, {"a"}});
    // The alphabet holds mostly characters that matter to the grammar (brackets, quote, comma,
    // "=>", blanks, line ends, sign, backslash), so random text often comes close to valid.
    const QString alphabet = QStringLiteral("[]',=> \t\r\n$abc019-+;:\\\"");
    const QStringList names{"corvaReads", "corvaSearches", "corvaValues", "corvaCharts", "corvaMutations",
                            "corvaBinding"};
    auto readEverything = [&](const QString& text) {
        for (const QString& name : names)
            (void)parsePHPArrayLiteral(name, text);
        (void)readLists(text);
        (void)readValues(text);
        (void)readCharts(text);
        (void)readMutations(text);
        (void)readSearchDecls(text);
    };
    // One iteration in three writes up to 199 random characters between "$corvaReads = [" and
    // "];". The other two apply 1 to 5 edits to the seed page: delete 1 to 7 characters, insert
    // one, or replace one.
    for (int i = 0; i < 3000; ++i) {
        QString text;
        if (i % 3 == 0) {
            const int length = int(random.bounded(200));
            text = QStringLiteral("$corvaReads = [");
            for (int k = 0; k < length; ++k)
                text += alphabet[int(random.bounded(alphabet.size()))];
            text += QStringLiteral("];");
        } else {
            text = seed;
            for (int edits = int(random.bounded(1, 6)); edits > 0; --edits) {
                // At most 5 deletions of 7 characters, 35 in all, are taken from the much longer
                // seed, so the text never becomes empty, and at is always a valid index for the
                // replace case.
                const int at = int(random.bounded(text.size()));
                switch (random.bounded(3)) {
                case 0: text.remove(at, int(random.bounded(1, 8))); break;
                case 1: text.insert(at, alphabet[int(random.bounded(alphabet.size()))]); break;
                default: text[at] = alphabet[int(random.bounded(alphabet.size()))]; break;
                }
            }
        }
        readEverything(text);
    }
    // Deep nesting stays within the bound and reads as absent.
    const QString deep = QStringLiteral("$corvaReads = [") + QString(200000, u'[') + QString(200000, u']') + "];";
    EXPECT_FALSE(parsePHPArrayLiteral("corvaReads", deep));
    readEverything(deep);
    // Forty levels still parse, so the nesting bound lies between 40 and 200000.
    const QString shallow = QStringLiteral("$corvaReads = [") + QString(40, u'[') + QString(40, u']') + "];";
    EXPECT_TRUE(parsePHPArrayLiteral("corvaReads", shallow));
}

// Every page the builder makes can be written and read back unchanged, apart
// from what the text form leaves out: a range column without a range, date
// columns without a date format.
TEST(PageDataLiterals, BuilderPagesSurviveTheRoundTrip)
{
    // Any page text the builder's output cannot be written as fails at once with the page's name.
    for (const auto& page : DashboardMatrix::pages()) {
        const auto& out = page.output;
        QString text;
        ASSERT_NO_THROW(text = pageText(out.lists, out.searches, out.values, out.charts, out.mutations, out.binding))
            << page.name;
        // The expectations are adjusted the same way the text form drops fields. Date columns
        // vanish when the date format is empty, and a value's or chart's range column vanishes
        // when there is no range.
        auto lists = out.lists;
        for (auto& l : lists)
            if (l.dateFormat.isEmpty())
                l.dateColumns.clear();
        auto values = out.values;
        for (auto& v : values)
            if (!v.range)
                v.rangeColumn.reset();
        auto charts = out.charts;
        for (auto& c : charts)
            if (!c.range)
                c.rangeColumn.reset();
        EXPECT_EQ(readLists(text), lists) << page.name;
        EXPECT_EQ(readValues(text), values) << page.name;
        EXPECT_EQ(readCharts(text), charts) << page.name;
        // Searches and mutations have no dropped fields, so they are compared as built.
        EXPECT_EQ(readSearchDecls(text), out.searches) << page.name;
        EXPECT_EQ(readMutations(text), out.mutations) << page.name;
    }
}

// Writer and reader take the same values: a declaration is either written and
// read back unchanged, or refused by the writer, never written to vanish.
TEST(PageDataLiterals, WriterRefusesWhatTheReaderWouldDrop)
{
    using Decl = std::variant<ListDecl, ValueDecl, ChartDecl, SearchDecl, MutationDecl, FormBinding>;
    // The lengths sit on either side of the bounds: an into of 80 characters is written and 81 is
    // refused, a table of 64 characters is written and 65 is refused.
    const QString id80(80, u'g'), id81(81, u'g');
    // name64 begins with a letter, so its length is the only thing tested.
    const QString name64 = QStringLiteral("n") + QString(63, u'a'), name65 = name64 + u'a';
    const auto list = [](auto set) {
        ListDecl d{"g", "t"};
        set(d);
        return d;
    };
    // The base chart is a valid sum over "amount", so each setter alone decides whether the chart
    // is written.
    const auto chart = [](auto set) {
        ChartDecl d{"c", "t", "label", QString("amount"), "sum"};
        set(d);
        return d;
    };
    struct Case {
        const char* name;
        Decl decl;
        bool written;
    };
    // written states whether the writer must produce text. When it does, the matching reader must
    // return the declaration unchanged.
    const Case cases[] = {
        {"80-character target", ListDecl{id80, "t"}, true},
        {"81-character target", ListDecl{id81, "t"}, false},
        {"target with a dot", ListDecl{"orders.grid", "t"}, false},
        {"64-character table", ListDecl{"g", name64}, true},
        {"65-character table", ListDecl{"g", name65}, false},
        {"upper-case table", ListDecl{"g", "Orders"}, false},
        {"order on a name", list([](auto& d) { d.order = "total:DESC"; }), true},
        {"order with another direction", list([](auto& d) { d.order = "total:up"; }), false},
        {"order on a column that is no name", list([](auto& d) { d.order = "Total:ASC"; }), false},
        {"64-character filter value", list([](auto& d) { d.filterColumn = "s"; d.filterValue = QString(64, u'v'); }), true},
        {"65-character filter value", list([](auto& d) { d.filterColumn = "s"; d.filterValue = QString(65, u'v'); }), false},
        {"filter without a value", list([](auto& d) { d.filterColumn = "s"; }), false},
        {"filter column that is no name", list([](auto& d) { d.filterColumn = "S"; d.filterValue = "v"; }), false},
        {"date format of the three", list([](auto& d) { d.dateColumns = {"due"}; d.dateFormat = "m/d/Y"; }), true},
        {"other date format", list([](auto& d) { d.dateColumns = {"due"}; d.dateFormat = "Y-m-d"; }), false},
        {"date column that is no name", list([](auto& d) { d.dateColumns = {"Due"}; d.dateFormat = "m/d/Y"; }), false},
        {"sum over a name", ValueDecl{"k", "t", "sum", QString("total")}, true},
        {"sum over a column that is no name", ValueDecl{"k", "t", "sum", QString("Total")}, false},
        {"sum without a column", ValueDecl{"k", "t", "sum"}, false},
        {"count over any quotable text", ValueDecl{"k", "t", "count", QString("Any Thing")}, true},
        {"unknown value aggregate", ValueDecl{"k", "t", "median", QString("total")}, false},
        {"chart top of 1", chart([](auto& d) { d.top = 1; }), true},
        {"chart top of 0", chart([](auto& d) { d.top = 0; }), false},
        {"chart bucket of the three", chart([](auto& d) { d.bucket = "week"; }), true},
        {"other chart bucket", chart([](auto& d) { d.bucket = "year"; }), false},
        {"chart split that is no name", chart([](auto& d) { d.split = "Region"; }), false},
        {"chart value that is no name", chart([](auto& d) { d.valueColumn = "Amount"; }), false},
        {"chart aggregate of values only", chart([](auto& d) { d.aggregate = "max"; }), false},
        {"search over names", SearchDecl{"g", "t", {"name", "email"}}, true},
        {"search column that is no name", SearchDecl{"g", "t", {"name", "E-mail"}}, false},
        {"search without columns", SearchDecl{"g", "t", {}}, false},
        {"mutation on an 81-character target", MutationDecl{id81, "t", true, true}, false},
        {"binding", FormBinding{"t", {{"email", "email"}}, {"email"}}, true},
        {"binding without pairs", FormBinding{"t", {}, {}}, false},
        {"binding input that is no name", FormBinding{"t", {{"Email", "email"}}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QString> text;
        try {
            // A search is written next to a list with the same into and table. Only the search
            // reader is checked for it.
            text = std::visit(
                [](const auto& d) -> QString {
                    using T = std::decay_t<decltype(d)>;
                    if constexpr (std::is_same_v<T, ListDecl>)
                        return pageText({d}, {}, {}, {}, {});
                    else if constexpr (std::is_same_v<T, SearchDecl>)
                        return pageText({ListDecl{"g", "t"}}, {d}, {}, {}, {});
                    else if constexpr (std::is_same_v<T, ValueDecl>)
                        return pageText({}, {}, {d}, {}, {});
                    else if constexpr (std::is_same_v<T, ChartDecl>)
                        return pageText({}, {}, {}, {d}, {});
                    else if constexpr (std::is_same_v<T, MutationDecl>)
                        return pageText({}, {}, {}, {}, {d});
                    else
                        return pageText({}, {}, {}, {}, {}, d);
                },
                c.decl);
        } catch (const SurfaceError& error) {
            // A refused declaration must throw only invalidOutput. It then leaves text empty, so
            // it counts as not written.
            EXPECT_EQ(error.kind(), SurfaceError::Case::invalidOutput);
        }
        // This catches both a refusal that should have been written and text for a declaration
        // that should have been refused.
        EXPECT_EQ(text.has_value(), c.written);
        if (!text)
            continue;
        std::visit(
            [&](const auto& d) {
                using T = std::decay_t<decltype(d)>;
                if constexpr (std::is_same_v<T, ListDecl>)
                    EXPECT_EQ(readLists(*text), QList<ListDecl>{d});
                else if constexpr (std::is_same_v<T, SearchDecl>)
                    EXPECT_EQ(readSearchDecls(*text), QList<SearchDecl>{d});
                else if constexpr (std::is_same_v<T, ValueDecl>)
                    EXPECT_EQ(readValues(*text), QList<ValueDecl>{d});
                else if constexpr (std::is_same_v<T, ChartDecl>)
                    EXPECT_EQ(readCharts(*text), QList<ChartDecl>{d});
                else if constexpr (std::is_same_v<T, MutationDecl>)
                    EXPECT_EQ(readMutations(*text), QList<MutationDecl>{d});
                else
                    EXPECT_EQ(SurfacePage::readBinding(*text), d);
            },
            c.decl);
    }
}
