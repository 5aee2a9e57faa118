/*
 * Table-driven checks of the model reply readers: comma repair and lenient JSON reading, removing
 * the database section, node counts, salvage, the five kinds of database declarations, filling
 * field names, and reading field names and grid columns. Each test lists cases as structs of a
 * name, an input and the expected result, and compares them one by one, with the case name printed
 * on a mismatch. The PrintTo overloads give gtest a readable form of the declaration structs in
 * those messages. The salvage test without a catalog changes the resources folder and the catalog
 * rules, and puts both back before it ends so the tests after it see the shipped catalog.
 */
#include "ai/VarnelithCoreModel.h"

#include "ai/SalvageCases.h"
#include "common/Platform.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "surface/SurfaceValidator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using Model = VarnelithCoreModel;

// gtest calls these printers only to show the values in a failed comparison, so they affect
// messages and never results.
void PrintTo(const Model::DeclaredBinding& b, std::ostream* out)
{
    *out << b.table.toStdString() << " {";
    // Prints each key:value pair of the map in the container's own iteration order.
    for (auto it = b.map.begin(); it != b.map.end(); ++it)
        *out << ' ' << it.key().toStdString() << ':' << it.value().toStdString();
    *out << " }";
}
void PrintTo(const Model::DeclaredList& d, std::ostream* out)
{
    *out << '(' << d.into.toStdString() << ", " << d.table.toStdString() << ')';
}
void PrintTo(const Model::DeclaredValue& d, std::ostream* out)
{
    *out << '(' << d.into.toStdString() << ", " << d.table.toStdString() << ", " << d.aggregate.toStdString() << ", "
         << d.column.toStdString() << ", " << d.filterColumn.toStdString() << ", " << d.filterValue.toStdString()
         << ')';
}
void PrintTo(const Model::DeclaredChart& d, std::ostream* out)
{
    *out << '(' << d.into.toStdString() << ", " << d.table.toStdString() << ", " << d.labelColumn.toStdString()
         << ", " << d.valueColumn.toStdString() << ", " << d.aggregate.toStdString() << ')';
}
void PrintTo(const Model::DeclaredMutation& d, std::ostream* out)
{
    *out << '(' << d.into.toStdString() << ", " << d.table.toStdString() << ", " << d.allowDelete << ", "
         << d.allowUpdate << ')';
}
// The keys are joined with commas, so (orders: total,city) reads as one grid and its two columns.
void PrintTo(const Model::GridColumns& g, std::ostream* out)
{
    *out << '(' << g.id.toStdString() << ": " << g.keys.join(u',').toStdString() << ')';
}

namespace {

// Literals are decoded as UTF-8, so non-ASCII text such as "café" or "İ" reaches the readers
// intact.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// A reply whose "database" object is `database`, around a one-node surface.
QString withDatabase(const char* database)
{
    // The database text is spliced in raw, not parsed, so cases can pass a string, an array or
    // malformed text in its place and test how the reader handles it.
    return q(R"({"surface": "s", "root": {"type": "Stack", "id": "page"}, "database": )") + q(database) + u'}';
}

// One case of a declaration reader: a name for the failure message, the text of the "database"
// object, and the declarations expected, in their expected order.
template <typename Declaration>
struct DeclarationCase {
    const char* name;
    const char* database;
    QList<Declaration> declarations;
};

// Any reader with the shape QList<Declaration>(const QString&) can be checked this way; each
// case's text is first wrapped by withDatabase.
template <typename Declaration>
void expectDeclarations(QList<Declaration> (*read)(const QString&),
                        const std::vector<DeclarationCase<Declaration>>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(read(withDatabase(c.database)), c.declarations) << c.name;
}

}  // namespace

