/*
 * Tests how AppState::bindForm ties the named inputs of a page's form to the columns of a table in
 * the project's database schema. The fixture writes a four-table schema to assets/database.json
 * and saves a contact page whose fields are named who, mail and count, with the editor showing
 * that page. The table-driven test runs every refusal and success from a fresh AppState. On a
 * refusal it checks that page files, editor surface and preview reload ID stay as they were. On a
 * success it checks that the binding is written, the surface is unchanged and the preview reloads.
 * Two further tests cover binding while an editor save is still pending, and a php-served page
 * inserting submissions into the project's SQLite file.
 */
#include "state/EditorStateFixture.h"

#include "state/PreviewSession.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>

using nlohmann::json;
using Binding = SurfacePage::Binding;

namespace {

// The orders table has required customer and qty and optional email, which lets cases check which
// inputs end up required. "Orders" differs from orders only in letter case, so it passes the
// existence check and fails the naming rule instead. The guests column "Full-Name" breaks the
// naming rule. The notes table, with its single optional column, is the target of the rebinding
// case.
const char* const ordersSchema = R"({"tables": [
  {"name": "orders", "fields": [
    {"name": "customer", "type": "text", "required": true},
    {"name": "email", "type": "text", "required": false},
    {"name": "qty", "type": "number", "required": true}]},
  {"name": "notes", "fields": [{"name": "body", "type": "text", "required": false}]},
  {"name": "Orders", "fields": [{"name": "customer", "type": "text", "required": true}]},
  {"name": "guests", "fields": [{"name": "Full-Name", "type": "text", "required": true}]}
]})";

// Builds an input Field node. Its name, not its id, is what a binding map refers to. The contact
// form passes equal id and name for each field.
json field(const std::string& id, const std::string& name, const std::string& label)
{
    return {{"type", "Field"}, {"id", id}, {"control", "input"}, {"label", label}, {"name", name}};
}

// Builds the surface that openShop saves and that every successful bind must leave on disk and in
// the editor byte-for-byte. The title parameter lets BindingWithAPendingSave build a second
// surface that differs only in its intro text, so it can tell which edit was written.
json contactForm(const std::string& title = "Contact us")
{
    return {{"surface", "contact"},
            {"root",
             {{"type", "Stack"},
              {"id", "page"},
              {"children", json::array({{{"type", "Text"}, {"id", "intro"}, {"text", title}},
                                        field("who", "who", "Name"), field("mail", "mail", "Email"),
                                        field("count", "count", "Quantity"),
                                        {{"type", "Button"}, {"id", "send"}, {"label", "Send"}, {"variant", "primary"}}})}}}};
}

// This is the shared tail of every naming-rule refusal. Cases prepend "Can’t bind “X” ", where X
// is the first offending table, input or column name.
const QString nameRule =
    QStringLiteral("— form and column names must start with a lower-case letter and use only a–z, 0–9 and _.");

}  // namespace

