/*
 * Tests how a model's local-edit reply becomes page files. applyLocalEdit takes LocalEditInputs
 * (project, page, intent, schema, current ids, binding and declarations, plus the whole reply with
 * its "database" object) and the bare surface text. It either returns a GenerationResult or throws
 * VarnelithAIError. The helpers below build a fixed schema with repeated table names, a page
 * holding every kind of target, and replies; attempt folds results and errors into an Outcome so
 * case tables can check either one. Further tests cover the pieces the edit relies on: the kept-id
 * ratio, list/value/chart/mutation derivation, rendering through localEditResult and brace
 * extraction. A fixture test then writes an applied page into a real project, lints it and serves
 * it from SQLite.
 */
#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreModel.h"
#include "ai/VarnelithGenerator.h"
#include "common/PhpLiteral.h"
#include "project/ProjectManager.h"
#include "project/ProjectStoreFixture.h"
#include "surface/SurfacePageReaders.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::json;
using DashboardGenerator::ChartDecl;
using DashboardGenerator::ListDecl;
using DashboardGenerator::MutationDecl;
using DashboardGenerator::SearchDecl;
using DashboardGenerator::ValueDecl;
using Inputs = VarnelithGenerator::LocalEditInputs;
using Field = DatabaseSchema::Field;

// Readable failures: declarations print in their page form.
namespace DashboardGenerator {
// gtest finds these PrintTo overloads by argument-dependent lookup, so they must sit in the
// declarations' own namespace; each prints the declaration's dictionary JSON instead of raw bytes.
void PrintTo(const ListDecl& decl, std::ostream* out) { *out << decl.dictionaryForm().dump(); }
void PrintTo(const ValueDecl& decl, std::ostream* out) { *out << decl.dictionaryForm().dump(); }
void PrintTo(const ChartDecl& decl, std::ostream* out) { *out << decl.dictionaryForm().dump(); }
void PrintTo(const MutationDecl& decl, std::ostream* out) { *out << decl.dictionaryForm().dump(); }
// Prints the table, each input->column pair and the comma-joined required inputs, e.g. "orders {
// customer->customer email->email } required: customer".
void PrintTo(const FormBinding& binding, std::ostream* out)
{
    *out << binding.table.toStdString() << " {";
    for (auto it = binding.map.cbegin(); it != binding.map.cend(); ++it)
        *out << " " << it.key().toStdString() << "->" << it.value().toStdString();
    *out << " } required: " << binding.requiredInputs.join(u',').toStdString();
}
}  // namespace DashboardGenerator

namespace SurfacePage {
// One line per kind, in the same order the DataSpecs aggregates in the tests are written: lists,
// values, charts, mutations, searches.
void PrintTo(const DataSpecs& specs, std::ostream* out)
{
    // A generic lambda, so one printer serves every declaration list type; each element only needs
    // dictionaryForm().
    const auto print = [out](const char* kind, const auto& decls) {
        *out << kind << ":";
        for (const auto& decl : decls)
            *out << " " << decl.dictionaryForm().dump();
        *out << "\n";
    };
    print("lists", specs.lists);
    print("values", specs.values);
    print("charts", specs.charts);
    print("mutations", specs.mutations);
    print("searches", specs.searches);
}
}  // namespace SurfacePage

namespace {

// Two tables share "orders" and two share "logs": the first of each wins
// wherever columns are looked up by table name.
DatabaseSchema schema()
{
    // The bool in each Field is true only for orders.customer and customers.name; the binding
    // cases expect exactly those columns as required inputs.
    const auto text = DatabaseSchema::FieldType::text;
    const auto number = DatabaseSchema::FieldType::number;
    DatabaseSchema s;
    // The first "logs" has no fields and the later "logs" only "message", so lookups by name see
    // an empty logs table. The later "orders" adds only "note", which therefore never counts as an
    // orders column.
    s.tables = {
        {QStringLiteral("orders"),
         {Field{"id", number, false}, Field{"customer", text, true}, Field{"email", text, false},
          Field{"total", number, false}, Field{"status", text, false}},
         {}, {}, {}},
        {QStringLiteral("customers"), {Field{"id", number, false}, Field{"name", text, true}, Field{"email", text, false}},
         {}, {}, {}},
        {QStringLiteral("invoices"), {Field{"id", number, false}, Field{"customer", text, false}, Field{"total", number, false}},
         {}, {}, {}},
        {QStringLiteral("logs"), {}, {}, {}, {}},
        {QStringLiteral("logs"), {Field{"message", text, false}}, {}, {}, {}},
        {QStringLiteral("orders"), {Field{"note", text, false}}, {}, {}, {}},
    };
    return s;
}

// A page with every kind of target: Fields (one unnamed), a DataGrid whose
// columns fit two tables, a Table that fits one, a grid without columns, a
// Card and a Chart, one of them inside a Tabs item.
json shopRoot()
{
    // Ten ids in all: page, customer-field, email-field, note, orders_grid, people, empty_grid,
    // revenue, tabs and by_status. orders_grid's keys (customer, total) fit both orders and
    // invoices. people's keys (name, email; the keyless column is skipped) fit only customers.
    return json::parse(R"({"type": "Stack", "id": "page", "children": [
        {"type": "Field", "id": "customer-field", "label": "Customer", "name": "customer"},
        {"type": "Field", "id": "email-field", "label": "Email"},
        {"type": "Field", "id": "note", "name": "note"},
        {"type": "DataGrid", "id": "orders_grid", "columns": [{"key": "customer", "label": "Customer"}, {"key": "total"}]},
        {"type": "Table", "id": "people", "columns": [{"key": "name"}, {"label": "no key"}, {"key": "email"}]},
        {"type": "DataGrid", "id": "empty_grid", "columns": []},
        {"type": "Card", "id": "revenue", "title": "Revenue"},
        {"type": "Tabs", "id": "tabs", "items": [{"label": "Chart", "content": [{"type": "Chart", "id": "by_status"}]}]}
    ]})");
}