// Two textual repairs: a comma is added where a line ends in a quote or a closing brace and the
// next line starts with a quote, and a comma followed only by white space before } or ] is
// removed. They work on the raw text, so they also change string contents: "x,  }" becomes "x}".
TEST(ModelReplies, CommaRepairs)
{
    // text is what the model sent and repaired is the exact output expected, byte for byte.
    struct Case {
        const char* name;
        QString text;
        QString repaired;
    } cases[] = {
        {"missing comma after a quote across LF, indentation kept",
         q("{\n  \"a\": \"x\"\n  \"b\": 1\n}"), q("{\n  \"a\": \"x\",\n  \"b\": 1\n}")},
        {"across CRLF: the carriage return goes, the indentation stays",
         q("{\r\n\t\"a\": {}\r\n\t\t\"b\": 1\r\n}"), q("{\r\n\t\"a\": {},\n\t\t\"b\": 1\r\n}")},
        {"blanks before the line break are dropped", q("{\"a\": \"x\" \t \n    \"b\": 2}"),
         q("{\"a\": \"x\",\n    \"b\": 2}")},
        {"a line starting with something else gets no comma", q("{\"a\": \"x\"\n  1}"), q("{\"a\": \"x\"\n  1}")},
        {"a value line ending in a number gets no comma", q("{\"a\": 1\n\"b\": 2}"), q("{\"a\": 1\n\"b\": 2}")},
        {"trailing comma before a brace", q("{\"a\": 1,}"), q("{\"a\": 1}")},
        {"trailing comma and line breaks before a bracket", q("{\"a\": [1, 2,\n\r\n  ]}"), q("{\"a\": [1, 2]}")},
        {"Unicode white space counts as white space", q("{\"a\": [1,\u2003\u00a0]}"), q("{\"a\": [1]}")},
        {"both act inside strings", q("{\"a\": \"x,  }\"}"), q("{\"a\": \"x}\"}")},
        {"both together", q("{\n \"a\": [1,]\n \"b\": {\"c\": 2,},\n}"), q("{\n \"a\": [1]\n \"b\": {\"c\": 2}}")},
    };
    // In the CRLF case "{}\r\n\t\t" becomes "{},\n\t\t": the comma goes in, the carriage return is
    // dropped, and the line feed and indentation stay.
    for (const Case& c : cases)
        EXPECT_EQ(Model::repairCommas(c.text), c.repaired) << c.name;
}

// The lenient reader finds the object in prose or code fences, repairs commas only when a strict
// parse fails, accepts only documents whose "root" is an object, and returns nothing past 256
// levels of nesting. In the cases, a text that already parses keeps its "x, ]" string, while the
// same string in a text that needs repair loses the comma.
TEST(ModelReplies, LenientReading)
{
    const json doc = json::parse(R"({"surface": "s", "root": {"type": "Text", "id": "a", "text": "Hi"}})");
    // Nesting of exactly `levels` containers: the document, "root" and arrays below it.
    const auto nested = [](int levels) {
        // The outer object and "root" are two levels, so nested(256) puts 254 arrays under "x".
        const int arrays = levels - 2;
        return q(R"({"root": {"x": )") + QString(arrays, u'[') + QString(arrays, u']') + q("}}");
    };
    // The expected document for 256 levels: "x" holds one array and the loop nests 253 more inside
    // it, 254 arrays in all.
    json deepest = json::parse(R"({"root": {"x": []}})");
    json* inner = &deepest["root"]["x"];
    for (int i = 0; i < 253; ++i)
        inner = &inner->emplace_back(json::array());

    // A nullopt document means the reader must reject the text; the 257-level cases check that the
    // limit holds both before and after repairs.
    struct Case {
        const char* name;
        QString text;
        std::optional<json> document;
    } cases[] = {
        {"prose around a document", q("Sure! Here it is:\n") + QString::fromStdString(doc.dump()) + q("\nEnjoy."), doc},
        {"code fences", q("```json\n") + QString::fromStdString(doc.dump(2)) + q("\n```"), doc},
        {"missing commas across LF",
         q("{\n  \"surface\": \"s\"\n  \"root\": {\n    \"type\": \"Text\",\n    \"id\": \"a\"\n    \"text\": \"Hi\"\n  }\n}"),
         doc},
        {"missing commas across CRLF",
         q("{\r\n  \"surface\": \"s\"\r\n  \"root\": {\"type\": \"Text\", \"id\": \"a\", \"text\": \"Hi\"}\r\n}"), doc},
        {"trailing commas before } and ]",
         q(R"({"surface": "s", "root": {"type": "Text", "id": "a", "text": "Hi", "children": [],},})"),
         json::parse(R"({"surface": "s", "root": {"type": "Text", "id": "a", "text": "Hi", "children": []}})")},
        {"a repair also changes a string", q(R"({"root": {"text": "x, ]",},})"),
         json::parse(R"({"root": {"text": "x]"}})")},
        {"a text that parses is not repaired", q(R"({"root": {"text": "x, ]"}})"),
         json::parse(R"({"root": {"text": "x, ]"}})")},
        {"parses without a root", q(R"({"surface": "s"})"), std::nullopt},
        {"parses with an array root", q(R"({"surface": "s", "root": [{"type": "Text"}]})"), std::nullopt},
        {"root is no object after repairs either", q("{\"root\": 1,}"), std::nullopt},
        {"malformed beyond the repairs", q(R"({"root": {"type": "Text" "id": "a"}})"), std::nullopt},
        {"no object at all", q("I could not build that."), std::nullopt},
        {"reversed braces", q("} nothing {"), std::nullopt},
        {"nested 256 levels", nested(256), deepest},
        {"nested 257 levels", nested(257), std::nullopt},
        {"257 levels that need repairs", nested(257).replace(q("]]"), q(",]]")), std::nullopt},
        {"brackets inside strings do not nest", q(R"({"root": {"text": ")") + QString(400, u'[') + q("\"}}"),
         json{{"root", {{"text", std::string(400, '[')}}}}},
    };
    // The last case puts 400 "[" characters inside a string; they count as text, not as nesting,
    // so the document stays within the limit.
    for (const Case& c : cases)
        EXPECT_EQ(Model::lenientJSONObject(c.text), c.document) << c.name;
}