// Fixture whose openShop leaves a project with the orders schema and a saved contact page open in
// the editor, and whose writeSchema replaces that schema file. Tests call openShop first, and may
// then use writeSchema to change or break the schema before binding.
class FormBindingTest : public EditorStateTest {
protected:
    // "Shop" with the schema above and a page "contact" whose form the user
    // built in the editor and saved; the editor shows that page.
    AppProject openShop(const QString& name = QStringLiteral("Shop"))
    {
        // open comes from EditorStateTest; the fixture's own steps build on the project it
        // returns.
        const AppProject project = open(name);
        writeSchema(project, ordersSchema);
        addPage(project, QStringLiteral("contact"));
        state->selectPage(QStringLiteral("contact"));
        // The editor must hold contact's surface, or bindForm refuses with "Open the page in the
        // Editor". Flushing writes it now instead of after the debounce, so the page file exists
        // before any case starts.
        state->editorSurfaceDidChange(contactForm());
        state->flushPendingEditorSave();
        // A failed save here would make every later status comparison meaningless, so the fixture
        // checks it up front.
        EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “contact”."));
        return project;
    }
    // Truncate matters because the "not JSON" case writes a shorter text than the schema. Without
    // truncating, the old tail would stay in the file. The ASSERT_TRUE on the open result returns
    // only from this helper, not from the calling test.
    static void writeSchema(const AppProject& project, const QByteArray& text)
    {
        QFile file(project.path() + QStringLiteral("/assets/database.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

// Every outcome of a binding request, from the same starting point.
TEST_F(FormBindingTest, ChecksInOrderAndWritesOnlyOnSuccess)
{
    using Map = QMap<QString, QString>;
    // One binding request: an optional arrangement run after openShop, the bindForm arguments, the
    // expected status, and the binding expected in the page file.
    struct Case {
        const char* name;
        std::function<void(const AppProject&)> arrange;
        QString page;
        QString table;
        Map map;
        QString status;  // "=" keeps the status the arrangement left
        std::optional<Binding> binding;  // written into the page; none: the page is unchanged
    };
    // This is the smallest map that binds: who maps to customer, a required column. Success cases
    // also use it as the expected map.
    const Map whoToCustomer{{QStringLiteral("who"), QStringLiteral("customer")}};
    // Each case starts from its own fresh state and project, so the list order does not matter.
    // Cases with two faults show which check wins. An input named "E-mail" is reported before
    // "Qty" because QMap sorts keys by code point and upper case comes first. An entry whose
    // column does not exist, such as Bad-Input→nope or mail→e_mail, is dropped before names are
    // checked. So it neither fails the naming rule nor appears in the binding.
    const Case cases[] = {
        {"no active project: nothing at all", [&](const AppProject&) { state->setActiveProject(std::nullopt); },
         QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer, QStringLiteral("="), std::nullopt},
        {"an empty field map", {}, QStringLiteral("contact"), QStringLiteral("orders"), {},
         QStringLiteral("The form has no named fields to bind."), std::nullopt},
        {"a table that differs only in letter case", {}, QStringLiteral("contact"), QStringLiteral("ORDERS"),
         whoToCustomer, QStringLiteral("Can’t bind to “ORDERS” — not in this project's database."), std::nullopt},
        {"a schema file that is not JSON",
         [&](const AppProject& project) { writeSchema(project, "{\"tables\": [{\"name\": \"orders\""); },
         QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer,
         QStringLiteral("Can’t bind to “orders” — not in this project's database."), std::nullopt},
        {"no schema file",
         [&](const AppProject& project) { QFile::remove(project.path() + QStringLiteral("/assets/database.json")); },
         QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer,
         QStringLiteral("Can’t bind to “orders” — not in this project's database."), std::nullopt},
        {"no mapped column in the table", {}, QStringLiteral("contact"), QStringLiteral("orders"),
         Map{{QStringLiteral("who"), QStringLiteral("name")}, {QStringLiteral("mail"), QStringLiteral("Email")}},
         QStringLiteral("None of the mapped columns exist in “orders”."), std::nullopt},
        {"a table name the page cannot use", {}, QStringLiteral("contact"), QStringLiteral("Orders"), whoToCustomer,
         QStringLiteral("Can’t bind “Orders” ") + nameRule, std::nullopt},
        {"an input name the page cannot use, first in code-point order", {}, QStringLiteral("contact"),
         QStringLiteral("orders"),
         Map{{QStringLiteral("who"), QStringLiteral("customer")}, {QStringLiteral("E-mail"), QStringLiteral("email")},
             {QStringLiteral("Qty"), QStringLiteral("qty")}},
         QStringLiteral("Can’t bind “E-mail” ") + nameRule, std::nullopt},
        {"a column name the page cannot use", {}, QStringLiteral("contact"), QStringLiteral("guests"),
         Map{{QStringLiteral("who"), QStringLiteral("Full-Name")}}, QStringLiteral("Can’t bind “Full-Name” ") + nameRule,
         std::nullopt},
        {"names of dropped entries are not checked", {}, QStringLiteral("contact"), QStringLiteral("orders"),
         Map{{QStringLiteral("who"), QStringLiteral("customer")}, {QStringLiteral("Bad-Input"), QStringLiteral("nope")}},
         QStringLiteral("Form bound to “orders” — new submissions save to it."),
         Binding{QStringLiteral("orders"), whoToCustomer, {QStringLiteral("who")}}},
        {"the editor shows another page: nothing is written",
         [&](const AppProject&) { state->selectPage(QStringLiteral("index")); }, QStringLiteral("contact"),
         QStringLiteral("orders"), whoToCustomer, QStringLiteral("Open the page in the Editor before binding its form."),
         std::nullopt},
        {"the editor holds a page of the same name in another project",
         [&](const AppProject&) {
             // A second project with its own contact page and the same schema becomes active,
             // while the editor still holds Shop's contact surface. The page name matches, but the
             // project does not, so bindForm must refuse. The loop checks both projects' contact
             // files.
             const AppProject other = makeProject(QStringLiteral("Other shop"));
             ProjectManager::addPage(QStringLiteral("contact"), other);
             activate(other);
             writeSchema(other, ordersSchema);
         },
         QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer,
         QStringLiteral("Open the page in the Editor before binding its form."), std::nullopt},
        {"the codec refuses the editor's surface",
         [&](const AppProject&) {
             // "Blink" is not a known component type. The surface goes in through
             // editorSurfaceDidChange, and the refusal carries the codec's path to the bad node.
             state->editorSurfaceDidChange(surfaceWith(json::array({{{"type", "Blink"}, {"id", "x"}}})));
         },
         QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer,
         QStringLiteral("The page wasn't saved — surface.root.children[0].type: unknown component type \"Blink\"."),
         std::nullopt},
        {"a surface that has lost its name: no model is blamed",
         [&](const AppProject&) {
             // Puts a surface without its "surface" key straight into the editor. The refusal
             // names the file contact.php rather than a model.
             json nameless = contactForm();
             nameless.erase("surface");
             state->editor().setSurface(nameless);
         },
         QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer,
         QStringLiteral("“contact.php” was not saved: its surface has no name (its “surface” key). The file was left "
                        "unchanged."),
         std::nullopt},
        {"a required and a missing column: only the first is bound and required", {}, QStringLiteral("contact"),
         QStringLiteral("orders"),
         Map{{QStringLiteral("who"), QStringLiteral("customer")}, {QStringLiteral("mail"), QStringLiteral("e_mail")}},
         QStringLiteral("Form bound to “orders” — new submissions save to it."),
         Binding{QStringLiteral("orders"), whoToCustomer, {QStringLiteral("who")}}},
        {"binding twice keeps only the second",
         [&](const AppProject&) {
             // The first bind goes to orders and is confirmed on disk. The case's own bind to
             // notes must then replace it completely. The expected binding holds only mail→body
             // and no required inputs, because body is optional.
             state->bindForm(QStringLiteral("contact"), QStringLiteral("orders"), whoToCustomer);
             ASSERT_TRUE(SurfacePage::readBinding(*state->activeProject(), QStringLiteral("contact")).has_value());
         },
         QStringLiteral("contact"), QStringLiteral("notes"), Map{{QStringLiteral("mail"), QStringLiteral("body")}},
         QStringLiteral("Form bound to “notes” — new submissions save to it."),
         Binding{QStringLiteral("notes"), {{QStringLiteral("mail"), QStringLiteral("body")}}, {}}},
    };
    // The counter gives each case its own project name ("Shop 1", "Shop 2", …), so no case sees
    // another case's folder.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new AppState per case drops any active project, status, pending save or binding left
        // by the previous case.
        state = std::make_unique<AppState>();
        const AppProject project = openShop(QStringLiteral("Shop %1").arg(++n));
        if (c.arrange)
            c.arrange(project);
        // These snapshots are taken after the arrangement, so a refusal is judged against what the
        // arrangement left. That includes the "=" status of the no-project case.
        const QString statusBefore = state->statusLine();
        const QByteArray pageBefore = pageBytes(project, QStringLiteral("contact"));
        // The open project may be another one with a page of the same name.
        const std::optional<AppProject> active = state->activeProject();
        // In the other-project case this is Other shop's contact page. Elsewhere it is the same
        // file as pageBefore.
        const QByteArray activePageBefore = active ? pageBytes(*active, QStringLiteral("contact")) : QByteArray();
        const std::optional<json> editorBefore = state->editor().surface();
        const QUuid reloadBefore = state->preview().reloadID();
        state->bindForm(c.page, c.table, c.map);
        // "=" stands for the status the arrangement left. It means the call must not write the
        // status line at all.
        EXPECT_EQ(state->statusLine(), c.status == QStringLiteral("=") ? statusBefore : c.status);
        // A refusal must leave both page files, the preview's reload ID and the editor's surface
        // exactly as they were.
        if (!c.binding) {
            EXPECT_EQ(pageBytes(project, QStringLiteral("contact")), pageBefore);
            if (active) {
                EXPECT_EQ(pageBytes(*active, QStringLiteral("contact")), activePageBefore);
            }
            EXPECT_EQ(state->preview().reloadID(), reloadBefore);
            EXPECT_EQ(state->editor().surface(), editorBefore);
            continue;
        }
        // The binding is stored beside the surface. The surface read back, and the one in the
        // editor, must still equal contactForm, and the changed reload ID shows the preview was
        // told to reload.
        EXPECT_EQ(SurfacePage::readBinding(project, QStringLiteral("contact")), c.binding);
        EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("contact")), contactForm());
        EXPECT_NE(state->preview().reloadID(), reloadBefore);
        EXPECT_EQ(state->editor().surface(), contactForm());
    }
}

// The edits the user has not seen saved yet go into the bound page; the
// reload then carries out the pending save, whose report replaces the
// binding's.
TEST_F(FormBindingTest, BindingWithAPendingSave)
{
    const AppProject project = openShop();
    const json edited = contactForm("Write to us");
    // Changing the editor without flushing leaves a save pending. The edited surface exists only
    // in the editor.
    state->editorSurfaceDidChange(edited);
    ASSERT_TRUE(state->editor().hasPendingSave());
    QStringList statuses;
    // Records every status write in order, so the test can see the binding's report come before
    // the pending save's report.
    QObject::connect(state.get(), &AppState::statusLineChanged, state.get(), [&] { statuses << state->statusLine(); });
    state->bindForm(QStringLiteral("contact"), QStringLiteral("orders"),
                    {{QStringLiteral("who"), QStringLiteral("customer")}, {QStringLiteral("count"), QStringLiteral("qty")}});
    // The binding's status comes first. The reload then carries out the pending save, whose
    // "Saved" status replaces it.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Form bound to “orders” — new submissions save to it."),
                                     QStringLiteral("Saved “contact”.")}));
    // The page file holds the edited surface, not the one saved by openShop, so the bind used the
    // editor's content.
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("contact")), edited);
    const auto binding = SurfacePage::readBinding(project, QStringLiteral("contact"));
    ASSERT_TRUE(binding.has_value());
    // QMap orders keys, so count comes before who whatever order the call listed them in.
    EXPECT_EQ(binding->map, (QMap<QString, QString>{{QStringLiteral("count"), QStringLiteral("qty")},
                                                   {QStringLiteral("who"), QStringLiteral("customer")}}));
    // The requiredInputs order is not fixed by this check, so the list is sorted before comparing.
    // Both inputs are required because customer and qty are required columns.
    QStringList required = binding->requiredInputs;
    required.sort();
    EXPECT_EQ(required, (QStringList{QStringLiteral("count"), QStringLiteral("who")}));
    EXPECT_FALSE(state->editor().hasPendingSave());
    EXPECT_EQ(state->editor().surface(), edited);
}