// The surface alone, without the "database" object, as applyLocalEdit takes it for its second
// argument; by default the shop page under the name "Shop".
QString surfaceText(const json& root = shopRoot(), const std::string& name = "Shop")
{
    return QString::fromStdString(json{{"surface", name}, {"root", root}}.dump());
}

// The model's whole reply: the surface with its "database" object.
QString replyWith(const json& database, const json& root = shopRoot())
{
    return QString::fromStdString(json{{"surface", "Shop"}, {"root", root}, {"database", database}}.dump());
}

// A plain edit of page "shop" with no current surface, binding or declarations; each test sets
// those fields per case before calling applyLocalEdit.
Inputs inputs(const json& database, const json& root = shopRoot())
{
    Inputs in;
    in.projectName = QStringLiteral("Shop");
    in.page = QStringLiteral("shop");
    in.intent = ChatIntent::edit;
    in.schema = schema();
    in.reply = replyWith(database, root);
    return in;
}

ListDecl list(const char* into, const char* table)
{
    ListDecl l;
    l.into = into;
    l.table = table;
    return l;
}

// column stays empty unless given, as for a count that names no column.
ValueDecl value(const char* into, const char* table, const char* aggregate, std::optional<QString> column = {})
{
    ValueDecl v;
    v.into = into;
    v.table = table;
    v.aggregate = aggregate;
    v.column = std::move(column);
    return v;
}

// valueColumn is optional so count charts can be written without one.
ChartDecl chart(const char* into, const char* table, const char* label, std::optional<QString> valueColumn,
                const char* aggregate)
{
    ChartDecl c;
    c.into = into;
    c.table = table;
    c.labelColumn = label;
    c.valueColumn = std::move(valueColumn);
    c.aggregate = aggregate;
    return c;
}

// Linear search by path; returns nullptr when the result holds no such file, which pageText turns
// into an empty QString.
const GeneratedProjectFile* fileAt(const GenerationResult& result, const QString& path)
{
    for (const GeneratedProjectFile& file : result.files)
        if (file.path == path)
            return &file;
    return nullptr;
}

QString pageText(const GenerationResult& result, const QString& page = QStringLiteral("shop"))
{
    const GeneratedProjectFile* file = fileAt(result, SurfacePage::pageFileName(page));
    return file ? file->contents : QString();
}

QStringList paths(const GenerationResult& result)
{
    QStringList out;
    for (const GeneratedProjectFile& file : result.files)
        out << file.path;
    return out;
}

// What an apply step or a render ended in, for tables of outcomes.
struct Outcome {
    // attempt sets exactly one of these two members.
    std::optional<GenerationResult> result;
    std::optional<VarnelithAIError> error;
};

// Only VarnelithAIError is caught; any other exception leaves the call and fails the test
// outright.
Outcome attempt(const std::function<GenerationResult()>& run)
{
    try {
        return {run(), std::nullopt};
    } catch (const VarnelithAIError& e) {
        return {std::nullopt, e};
    }
}

// Failure text for assertions: the error kind as its integer plus message, or the result's
// summary.
std::string describe(const Outcome& o)
{
    if (o.error)
        return "error " + std::to_string(int(o.error->kind())) + ": " + o.error->message().toStdString();
    return "result: " + o.result->summary.toStdString();
}

}  // namespace