// A reply with no "database" key, one that can't be read, or one with no root comes back
// unchanged, prose included. Otherwise only the document is written out again, compact and with
// its keys sorted, and without "database" even when its value is null. The surrounding prose is
// dropped and the repaired form is the one written.
TEST(ModelReplies, StripDatabaseSection)
{
    // stripped is the exact output expected for reply.
    struct Case {
        const char* name;
        QString reply;
        QString stripped;
    } cases[] = {
        {"no database: the reply byte for byte", q("Here:\n{ \"surface\" : \"s\",\n \"root\": {\"id\": \"a\", \"type\": \"Text\"} }\n"),
         q("Here:\n{ \"surface\" : \"s\",\n \"root\": {\"id\": \"a\", \"type\": \"Text\"} }\n")},
        {"unreadable reply unchanged", q("{\"database\": {}, oops"), q("{\"database\": {}, oops")},
        {"no root: unchanged", q(R"({"surface": "s", "database": {"table": "t"}})"),
         q(R"({"surface": "s", "database": {"table": "t"}})")},
        {"database removed, compact with sorted keys",
         q("Sure:\n{\"surface\": \"s\", \"root\": {\"type\": \"Text\", \"text\": \"caf\u00e9 / 1\", \"id\": \"a\"},\n"
           " \"database\": {\"table\": \"orders\", \"map\": {\"email\": \"email\"}}}\nDone."),
         q("{\"root\":{\"id\":\"a\",\"text\":\"caf\u00e9 / 1\",\"type\":\"Text\"},\"surface\":\"s\"}")},
        {"a null database is removed too", q(R"({"root": {"type": "Text"}, "database": null, "extra": [1, 2.5]})"),
         q(R"({"extra":[1,2.5],"root":{"type":"Text"}})")},
        {"the repaired form is what is written",
         q("{\n \"surface\": \"s\"\n \"root\": {\"type\": \"Text\",},\n \"database\": {}\n}"),
         q(R"({"root":{"type":"Text"},"surface":"s"})")},
    };
    // In the "Sure:" case the output begins at the object: the prose before and after it is gone,
    // and the non-ASCII text and the "/" are written out unescaped.
    for (const Case& c : cases)
        EXPECT_EQ(Model::stripDatabaseSection(c.reply), c.stripped) << c.name;
}