// The bound page, served by php, inserts a visitor's submission into the
// project's own database, and nothing when a required input is missing.
TEST_F(FormBindingTest, BoundPageInsertsSubmissions)
{
    const AppProject project = openShop();
    // Binds all three inputs. Only who and count are required, because email is optional in the
    // schema.
    state->bindForm(QStringLiteral("contact"), QStringLiteral("orders"),
                    {{QStringLiteral("who"), QStringLiteral("customer")},
                     {QStringLiteral("mail"), QStringLiteral("email")},
                     {QStringLiteral("count"), QStringLiteral("qty")}});
    ASSERT_EQ(state->statusLine(), QStringLiteral("Form bound to “orders” — new submissions save to it."));

    // Serves the project folder with php's built-in server, routed through the project's
    // router.php.
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    // curl reads (-b) and writes (-c) this cookie jar. The later posts send the same jar, so they
    // carry the cookies from the GET that delivered the token.
    const QString jar = scratch(QStringLiteral("cookies.txt"));
    const auto page = TestSupport::run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-b"), jar,
                                                               QStringLiteral("-c"), jar,
                                                               server.baseUrl() + QStringLiteral("/contact")});
    ASSERT_EQ(page.exitCode, 0);
    const QString html = QString::fromUtf8(page.out);
    EXPECT_TRUE(html.contains(QStringLiteral("name=\"who\""))) << page.out.left(2000).constData();
    // The form embeds a 64-hex-digit token in a hidden input. The posts must send it back with the
    // same cookies.
    const auto token = QRegularExpression(QStringLiteral("name=\"corva_token\" value=\"([0-9a-f]{64})\"")).match(html);
    ASSERT_TRUE(token.hasMatch()) << page.out.left(2000).constData();

    // Runs php with PDO on the project's SQLite file. It prints each orders row as
    // customer,email,qty; in id order, with NULL for a missing email.
    const auto rows = [&] {
        return TestSupport::run(TestSupport::phpPath(),
                                {QStringLiteral("-r"),
                                 QStringLiteral("$p = new PDO('sqlite:' . $argv[1]);"
                                                "foreach ($p->query('SELECT customer, email, qty FROM orders ORDER BY id') as $r)"
                                                " echo $r['customer'], ',', $r['email'] ?? 'NULL', ',', $r['qty'], ';';"),
                                 project.path() + QStringLiteral("/data/project.sqlite")})
            .out;
    };
    // No submission has been made yet, so the table must be empty.
    ASSERT_EQ(rows(), QByteArray());
    const QByteArray withToken = "&corva_token=" + token.captured(1).toUtf8();
    // Omits count, which maps to the required qty. The page answers 200 instead of redirecting,
    // and no row is inserted.
    const auto missing = TestSupport::httpPost(server.port(), QStringLiteral("/contact"), "who=Ada&mail=a%40b.c" + withToken,
                                               jar.toUtf8());
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(rows(), QByteArray());
    // A complete submission is answered with a 302 redirect, and exactly one row appears. "%40" is
    // decoded to "@" on its way into email.
    const auto posted = TestSupport::httpPost(server.port(), QStringLiteral("/contact"),
                                              "who=Ada&mail=ada%40example.org&count=3" + withToken, jar.toUtf8());
    EXPECT_EQ(posted.status, 302);
    EXPECT_EQ(rows(), QByteArray("Ada,ada@example.org,3;"));
}