TEST(VarnelithGeneratorApply, PreservationCheckRefusesEditsThatKeepLessThanHalfTheIds)
{
    // The new surface's ids: page, customer-field, email-field, note, ...
    const QSet<QString> half{"page", "revenue", "gone-1", "gone-2"};
    // Only "page" survives: 1 of 4 kept, 0.25, below half.
    const QSet<QString> quarter{"page", "gone-1", "gone-2", "gone-3"};
    // Only by_status survives, and it sits inside a Tabs item's content, so ids found there count:
    // 1 of 3, about 0.33.
    const QSet<QString> third{"by_status", "gone-1", "gone-2"};
    const QSet<QString> none{"gone-1"};
    struct Case {
        const char* name;
        ChatIntent intent;
        bool preserve;
        bool hasCurrentSurface;
        QSet<QString> currentIds;
        std::optional<QString> conflictVerb;  // none: the edit passes
    };
    // "exactly half" keeps page and revenue, 2 of 4, and "half of two" keeps tabs, 1 of 2; both
    // pass, so 0.5 itself is enough. Only edit and add intents without preserve, on a current
    // surface that has ids, are checked; every other row passes.
    const Case cases[] = {
        {"edit keeping exactly half", ChatIntent::edit, false, true, half, std::nullopt},
        {"edit keeping a quarter", ChatIntent::edit, false, true, quarter, QStringLiteral("editing")},
        {"edit keeping a third, nested in an item", ChatIntent::edit, false, true, third, QStringLiteral("editing")},
        {"add keeping a third", ChatIntent::add, false, true, third, QStringLiteral("adding to")},
        {"add keeping nothing", ChatIntent::add, false, true, none, QStringLiteral("adding to")},
        {"add keeping half of two", ChatIntent::add, false, true, {"tabs", "gone-1"}, std::nullopt},
        {"preserve set", ChatIntent::edit, true, true, none, std::nullopt},
        {"general intent", ChatIntent::general, false, true, none, std::nullopt},
        {"delete intent", ChatIntent::delete_, false, true, none, std::nullopt},
        {"question intent", ChatIntent::question, false, true, none, std::nullopt},
        {"no current surface", ChatIntent::edit, false, false, none, std::nullopt},
        {"current surface without ids", ChatIntent::edit, false, true, {}, std::nullopt},
    };
    // The reply declares a binding and a list: the replacement carries neither.
    const json database = {{"table", "customers"},
                           {"map", {{"email", "email"}, {"customer", "name"}}},
                           {"lists", {{{"into", "people"}, {"table", "customers"}}}}};
    // The same reply is used throughout: with no conflict it saves to customers, since the map
    // covers the required name column.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = inputs(database);
        in.intent = c.intent;
        in.preserve = c.preserve;
        in.hasCurrentSurface = c.hasCurrentSurface;
        in.currentIds = c.currentIds;
        // in.reply carries the database object, while the text given here is the bare surface.
        const Outcome o = attempt([&] { return VarnelithGenerator::applyLocalEdit(in, surfaceText()); });
        if (!c.conflictVerb) {
            ASSERT_TRUE(o.result) << describe(o);
            EXPECT_EQ(o.result->summary, QStringLiteral("Updated the page with Corvanelle surface “Shop”. "
                                                        "Form submissions save to the “customers” table."));
            continue;
        }
        // On a conflict the error holds a ready replacement result instead of none.
        ASSERT_TRUE(o.error) << describe(o);
        EXPECT_EQ(o.error->kind(), VarnelithAIError::Case::preservationConflict);
        EXPECT_EQ(o.error->verb(), *c.conflictVerb);
        ASSERT_TRUE(o.error->replacement());
        const GenerationResult& replacement = *o.error->replacement();
        EXPECT_EQ(replacement.summary, QStringLiteral("Updated the page with Corvanelle surface “Shop”."));
        // The replacement still writes the page file followed by its binding JSON under
        // assets/bindings.
        EXPECT_EQ(paths(replacement), (QStringList{"shop.php", "assets/bindings/shop.json"}));
        const QString page = pageText(replacement);
        // The replacement drops both the declared binding and the declared list, so the page reads
        // back neither.
        EXPECT_EQ(SurfacePage::readBinding(page), std::nullopt);
        EXPECT_EQ(SurfacePage::readDataSpecs(page), std::nullopt);
        // Field names were filled from the declared map before the check.
        EXPECT_TRUE(VarnelithCoreModel::fieldNames(SurfacePage::surfaceText(page).value_or(QString()))
                        .contains(QStringLiteral("email")))
            << page.toStdString();
    }

    // A replacement that cannot be rendered (no surface name) turns the
    // conflict into a refusal.
    Inputs in = inputs(database);
    // inputs() leaves the intent at edit, so the quarter of kept ids makes this a conflict before
    // rendering.
    in.hasCurrentSurface = true;
    in.currentIds = quarter;
    const QString unnamed = QString::fromStdString(json{{"root", shopRoot()}}.dump());
    const Outcome o = attempt([&] { return VarnelithGenerator::applyLocalEdit(in, unnamed); });
    ASSERT_TRUE(o.error) << describe(o);
    // The replacement cannot be rendered, so noSafeChanges is reported instead of
    // preservationConflict.
    EXPECT_EQ(o.error->kind(), VarnelithAIError::Case::noSafeChanges);
}

TEST(VarnelithGeneratorApply, KeptRatioCountsStringIdsOverTheTreeWalk)
{
    // Node 7 has a numeric id; "deep" lies inside a Tabs item; "unwalked" hangs under a Text's
    // "content" key.
    const QString nested = surfaceText(json::parse(R"({"type": "Stack", "id": "s", "children": [
        {"type": "Text", "id": 7}, {"type": "Tabs", "id": "t", "items": [{"content": [{"type": "Text", "id": "deep"}]}]},
        {"type": "Text", "id": "loose", "content": [{"type": "Text", "id": "unwalked"}]}]})"));
    struct Case {
        const char* name;
        QSet<QString> current;
        QString text;
        double ratio;
    };
    // No current ids give 1.0 even for unreadable text, while unreadable text with ids gives 0.0.
    // In the third row s and deep are kept, 2 of 4 = 0.5; "7" does not match a numeric id and
    // "unwalked" is not reached.
    const Case cases[] = {
        {"no current ids", {}, QStringLiteral("not json"), 1.0},
        {"unreadable text", {"s"}, QStringLiteral("not json"), 0.0},
        {"ids in items count, numbers and stray content do not", {"s", "deep", "7", "unwalked"}, nested, 0.5},
        {"all kept", {"s", "t", "loose"}, nested, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VarnelithGenerator::keptNodeIdRatio(c.current, c.text), c.ratio);
    }
    // Only Text nodes reached by the walk and carrying string ids are returned, so 7 and unwalked
    // are left out.
    EXPECT_EQ(VarnelithGenerator::nodeIds(QStringLiteral("Text"), nested), (QSet<QString>{"deep", "loose"}));
}