// A count is the node itself plus the nodes reached through "children" arrays and through the
// "content" arrays of "items" entries. An array that holds any non-object contributes nothing.
// Examples: root + 2 children + 2 grandchildren = 5, where "children": "x" adds nothing; and root
// + an item content of one node with one child + one more node = 4, where an object "content" and
// an item with only a label add nothing.
TEST(ModelReplies, NodeCounts)
{
    // count is the number expected from nodeCount for node.
    struct Case {
        const char* name;
        json node;
        int count;
    } cases[] = {
        {"one node", json::parse(R"({"type": "Text"})"), 1},
        {"children and their children",
         json::parse(R"({"children": [{"children": [{}, {}]}, {"children": "x"}]})"), 5},
        {"a mixed children array counts nothing",
         json::parse(R"({"children": [{"type": "Text"}, 1], "items": [{"content": [{}]}]})"), 2},
        {"items content, recursively",
         json::parse(R"({"items": [{"content": [{"children": [{}]}, {}]}, {"content": {}}, {"label": "x"}]})"), 4},
        {"items with a non-object entry count nothing", json::parse(R"({"items": [{"content": [{}]}, "x"]})"), 1},
        {"content directly on a node is no child", json::parse(R"({"content": [{}]})"), 1},
        {"not an object", json::array({json::object()}), 0},
    };
    // A "content" key directly on a node is not followed; only "content" inside "items" entries
    // is.
    for (const Case& c : cases) {
        // The mixed case counts 2: the node and the one node in its item content, while the
        // children array holding 1 adds none.
        EXPECT_EQ(Model::nodeCount(c.node), c.count) << c.name;
        // Wrapped as a document's root, the same node must count the same, and a root that is not
        // an object counts 0.
        EXPECT_EQ(Model::documentNodeCount(json{{"surface", "s"}, {"root", c.node}}), c.node.is_object() ? c.count : 0)
            << c.name;
    }
    // A document without a root, with a string root, or not an object at all counts 0.
    EXPECT_EQ(Model::documentNodeCount(json::parse(R"({"surface": "s"})")), 0);
    EXPECT_EQ(Model::documentNodeCount(json::parse(R"({"root": "x"})")), 0);
    EXPECT_EQ(Model::documentNodeCount(json("x")), 0);
}

// The cases are shared in SalvageCases, which lets other tests reuse them.
TEST(ModelReplies, Salvage)
{
    for (const SalvageCases::Case& c : SalvageCases::cases())
        EXPECT_EQ(Model::salvageSurface(c.node), c.salvaged) << c.name;
}

// Without the catalog every type is unknown, the replacements included:
// salvage has nothing to go by and leaves the node as it is.
TEST(ModelReplies, SalvageWithoutCatalogLeavesTheNode)
{
    // An empty temporary folder as the resources folder leaves the validator with no catalog to
    // load.
    const TestSupport::TempDir resources;
    Platform::setResourcesDirectoryOverride(resources.path());
    // The catalog rules are reset so the validator reads the folder again instead of keeping rules
    // it loaded earlier.
    SurfaceValidator::resetCatalogRules();
    const json node = json::parse(
        R"({"type": "Stack", "id": "s", "children": [{"type": "Text", "id": "t", "text": "Hi"}, {"type": "Form"}]})");
    EXPECT_EQ(Model::salvageSurface(node), node);
    // Both are restored even when the expectation fails, since EXPECT_EQ does not return early, so
    // later tests load the shipped catalog again.
    Platform::setResourcesDirectoryOverride({});
    SurfaceValidator::resetCatalogRules();
}