TEST(VarnelithGeneratorApply, FormBindingNeedsTheTableFieldNamesAndEveryRequiredColumn)
{
    using Binding = SurfacePage::Binding;
    // Required inputs list "customer" because orders.customer is the table's one required column.
    const Binding ordersBinding{QStringLiteral("orders"), {{"customer", "customer"}, {"email", "email"}}, {"customer"}};
    struct Case {
        const char* name;
        json database;
        std::optional<Binding> current;
        std::optional<Binding> binding;
    };
    // "phone" is no Field name, "notes" is no orders column, and "note" exists only in the later
    // orders entry, so all three entries are dropped. A binding that leaves customers.name
    // unmapped is refused whole, and the current binding stays unless a declared one succeeds. It
    // is dropped once an input such as "phone" is no Field; invoices has no required column, hence
    // the empty lists.
    const Case cases[] = {
        {"declared binding, the unnamed Field named from its map",
         {{"table", "orders"}, {"map", {{"customer", "customer"}, {"email", "email"}}}}, std::nullopt, ordersBinding},
        {"entries whose input is no Field or whose column is not in the table are dropped",
         {{"table", "orders"}, {"map", {{"customer", "customer"}, {"phone", "email"}, {"note", "notes"}}}},
         std::nullopt, Binding{QStringLiteral("orders"), {{"customer", "customer"}}, {"customer"}}},
        {"the first table of a shared name gives the columns",
         {{"table", "orders"}, {"map", {{"customer", "customer"}, {"note", "note"}}}}, std::nullopt,
         Binding{QStringLiteral("orders"), {{"customer", "customer"}}, {"customer"}}},
        {"table missing from the schema", {{"table", "suppliers"}, {"map", {{"customer", "name"}}}}, std::nullopt,
         std::nullopt},
        {"inputs that are not Field names", {{"table", "customers"}, {"map", {{"fullname", "name"}}}}, std::nullopt,
         std::nullopt},
        {"required column unmapped", {{"table", "customers"}, {"map", {{"email", "email"}}}}, std::nullopt,
         std::nullopt},
        {"current binding stays while its inputs are Field names", json::object(),
         Binding{QStringLiteral("invoices"), {{"customer", "customer"}, {"note", "total"}}, {}},
         Binding{QStringLiteral("invoices"), {{"customer", "customer"}, {"note", "total"}}, {}}},
        {"current binding stays when the declared one fails", {{"table", "customers"}, {"map", {{"email", "email"}}}},
         Binding{QStringLiteral("invoices"), {{"customer", "customer"}}, {}},
         Binding{QStringLiteral("invoices"), {{"customer", "customer"}}, {}}},
        {"current binding goes once an input is no Field", json::object(),
         Binding{QStringLiteral("invoices"), {{"customer", "customer"}, {"phone", "total"}}, {}}, std::nullopt},
        {"a declared binding replaces the current one",
         {{"table", "orders"}, {"map", {{"customer", "customer"}, {"email", "email"}}}},
         Binding{QStringLiteral("invoices"), {{"customer", "customer"}}, {}}, ordersBinding},
    };
    // Every row succeeds; only the binding read back from the page and the summary differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = inputs(c.database);
        in.currentBinding = c.current;
        const Outcome o = attempt([&] { return VarnelithGenerator::applyLocalEdit(in, surfaceText()); });
        ASSERT_TRUE(o.result) << describe(o);
        const QString page = pageText(*o.result);
        EXPECT_EQ(SurfacePage::readBinding(page), c.binding);
        const QString summary = QStringLiteral("Updated the page with Corvanelle surface “Shop”.");
        // The summary adds the table sentence only when a binding ends up on the page.
        EXPECT_EQ(o.result->summary,
                  c.binding ? summary + QStringLiteral(" Form submissions save to the “") + c.binding->table
                                  + QStringLiteral("” table.")
                            : summary);
    }
}

TEST(VarnelithGeneratorApply, ListsAreDeclaredOrInferredOncePerGrid)
{
    const ListDecl people = list("people", "customers");  // the one table holding name and email
    struct Case {
        const char* name;
        json lists;
        QList<ListDecl> derived;
    };
    // orders_grid fits two tables and empty_grid has no keys, so people is the only grid inferred.
    // Declared lists come first, and a grid that already has one is never inferred or declared
    // again; the first declaration wins. Lists into a Card, into a missing table or into the empty
    // first "logs" are refused. Yet empty_grid keeps a declared list despite having no keys.
    const Case cases[] = {
        {"no declaration: only the grid that fits one table is inferred", json::array(), {people}},
        {"declared list, then the inferred one",
         {{{"into", "orders_grid"}, {"table", "orders"}}}, {list("orders_grid", "orders"), people}},
        {"a declared list is never inferred again",
         {{{"into", "people"}, {"table", "orders"}}}, {list("people", "orders")}},
        {"a second declaration for the same grid is ignored",
         {{{"into", "people"}, {"table", "invoices"}}, {{"into", "people"}, {"table", "customers"}}},
         {list("people", "invoices")}},
        {"into a Card", {{{"into", "revenue"}, {"table", "orders"}}}, {people}},
        {"table missing", {{{"into", "orders_grid"}, {"table", "suppliers"}}}, {people}},
        {"the first table of a shared name has no columns", {{{"into", "orders_grid"}, {"table", "logs"}}}, {people}},
        {"a grid without column keys takes a declared list", {{{"into", "empty_grid"}, {"table", "invoices"}}},
         {list("empty_grid", "invoices"), people}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // deriveLists reads declarations from the reply's database object and targets from the
        // surface text, checking both against the schema.
        EXPECT_EQ(VarnelithGenerator::deriveLists(replyWith({{"lists", c.lists}}), surfaceText(), schema()), c.derived);
    }
    // Tables are tried one by one for inference, so the later table of a
    // shared name may be the one that fits.
    const json root = json::parse(R"({"type": "Stack", "id": "page", "children": [
        {"type": "Table", "id": "t", "columns": [{"key": "message"}]}, {"type": "DataGrid", "id": "g", "columns": []}]})");
    // Column "message" fits only the later "logs", so inference tries each schema entry instead of
    // the first of a name. The declared list for g still comes first.
    const QList<ListDecl> lists{list("g", "invoices"), list("t", "logs")};
    EXPECT_EQ(VarnelithGenerator::deriveLists(replyWith({{"lists", {{{"into", "g"}, {"table", "invoices"}}}}}, root),
                                              surfaceText(root), schema()),
              lists);
}