// A binding needs a table that is a name (lower-case start; an upper-case start, 65 characters or
// a trailing line break are rejected) and a map object whose values are all strings. A single
// non-string value rejects the whole map. Entries whose key or column is not a name are dropped
// one by one: "A":"a" fails on its key and "b":"1b" on its column. If no entry is left, there is
// no binding.
TEST(ModelReplies, DeclaredBinding)
{
    using Binding = Model::DeclaredBinding;
    // binding is nullopt when the reader must find nothing.
    struct Case {
        const char* name;
        QString reply;
        std::optional<Binding> binding;
    } cases[] = {
        {"table and map", withDatabase(R"({"table": "signups", "map": {"email": "email", "full_name": "name"}})"),
         Binding{q("signups"), {{q("full_name"), q("name")}, {q("email"), q("email")}}}},
        {"a column with a hyphen is dropped, the others stay",
         withDatabase(R"({"table": "signups", "map": {"email": "e-mail", "name": "name", "Note": "note"}})"),
         Binding{q("signups"), {{q("name"), q("name")}}}},
        {"table beginning with an upper-case letter", withDatabase(R"({"table": "Signups", "map": {"a": "a"}})"),
         std::nullopt},
        {"table of 65 characters",
         withDatabase(("{\"table\": \"" + std::string(65, 't') + "\", \"map\": {\"a\": \"a\"}}").c_str()), std::nullopt},
        {"table ending in a line break", withDatabase(R"({"table": "signups\n", "map": {"a": "a"}})"), std::nullopt},
        {"no entry survives", withDatabase(R"({"table": "signups", "map": {"A": "a", "b": "1b"}})"), std::nullopt},
        {"empty map", withDatabase(R"({"table": "signups", "map": {}})"), std::nullopt},
        {"a map value that is no string spoils the map",
         withDatabase(R"({"table": "signups", "map": {"a": "a", "b": 2}})"), std::nullopt},
        {"map is an array", withDatabase(R"({"table": "signups", "map": [["a", "a"]]})"), std::nullopt},
        {"no table", withDatabase(R"({"map": {"a": "a"}})"), std::nullopt},
        {"database is no object", withDatabase(R"("signups")"), std::nullopt},
        {"no database", q(R"({"root": {"type": "Stack"}})"), std::nullopt},
        {"unreadable reply", q("{\"database\": {\"table\": \"t\", \"map\": {\"a\": \"a\"}}"), std::nullopt},
        {"read leniently",
         q("{\n\"root\": {}\n\"database\": {\"table\": \"t\", \"map\": {\"a\": \"b\",},}\n}"),
         Binding{q("t"), {{q("a"), q("b")}}}},
    };
    // The expected maps list their entries in a different order than the replies, so entry order
    // does not affect the comparison.
    for (const Case& c : cases)
        EXPECT_EQ(Model::bindingFromDatabaseSection(c.reply), c.binding) << c.name;
}

// Lists keep their order; into and table must both be names. The first accepted entry for an into
// wins, and an entry that is rejected does not claim its into, so a later one can still take it.
// If any element of "lists" is not an object, the whole list is lost.
TEST(ModelReplies, DeclaredLists)
{
    expectDeclarations<Model::DeclaredList>(&Model::listDeclarations, {
        {"entries in order",
         R"({"lists": [{"into": "orders_grid", "table": "orders"}, {"into": "people", "table": "customers"}]})",
         {{q("orders_grid"), q("orders")}, {q("people"), q("customers")}}},
        {"one entry per into", R"({"lists": [{"into": "g", "table": "a"}, {"into": "g", "table": "b"}]})",
         {{q("g"), q("a")}}},
        {"a dropped entry takes no into",
         R"({"lists": [{"into": "g", "table": "A"}, {"into": "g", "table": "b"}]})", {{q("g"), q("b")}}},
        {"into must be a name too", R"({"lists": [{"into": "Grid-1", "table": "a"}, {"into": "g", "table": 3}]})", {}},
        {"lists is no array of objects", R"({"lists": [{"into": "g", "table": "a"}, "x"]})", {}},
        {"lists missing", R"({"values": []})", {}},
    });
    // Text with no document gives an empty list rather than an error.
    EXPECT_EQ(Model::listDeclarations(q("no document")), QList<Model::DeclaredList>{});
}