TEST(VarnelithGeneratorApply, ValuesChartsAndMutationsFitTheSchemaAndTheSurface)
{
    struct ValueCase {
        const char* name;
        json declared;
        QList<ValueDecl> derived;
    };
    // A count keeps any column it names, even "rows", which no table has. A filter "column=value"
    // is checked against the table but is not kept in the declaration, and an unknown filter
    // column refuses the value. A column-based aggregate on logs is refused while a plain count is
    // not, since the first logs has no columns. Values go only into Cards, so by_status is
    // refused.
    const ValueCase values[] = {
        {"sum of a column", {{"into", "revenue"}, {"table", "orders"}, {"aggregate", "sum"}, {"column", "total"}},
         {value("revenue", "orders", "sum", QStringLiteral("total"))}},
        {"count without a column", {{"into", "revenue"}, {"table", "orders"}, {"aggregate", "count"}},
         {value("revenue", "orders", "count")}},
        {"count keeps the column it names", {{"into", "revenue"}, {"table", "orders"}, {"aggregate", "count"}, {"column", "rows"}},
         {value("revenue", "orders", "count", QStringLiteral("rows"))}},
        {"a known filter vets the value and stays out of it",
         {{"into", "revenue"}, {"table", "orders"}, {"aggregate", "count"}, {"filter", "status=paid"}},
         {value("revenue", "orders", "count")}},
        {"count on the first of two tables sharing a name", {{"into", "revenue"}, {"table", "logs"}, {"aggregate", "count"}},
         {value("revenue", "logs", "count")}},
        {"unknown filter column",
         {{"into", "revenue"}, {"table", "orders"}, {"aggregate", "count"}, {"filter", "state=paid"}}, {}},
        {"sum of an unknown column", {{"into", "revenue"}, {"table", "orders"}, {"aggregate", "sum"}, {"column", "price"}}, {}},
        {"sum of a column only the second table of the name has",
         {{"into", "revenue"}, {"table", "logs"}, {"aggregate", "max"}, {"column", "message"}}, {}},
        {"into a Chart", {{"into", "by_status"}, {"table", "orders"}, {"aggregate", "count"}}, {}},
        {"table missing", {{"into", "revenue"}, {"table", "suppliers"}, {"aggregate", "count"}}, {}},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VarnelithGenerator::deriveValues(replyWith({{"values", {c.declared}}}), surfaceText(), schema()),
                  c.derived);
    }

    struct ChartCase {
        const char* name;
        json declared;
        QList<ChartDecl> derived;
    };
    // The label column must exist; the value column is checked only for non-count aggregates, so a
    // count keeps "rows". Charts go only into Charts, so revenue is refused.
    const ChartCase charts[] = {
        {"count needs no value column",
         {{"into", "by_status"}, {"table", "orders"}, {"labelColumn", "status"}, {"aggregate", "count"}},
         {chart("by_status", "orders", "status", std::nullopt, "count")}},
        {"count keeps a value column that is not in the table",
         {{"into", "by_status"}, {"table", "orders"}, {"labelColumn", "status"}, {"valueColumn", "rows"}, {"aggregate", "count"}},
         {chart("by_status", "orders", "status", QStringLiteral("rows"), "count")}},
        {"sum of a column",
         {{"into", "by_status"}, {"table", "orders"}, {"labelColumn", "status"}, {"valueColumn", "total"}, {"aggregate", "sum"}},
         {chart("by_status", "orders", "status", QStringLiteral("total"), "sum")}},
        {"count with an unknown label column",
         {{"into", "by_status"}, {"table", "orders"}, {"labelColumn", "state"}, {"aggregate", "count"}}, {}},
        {"sum of an unknown column",
         {{"into", "by_status"}, {"table", "orders"}, {"labelColumn", "status"}, {"valueColumn", "price"}, {"aggregate", "sum"}},
         {}},
        {"into a Card", {{"into", "revenue"}, {"table", "orders"}, {"labelColumn", "status"}, {"aggregate", "count"}}, {}},
        {"table missing", {{"into", "by_status"}, {"table", "suppliers"}, {"labelColumn", "status"}, {"aggregate", "count"}},
         {}},
    };
    for (const ChartCase& c : charts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VarnelithGenerator::deriveCharts(replyWith({{"charts", {c.declared}}}), surfaceText(), schema()),
                  c.derived);
    }

    struct MutationCase {
        const char* name;
        json declared;
        QList<MutationDecl> derived;
    };
    // The two bools follow the allow list: "delete" sets the first, "update" the second. The empty
    // first logs still takes mutations, since they name no column. A Card target or a missing
    // table is refused.
    const MutationCase mutations[] = {
        {"delete on a DataGrid", {{"into", "orders_grid"}, {"table", "orders"}, {"allow", {"delete"}}},
         {MutationDecl{"orders_grid", "orders", true, false}}},
        {"update on a Table", {{"into", "people"}, {"table", "customers"}, {"allow", {"update"}}},
         {MutationDecl{"people", "customers", false, true}}},
        {"a schema table without columns", {{"into", "people"}, {"table", "logs"}, {"allow", {"delete", "update"}}},
         {MutationDecl{"people", "logs", true, true}}},
        {"into a Card", {{"into", "revenue"}, {"table", "orders"}, {"allow", {"delete"}}}, {}},
        {"table missing", {{"into", "orders_grid"}, {"table", "suppliers"}, {"allow", {"delete"}}}, {}},
    };
    for (const MutationCase& c : mutations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VarnelithGenerator::deriveMutations(replyWith({{"mutations", {c.declared}}}), surfaceText(), schema()),
                  c.derived);
    }
}