// Value fields in order: into, table, aggregate, column, filterColumn, filterValue. count accepts
// any column text as it is, while sum and max need a named column. An entry rejected for its
// column still claims its into, but one rejected for an unknown aggregate does not. A filter
// splits at the first "=": "status=open = yes " gives status and "open = yes ", untrimmed. A
// filter with an empty value, a bad name before the "=", or that is not a string leaves the filter
// empty but keeps the entry.
TEST(ModelReplies, DeclaredValues)
{
    expectDeclarations<Model::DeclaredValue>(&Model::valueDeclarations, {
        {"count without a column", R"({"values": [{"into": "total", "table": "orders", "aggregate": "count"}]})",
         {{q("total"), q("orders"), q("count"), {}, {}, {}}}},
        {"count takes any column text unchanged",
         R"({"values": [{"into": "total", "table": "orders", "aggregate": "count", "column": "Any Thing*"}]})",
         {{q("total"), q("orders"), q("count"), q("Any Thing*"), {}, {}}}},
        {"every aggregate but count needs a named column",
         R"({"values": [{"into": "a", "table": "t", "aggregate": "sum", "column": "amount"},
                        {"into": "b", "table": "t", "aggregate": "avg", "column": "Amount"},
                        {"into": "c", "table": "t", "aggregate": "min", "column": 3},
                        {"into": "d", "table": "t", "aggregate": "max", "column": "price"},
                        {"into": "e", "table": "t", "aggregate": "median", "column": "price"}]})",
         {{q("a"), q("t"), q("sum"), q("amount"), {}, {}}, {q("d"), q("t"), q("max"), q("price"), {}, {}}}},
        {"first dropped for its column still took the into",
         R"({"values": [{"into": "total", "table": "orders", "aggregate": "sum"},
                        {"into": "total", "table": "orders", "aggregate": "count"}]})",
         {}},
        {"first dropped for its aggregate: the second is kept",
         R"({"values": [{"into": "total", "table": "orders", "aggregate": "median"},
                        {"into": "total", "table": "orders", "aggregate": "count"}]})",
         {{q("total"), q("orders"), q("count"), {}, {}, {}}}},
        {"a filter splits at the first =, untrimmed",
         R"({"values": [{"into": "open", "table": "orders", "aggregate": "count", "filter": "status=open = yes "}]})",
         {{q("open"), q("orders"), q("count"), {}, q("status"), q("open = yes ")}}},
        {"bad filters give no filter and keep the entry",
         R"({"values": [{"into": "a", "table": "t", "aggregate": "count", "filter": "status="},
                        {"into": "b", "table": "t", "aggregate": "count", "filter": "Status=open"},
                        {"into": "c", "table": "t", "aggregate": "count", "filter": "status =open"},
                        {"into": "d", "table": "t", "aggregate": "count", "filter": "status"},
                        {"into": "e", "table": "t", "aggregate": "count", "filter": 5}]})",
         {{q("a"), q("t"), q("count"), {}, {}, {}},
          {q("b"), q("t"), q("count"), {}, {}, {}},
          {q("c"), q("t"), q("count"), {}, {}, {}},
          {q("d"), q("t"), q("count"), {}, {}, {}},
          {q("e"), q("t"), q("count"), {}, {}, {}}}},
        {"into and table must be names",
         R"({"values": [{"into": "card-1", "table": "t", "aggregate": "count"},
                        {"into": "c", "table": "1t", "aggregate": "count"}]})",
         {}},
        {"values is no array", R"({"values": {"into": "c"}})", {}},
    });
}

// Chart fields in order: into, table, labelColumn, valueColumn, aggregate. A sum without a value
// column is rejected but still claims its into. An avg entry, or a label column that is missing or
// not a name, is rejected without claiming it, so in the last case only the fourth entry ("day")
// remains.
TEST(ModelReplies, DeclaredCharts)
{
    expectDeclarations<Model::DeclaredChart>(&Model::chartDeclarations, {
        {"count without a value column",
         R"({"charts": [{"into": "by_city", "table": "orders", "labelColumn": "city", "aggregate": "count"}]})",
         {{q("by_city"), q("orders"), q("city"), {}, q("count")}}},
        {"count takes any value column text",
         R"({"charts": [{"into": "c", "table": "t", "labelColumn": "city", "aggregate": "count", "valueColumn": "X Y"}]})",
         {{q("c"), q("t"), q("city"), q("X Y"), q("count")}}},
        {"sum with a named value column",
         R"({"charts": [{"into": "c", "table": "t", "labelColumn": "city", "aggregate": "sum", "valueColumn": "total"}]})",
         {{q("c"), q("t"), q("city"), q("total"), q("sum")}}},
        {"sum without a value column is dropped but took its into",
         R"({"charts": [{"into": "c", "table": "t", "labelColumn": "city", "aggregate": "sum"},
                        {"into": "c", "table": "t", "labelColumn": "city", "aggregate": "count"}]})",
         {}},
        {"other aggregates and bad label columns take no into",
         R"({"charts": [{"into": "c", "table": "t", "labelColumn": "city", "aggregate": "avg", "valueColumn": "v"},
                        {"into": "c", "table": "t", "labelColumn": "City", "aggregate": "count"},
                        {"into": "c", "table": "t", "aggregate": "count"},
                        {"into": "c", "table": "t", "labelColumn": "day", "aggregate": "count"}]})",
         {{q("c"), q("t"), q("day"), {}, q("count")}}},
    });
}