// The page's current declarations fill each kind the reply left empty, for
// the targets the new surface still has; searches come over whole.
TEST(VarnelithGeneratorApply, CurrentDeclarationsCarryOverPerKind)
{
    // No grid here fits exactly one table, so nothing is inferred.
    const json root = json::parse(R"({"type": "Stack", "id": "page", "children": [
        {"type": "DataGrid", "id": "orders_grid", "columns": [{"key": "customer"}, {"key": "total"}]},
        {"type": "Table", "id": "people"},
        {"type": "Card", "id": "revenue", "title": "Revenue"},
        {"type": "Chart", "id": "by_status"}]})");
    // Searches in the page's own order (by target), so they read back as given.
    const SearchDecl search{"people", "customers", {"name"}};
    // Searches come over whole, so the one for gone_grid stays even though the new surface has no
    // gone_grid.
    const SearchDecl goneSearch{"gone_grid", "orders", {"customer", "email"}};
    // The kept lists below are these entries minus every gone_* target, which the new surface
    // lacks.
    const SurfacePage::DataSpecs current{
        {list("people", "customers"), list("gone_grid", "orders")},
        {value("gone_card", "orders", "count"), value("revenue", "orders", "count")},
        {chart("by_status", "orders", "status", std::nullopt, "count"),
         chart("gone_chart", "orders", "status", std::nullopt, "count")},
        {MutationDecl{"gone_grid", "orders", false, true}, MutationDecl{"orders_grid", "orders", true, false}},
        {goneSearch, search},
    };
    const ListDecl declaredList = list("orders_grid", "orders");
    const ValueDecl declaredValue = value("revenue", "orders", "sum", QStringLiteral("total"));
    const ChartDecl declaredChart = chart("by_status", "orders", "email", std::nullopt, "count");
    // A declared mutation into people from orders is accepted even though people carries no
    // columns here.
    const MutationDecl declaredMutation{"people", "orders", true, true};
    const QList<ListDecl> keptLists{list("people", "customers")};
    const QList<ValueDecl> keptValues{value("revenue", "orders", "count")};
    const QList<ChartDecl> keptCharts{chart("by_status", "orders", "status", std::nullopt, "count")};
    const QList<MutationDecl> keptMutations{MutationDecl{"orders_grid", "orders", true, false}};
    struct Case {
        const char* name;
        json database;
        std::optional<SurfacePage::DataSpecs> current;
        std::optional<SurfacePage::DataSpecs> page;
    };
    // A kind declared in the reply replaces its current entries, and the other kinds still carry
    // over. A value on the unknown column "price" is refused, leaving values empty, so the current
    // one comes back. Without current declarations nothing is carried and there are no searches;
    // with nothing declared either, the page has no data specs at all.
    const Case cases[] = {
        {"nothing declared", json::object(), current,
         SurfacePage::DataSpecs{keptLists, keptValues, keptCharts, keptMutations, {goneSearch, search}}},
        {"a declared list replaces the current lists", {{"lists", {{{"into", "orders_grid"}, {"table", "orders"}}}}},
         current, SurfacePage::DataSpecs{{declaredList}, keptValues, keptCharts, keptMutations, {goneSearch, search}}},
        {"a declared value replaces the current values",
         {{"values", {{{"into", "revenue"}, {"table", "orders"}, {"aggregate", "sum"}, {"column", "total"}}}}}, current,
         SurfacePage::DataSpecs{keptLists, {declaredValue}, keptCharts, keptMutations, {goneSearch, search}}},
        {"a declared chart replaces the current charts",
         {{"charts", {{{"into", "by_status"}, {"table", "orders"}, {"labelColumn", "email"}, {"aggregate", "count"}}}}},
         current, SurfacePage::DataSpecs{keptLists, keptValues, {declaredChart}, keptMutations, {goneSearch, search}}},
        {"a declared mutation replaces the current mutations",
         {{"mutations", {{{"into", "people"}, {"table", "orders"}, {"allow", {"delete", "update"}}}}}}, current,
         SurfacePage::DataSpecs{keptLists, keptValues, keptCharts, {declaredMutation}, {goneSearch, search}}},
        {"a refused declaration leaves the kind empty, so the current one comes over",
         {{"values", {{{"into", "revenue"}, {"table", "orders"}, {"aggregate", "sum"}, {"column", "price"}}}}}, current,
         SurfacePage::DataSpecs{keptLists, keptValues, keptCharts, keptMutations, {goneSearch, search}}},
        {"unreadable page file: nothing carried, no searches",
         {{"lists", {{{"into", "orders_grid"}, {"table", "orders"}}}}}, std::nullopt,
         SurfacePage::DataSpecs{{declaredList}, {}, {}, {}, {}}},
        {"unreadable page file and nothing declared", json::object(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = inputs(c.database, root);
        in.currentDeclarations = c.current;
        const Outcome o = attempt([&] { return VarnelithGenerator::applyLocalEdit(in, surfaceText(root)); });
        ASSERT_TRUE(o.result) << describe(o);
        EXPECT_EQ(SurfacePage::readDataSpecs(pageText(*o.result)), c.page);
    }
}

TEST(VarnelithGeneratorApply, TheRenderedPageIsRefusedOrFilteredAsAWhole)
{
    // The valid text is rendered directly here, with no binding or declarations (the third and
    // last arguments empty).
    const QString valid = surfaceText();
    struct Case {
        const char* name;
        QString text;
        QString page;
        std::optional<VarnelithAIError::Case> error;
        QStringList paths;
    };
    using Error = VarnelithAIError::Case;
    // Prose outside the braces is cut away before parsing. The store refuses the page file
    // "router.php" but still writes its binding JSON, and refuses both files for "../escape",
    // which gives noSafeChanges. A surface name that is missing, empty or no string, a missing
    // root, a top-level array or a trailing comma all give varnelithCoreInvalidOutput.
    const Case cases[] = {
        {"prose around the object", "Here it is:\n" + valid + "\nEnjoy!", "index", std::nullopt,
         {"index.php", "assets/bindings/index.json"}},
        {"the store refuses the page file of the slug router", valid, "router", std::nullopt,
         {"assets/bindings/router.json"}},
        {"no file passes the store", valid, "../escape", Error::noSafeChanges, {}},
        {"no surface name", QString::fromStdString(json{{"root", shopRoot()}}.dump()), "index",
         Error::varnelithCoreInvalidOutput, {}},
        {"empty surface name", surfaceText(shopRoot(), ""), "index", Error::varnelithCoreInvalidOutput, {}},
        {"surface name not a string", QString::fromStdString(json{{"surface", 5}, {"root", shopRoot()}}.dump()), "index",
         Error::varnelithCoreInvalidOutput, {}},
        {"no root", R"({"surface": "Shop"})", "index", Error::varnelithCoreInvalidOutput, {}},
        {"not an object", R"([{"surface": "Shop"}])", "index", Error::varnelithCoreInvalidOutput, {}},
        {"only leniently readable", R"({"surface": "Shop", "root": {"type": "Stack", "id": "s",}})", "index",
         Error::varnelithCoreInvalidOutput, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = attempt(
            [&] { return VarnelithGenerator::localEditResult(c.text, QStringLiteral("Shop"), std::nullopt, c.page, {}); });
        if (c.error) {
            ASSERT_TRUE(o.error) << describe(o);
            EXPECT_EQ(o.error->kind(), *c.error);
            continue;
        }
        ASSERT_TRUE(o.result) << describe(o);
        EXPECT_EQ(paths(*o.result), c.paths);
        EXPECT_EQ(o.result->summary, QStringLiteral("Updated the page with Corvanelle surface “Shop”."));
        EXPECT_EQ(o.result->providerNote, std::nullopt);
    }

    // A counted value names its column as the reply wrote it; one the page's
    // literals cannot hold fails the whole edit, and nothing is returned.
    const Outcome unquotable = attempt([] {
        return VarnelithGenerator::applyLocalEdit(
            inputs({{"values", {{{"into", "revenue"}, {"table", "orders"}, {"aggregate", "count"}, {"column", "it's"}}}}}),
            surfaceText());
    });
    ASSERT_TRUE(unquotable.error) << describe(unquotable);
    EXPECT_EQ(unquotable.error->kind(), VarnelithAIError::Case::varnelithCoreInvalidOutput);
}

TEST(VarnelithGeneratorApply, ObjectTextIsTheSpanFromTheFirstOpeningToTheLastClosingBrace)
{
    // The span runs from the first '{' to the last '}', both included. If either is missing, or
    // the last '}' comes before the first '{', the text is returned unchanged. So "x {a} y {b} z"
    // yields both objects with " y " between them, which is not one JSON object.
    const struct {
        const char* text;
        const char* object;
    } cases[] = {
        {"{\"a\": 1}", "{\"a\": 1}"},
        {"Sure: {\"a\": {\"b\": 2}} done", "{\"a\": {\"b\": 2}}"},
        {"x {\"a\": 1} y {\"b\": 2} z", "{\"a\": 1} y {\"b\": 2}"},
        {"{\"a\": 1} and more", "{\"a\": 1}"},
        {"} reversed {", "} reversed {"},
        {"{ never closed", "{ never closed"},
        {"no braces", "no braces"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarnelithGenerator::extractJSONObjectText(QString::fromUtf8(c.text)), QString::fromUtf8(c.object))
            << c.text;
}

// A page made from a reply in a project of the store: its file is valid PHP,
// and the site fills the declared grid from the project's SQLite table.
class LocalEditSite : public ProjectStoreTest {};

TEST_F(LocalEditSite, AppliedPageServesItsDeclaredListFromSQLite)
{
    // A fresh project in the fixture's store, whose path holds includes/app.php and router.php
    // used below.
    const AppProject project = ProjectManager::createProject(QStringLiteral("Corner Shop"));
    const TestSupport::TempDir scratch;
    // The seed script loads the project's app.php, quoted as a PHP single-quoted literal, and uses
    // its db() to create and fill the orders table the page will list.
    const QString seed = scratch.write(
        QStringLiteral("seed.php"),
        "<?php\nrequire " + PhpLiteral::singleQuoted(project.path() + QStringLiteral("/includes/app.php")).toUtf8()
            + ";\n"
              "db()->exec('CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT NOT NULL, total REAL, status TEXT)');\n"
              "db()->exec(\"INSERT INTO orders (customer, total, status) VALUES ('Alice', 10.5, 'paid'), "
              "('Bob', 20.25, 'open')\");\n");
    // A nonzero exit means the table was not created, so the test stops here with PHP's output.
    const auto seeded = TestSupport::run(TestSupport::phpPath(), {seed});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.out.toStdString() << seeded.err.toStdString();
    // The same columns as the SQLite table, saved to the project so the schema loaded below
    // matches it.
    DatabaseSchema declared;
    declared.tables = {{QStringLiteral("orders"),
                        {Field{"id", DatabaseSchema::FieldType::number, false},
                         Field{"customer", DatabaseSchema::FieldType::text, true},
                         Field{"total", DatabaseSchema::FieldType::number, false},
                         Field{"status", DatabaseSchema::FieldType::text, false}},
                        {}, {}, {}}};
    declared.save(project);

    const QString page = QStringLiteral("orders");
    const json root = json::parse(R"({"type": "Stack", "id": "page", "children": [
        {"type": "Text", "id": "title", "text": "Orders"},
        {"type": "DataGrid", "id": "recent", "label": "Recent orders",
         "columns": [{"key": "customer", "label": "Customer"}, {"key": "total", "label": "Total"}]}]})");
    // Inputs are filled from the project's stored state, as for a real request, with an add intent
    // and a reply declaring a list into "recent".
    Inputs in;
    in.projectName = project.name;
    in.page = page;
    in.intent = ChatIntent::add;
    const auto current = SurfacePage::currentSurfacePrompt(project, page);
    in.hasCurrentSurface = current.has_value();
    in.currentIds = current ? current->ids : QSet<QString>();
    in.currentBinding = SurfacePage::readBinding(project, page);
    in.currentDeclarations = SurfacePage::readDataSpecs(project, page);
    in.schema = DatabaseSchema::load(project).schema;
    in.reply = replyWith({{"lists", {{{"into", "recent"}, {"table", "orders"}}}}}, root);
    // Confirms the saved schema loads back unchanged before it drives the edit.
    ASSERT_EQ(in.schema, declared);

    // stripDatabaseSection yields the surface text without the database object, the form
    // applyLocalEdit takes as its second argument.
    const GenerationResult result =
        VarnelithGenerator::applyLocalEdit(in, VarnelithCoreModel::stripDatabaseSection(in.reply));
    QStringList refusals;
    // writeGeneratedFiles returns the paths it wrote and gathers any refusals; both files must
    // pass.
    EXPECT_EQ(ProjectManager::writeGeneratedFiles(result.files, project, &refusals),
              (QStringList{"orders.php", "assets/bindings/orders.json"}));
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(u'\n').toStdString();

    // "php -l" only checks syntax, so a failure here means the generated literals do not parse.
    const auto lint = TestSupport::run(TestSupport::phpPath(), {"-l", project.path() + QStringLiteral("/orders.php")});
    EXPECT_EQ(lint.exitCode, 0) << lint.out.toStdString() << lint.err.toStdString();

    // The built-in PHP server runs router.php from the project root, which serves the page at its
    // slug path.
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/orders"));
    ASSERT_EQ(response.status, 200) << response.body.toStdString();
    // The served surface JSON is taken from after the opening div up to the next "</div>".
    const QByteArray open = "<div class=\"corva-surface\">";
    const qsizetype start = response.body.indexOf(open) + open.size();
    // Parsing with exceptions off gives a discarded value on bad input, so is_object reports the
    // body instead of throwing.
    const json shown = json::parse(
        response.body.mid(start, response.body.indexOf("</div>", start) - start).toStdString(), nullptr, false);
    ASSERT_TRUE(shown.is_object()) << response.body.toStdString();
    // Child 1 is the DataGrid, after the title Text.
    const json& grid = shown.at("children").at(1);
    ASSERT_EQ(grid.value("id", ""), "recent");
    json cells = json::array();
    // Only each row's cells are compared; totals come back as strings, e.g. "20.25".
    for (const json& row : grid.value("rows", json::array()))
        cells.push_back(row.at("cells"));
    // Newest first, as a list without an order shows its rows.
    EXPECT_EQ(cells, json::parse(R"([{"customer": "Bob", "total": "20.25"}, {"customer": "Alice", "total": "10.5"}])"))
        << grid.dump();
}