// "allow" must be an array made only of strings. "delete" and "update" set allowDelete and
// allowUpdate, and any other words are ignored. An entry that allows neither is rejected without
// claiming its into, while the first accepted entry keeps its into against later ones.
TEST(ModelReplies, DeclaredMutations)
{
    expectDeclarations<Model::DeclaredMutation>(&Model::mutationDeclarations, {
        {"delete only", R"({"mutations": [{"into": "g", "table": "t", "allow": ["delete"]}]})",
         {{q("g"), q("t"), true, false}}},
        {"both, with other words beside",
         R"({"mutations": [{"into": "g", "table": "t", "allow": ["update", "insert", "delete"]}]})",
         {{q("g"), q("t"), true, true}}},
        {"neither is dropped and takes no into",
         R"({"mutations": [{"into": "g", "table": "t", "allow": ["insert"]},
                           {"into": "g", "table": "u", "allow": ["update"]}]})",
         {{q("g"), q("u"), false, true}}},
        {"allow must be an array of strings",
         R"({"mutations": [{"into": "a", "table": "t", "allow": ["delete", 1]},
                           {"into": "b", "table": "t", "allow": "delete"},
                           {"into": "c", "table": "t"}]})",
         {}},
        {"one per into", R"({"mutations": [{"into": "g", "table": "t", "allow": ["delete"]},
                                           {"into": "g", "table": "t", "allow": ["update"]}]})",
         {{q("g"), q("t"), true, false}}},
        {"into and table must be names",
         R"({"mutations": [{"into": "G", "table": "t", "allow": ["delete"]},
                           {"into": "g", "table": "t t", "allow": ["delete"]}]})",
         {}},
    });
}

// Each Field reached through children or item contents whose name is missing or not a string gets
// a map key as its name. The key must be contained, ignoring case, in the Field's id or label, and
// exactly one such key must exist. The key is written as the map spells it ("Phone"), and the
// whole document is then written compact with sorted keys. With no change the text comes back byte
// for byte.
TEST(ModelReplies, FillFieldNames)
{
    // Keys are the candidate field names and values are column names; only the keys are written
    // into Fields.
    const QMap<QString, QString> map{{q("email"), q("email")}, {q("name"), q("full_name")}, {q("username"), q("login")},
                                     {q("Phone"), q("phone")}};
    const auto surface = [](const char* root) { return q(R"({"surface": "s", "root": )") + q(root) + u'}'; };
    struct Case {
        const char* name;
        QString text;
        QString filled;
    } cases[] = {
        {"named from its id, written compact with sorted keys",
         surface(R"({"type": "Field", "id": "email_input", "label": "Mail"})"),
         q(R"({"root":{"id":"email_input","label":"Mail","name":"email","type":"Field"},"surface":"s"})")},
        {"named from its label, case-blind, spelled as in the map",
         surface(R"({"type": "Stack", "id": "p", "children": [{"type": "Field", "id": "f1", "label": "Your PHONE"}]})"),
         q(R"({"root":{"children":[{"id":"f1","label":"Your PHONE","name":"Phone","type":"Field"}],"id":"p","type":"Stack"},"surface":"s"})")},
        {"a name that is no string is replaced",
         surface(R"({"type": "Tabs", "id": "t", "items": [{"content": [{"type": "Field", "id": "email", "name": 3}]}]})"),
         q(R"({"root":{"id":"t","items":[{"content":[{"id":"email","name":"email","type":"Field"}]}],"type":"Tabs"},"surface":"s"})")},
        {"two candidates (one key inside another): unchanged byte for byte",
         surface(R"({"type": "Field", "id": "username"})"), surface(R"({"type": "Field", "id": "username"})")},
        {"id and label naming different keys: unchanged",
         surface(R"({"type": "Field", "id": "email", "label": "Name"})"),
         surface(R"({"type": "Field", "id": "email", "label": "Name"})")},
        {"no candidate: unchanged", surface(R"({"type": "Field", "id": "city"})"),
         surface(R"({"type": "Field", "id": "city"})")},
        {"an empty name is left alone", surface(R"({"type": "Field", "id": "email", "name": ""})"),
         surface(R"({"type": "Field", "id": "email", "name": ""})")},
        {"only Fields", surface(R"({"type": "Switch", "id": "email"})"), surface(R"({"type": "Switch", "id": "email"})")},
        {"not reached by the walk", surface(R"({"type": "Stack", "children": [{"type": "Field", "id": "email"}, 1]})"),
         surface(R"({"type": "Stack", "children": [{"type": "Field", "id": "email"}, 1]})")},
        {"unreadable", q("{\"root\": {\"type\": \"Field\", \"id\": \"email\"}"),
         q("{\"root\": {\"type\": \"Field\", \"id\": \"email\"}")},
    };
    // A string name, even an empty one, counts as present, and a Field inside a children array
    // that also holds a non-object is not reached.
    for (const Case& c : cases)
        EXPECT_EQ(Model::fillFieldNames(c.text, map), c.filled) << c.name;

    // Keys are compared in their full lower-case form ("İ" lower-cases to "i̇").
    EXPECT_EQ(Model::fillFieldNames(surface(R"({"type": "Field", "id": "f", "label": "i̇l"})"), {{q("İL"), q("il")}}),
              q(R"({"root":{"id":"f","label":"i̇l","name":"İL","type":"Field"},"surface":"s"})"));
    // An empty key is not taken as contained in every id or label, so the Field stays unnamed.
    EXPECT_EQ(Model::fillFieldNames(surface(R"({"type": "Field", "id": "email"})"), {{QString(), q("x")}}),
              surface(R"({"type": "Field", "id": "email"})"));
}

// fieldNames collects the non-empty string names of Fields, following children and item contents;
// the Switch's name and a Field in a mixed children array are left out. gridColumns lists each
// DataGrid or Table that has an id, in order, with keys only from object columns whose "key" is a
// string. That gives orders: total, city, and people with no keys because its columns are a
// string. The DataGrid without an id is skipped.
TEST(ModelReplies, FieldNamesAndGridColumns)
{
    const QString text = q(R"(Reply: {"surface": "s", "root": {"type": "Stack", "id": "page", "children": [
        {"type": "Field", "id": "a", "name": "email"},
        {"type": "Field", "id": "b", "name": ""},
        {"type": "Field", "id": "c", "name": 4},
        {"type": "Switch", "id": "d", "name": "newsletter"},
        {"type": "DataGrid", "id": "orders", "columns": [{"key": "total"}, {"label": "x"}, "city", {"key": 3}, {"key": "city"}]},
        {"type": "Tabs", "id": "t", "items": [{"content": [
            {"type": "Table", "id": "people", "columns": "name"},
            {"type": "Field", "id": "e", "name": "phone"}]}]},
        {"type": "DataGrid", "columns": [{"key": "x"}]},
        {"type": "Stack", "id": "mixed", "children": [{"type": "Field", "name": "hidden_away"}, 2]}
    ]}})");
    EXPECT_EQ(Model::fieldNames(text), (QSet<QString>{q("email"), q("phone")}));
    EXPECT_EQ(Model::gridColumns(text),
              (QList<Model::GridColumns>{{q("orders"), {q("total"), q("city")}}, {q("people"), {}}}));

    EXPECT_EQ(Model::fieldNames(q("nothing")), QSet<QString>{});
    // A root that is an array gives no grids, and text with no document gives no field names.
    EXPECT_EQ(Model::gridColumns(q(R"({"root": []})")), QList<Model::GridColumns>{});
}
