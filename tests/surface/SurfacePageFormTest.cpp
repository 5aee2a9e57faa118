/*
 * Serves a generated PHP page through a real PHP server and checks the bound form, the row delete
 * and update actions, the session token and the edit card. FormSite seeds two tables, builds
 * orders.php from the SurfacePageHelpers output and the page declarations, then starts the server.
 * Its cookie jar makes token(), get() and post() share one session, so each test calls token()
 * before posting. Posts without that session's token change nothing. rows() reads a table straight
 * through site.php, so tests compare stored data rather than page output.
 */
#include "project/SiteRuntimeFixture.h"
#include "common/PhpLiteral.h"
#include "surface/SurfacePageHelpers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using TestSupport::httpGet;
using TestSupport::httpPost;

namespace {

// A page laid out as page files are: helpers, declarations, request steps,
// then the page closure with the bound form, the row actions and the edit card.
// Two grids on two tables whose ids overlap; the binding is on `items`.
class FormSite {
public:
    // With withBinding false, the page leaves out the binding, insert, update, edit-row handling
    // and edit card, so only deletes are offered.
    explicit FormSite(bool withBinding = true)
    {
        const auto setup = site.php(
            "db()->exec(\"CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL CHECK (name <> 'fail'), qty TEXT)\");"
            "db()->exec(\"CREATE TABLE tags (id INTEGER PRIMARY KEY, label TEXT)\");"
            "db()->exec(\"INSERT INTO items (name, qty) VALUES ('one', '1'), ('two', '2'), ('three', '3')\");"
            "db()->exec(\"INSERT INTO tags (label) VALUES ('red'), ('green'), ('blue')\");");
        // A setup failure is reported with the PHP stderr, but the test goes on.
        EXPECT_EQ(setup.exitCode, 0) << setup.err.constData();
        const QString path = QStringLiteral("/orders");
        // The page includes come first, then the SQL and token helpers that the later handlers
        // call.
        QByteArray page = "<?php\nrequire_once __DIR__ . '/includes/app.php';\n"
                          "require_once __DIR__ . '/assets/corvanelle-surface.php';\n";
        page += (SurfacePageHelpers::sqlHelpers() + SurfacePageHelpers::tokenHelpers()).toUtf8();
        // The map includes ghost→gone, a column items does not have, to show that unknown columns
        // are ignored. name is the only required input.
        if (withBinding)
            page += "\n$corvaBinding = ['table' => 'items', 'map' => ['ghost' => 'gone', 'name' => 'name', 'qty' => 'qty'], "
                    "'required' => ['name']];\n"
                + SurfacePageHelpers::insertHelper(path).toUtf8();
        // Both tables have ids 1 to 3, so only the into value tells which table a delete or update
        // targets. tags-grid allows delete only; items-grid allows delete and update.
        page += "\n$corvaMutations = [['into' => 'tags-grid', 'table' => 'tags', 'delete' => '1', 'update' => '0'], "
                "['into' => 'items-grid', 'table' => 'items', 'delete' => '1', 'update' => '1']];\n"
            + SurfacePageHelpers::mutationHelpers(path).toUtf8() + "\n\n";
        // The token exists and the request handlers run before any page output, so a successful
        // post can still answer with a redirect.
        page += "corva_csrf_token();\ncorva_handle_delete(corva_db(), $corvaMutations);\n";
        // The update is handled before the edit row is read and the insert is tried, so an update
        // request never reaches the insert.
        if (withBinding)
            page += "corva_handle_update(corva_db(), $corvaBinding);\n$corvaEditRow = corva_edit_row(corva_db(), $corvaBinding);\n"
                    "corva_bound_insert($corvaBinding);\n";
        page += "\n$appName = 'Shop';\n$surface = ['surface' => 'orders', 'root' => ['type' => 'Stack', 'id' => 'root']];\n";
        // The bound page wraps the surface in a post form that carries the session token, then
        // appends the edit card. The unbound page passes no binding to the row actions.
        page += withBinding ? "page($appName, function () use ($surface, $corvaMutations, $corvaBinding, $corvaEditRow) {\n"
                              "echo corva_form_error();\n"
                              "echo corva_row_actions_js(true, true, $corvaMutations, $corvaBinding);\n"
                              "echo '<form method=\"post\" action=\"/orders\" data-corva-bound>'"
                              " . '<input type=\"hidden\" name=\"corva_token\" value=\"' . e(corva_csrf_token()) . '\">'"
                              " . CorvanelleSurface::container($surface) . '</form>';\n"
                                + SurfacePageHelpers::editCardBlock(path).toUtf8() + "\n});"
                            : "page($appName, function () use ($surface, $corvaMutations) {\n"
                              "echo corva_form_error();\n"
                              "echo corva_row_actions_js(true, true, $corvaMutations);\n"
                              "echo CorvanelleSurface::container($surface);\n});";
        site.write(QStringLiteral("orders.php"), page);
        // Requests go through router.php in the site root.
        server = std::make_unique<TestSupport::PhpServer>(site.root(), QStringLiteral("router.php"));
        // The jar file lives in the site directory and is shared by curl and httpPost.
        jar = site.file(QStringLiteral("cookies.txt")).toUtf8();
    }

    // Opens the page in the session and returns its token.
    QByteArray token()
    {
        // The token must be exactly 64 lowercase hex characters; otherwise an empty array is
        // returned.
        const auto response = get(QStringLiteral("/orders"));
        const auto match = QRegularExpression(QStringLiteral("name=\"corva_token\" value=\"([0-9a-f]{64})\""))
                               .match(QString::fromUtf8(response.body));
        return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
    }
    TestSupport::HttpResponse get(const QString& path)
    {
        // A POST with an empty body would not be a GET; curl keeps the jar for GETs too.
        const auto r = TestSupport::run(QStringLiteral("curl"),
                                        {QStringLiteral("-s"), QStringLiteral("-b"), QString::fromUtf8(jar),
                                         QStringLiteral("-c"), QString::fromUtf8(jar), server->baseUrl() + path});
        // Only body is filled in; status and headers stay at their defaults.
        TestSupport::HttpResponse response;
        response.body = r.out;
        return response;
    }
    // Uses the same jar as get(), so posts belong to the session that token() opened.
    TestSupport::HttpResponse post(const QByteArray& body) { return httpPost(server->port(), QStringLiteral("/orders"), body, jar); }
    QByteArray rows(const char* table)
    {
        // Prints each row ordered by id as comma-joined values, with NULL for null, each followed
        // by ';'. For example, the seed gives "1,one,1;2,two,2;3,three,3;".
        return site.php(QByteArray("foreach (db()->query('SELECT * FROM ") + table
                        + " ORDER BY id') as $r) echo implode(',', array_map(fn ($v) => $v ?? 'NULL', $r)), ';';")
            .out;
    }

    SiteProject site;
    std::unique_ptr<TestSupport::PhpServer> server;
    QByteArray jar;
};

const QByteArray itemsAtStart = "1,one,1;2,two,2;3,three,3;";
const QByteArray tagsAtStart = "1,red;2,green;3,blue;";

TEST(SurfacePageForm, PostsWithoutTheSessionTokenChangeNothing)
{
    FormSite form;
    // Loading the page starts the session; the size check proves a token was found.
    const QByteArray token = form.token();
    ASSERT_EQ(token.size(), 64);
    // Each body lacks the token, uses a wrong one, leaves it empty or cuts the real one to 63
    // characters.
    const QByteArray posts[] = {
        "name=forged&qty=9",
        "name=forged&qty=9&corva_token=" + QByteArray(64, 'a'),
        "corva_action=delete&corva_rowid=1&corva_into=items-grid",
        "corva_action=delete&corva_rowid=1&corva_into=items-grid&corva_token=",
        "corva_action=update&corva_rowid=1&name=forged&corva_token=" + token.left(63),
    };
    for (const QByteArray& body : posts) {
        SCOPED_TRACE(body.constData());
        // A rejected post is answered with 200, not the 302 a successful post gets.
        EXPECT_EQ(form.post(body).status, 200);
    }
    // A request from another browser session has a token of its own.
    const auto foreign = httpPost(form.server->port(), QStringLiteral("/orders"), "name=forged&corva_token=" + token);
    // Without the jar this request opens a new session, so the real token does not match it.
    EXPECT_EQ(foreign.status, 200);
    EXPECT_EQ(form.rows("items"), itemsAtStart);
    EXPECT_EQ(form.rows("tags"), tagsAtStart);
}

TEST(SurfacePageForm, InsertTakesMappedColumnsOnly)
{
    FormSite form;
    const QByteArray token = form.token();
    // Cases run in order on the same data, so each expected table includes earlier inserts. The
    // row "4,four,NULL" carries into the last case.
    const struct {
        const char* name;
        QByteArray body;
        QByteArray items;
    } cases[] = {
        {"required input only blanks", "name=%20%20&qty=5", itemsAtStart},
        {"required input missing", "qty=5", itemsAtStart},
        {"inserted, trimmed, empty and unknown columns left out", "name=%20four%20&qty=&ghost=x",
         itemsAtStart + "4,four,NULL;"},
        {"a failing insert inserts nothing", "name=fail&qty=1", itemsAtStart + "4,four,NULL;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is appended last, so each case body stays as listed.
        form.post(c.body + "&corva_token=" + token);
        EXPECT_EQ(form.rows("items"), c.items);
    }
    // A successful insert redirects back to the page path given to insertHelper.
    const auto redirect = form.post("name=five&corva_token=" + token);
    EXPECT_EQ(redirect.status, 302);
    EXPECT_TRUE(redirect.headers.contains("Location: /orders\r\n"));
    // The name CHECK constraint fails; the page renders with the error paragraph instead of
    // redirecting.
    const auto failed = form.post("name=fail&corva_token=" + token);
    EXPECT_EQ(failed.status, 200);
    EXPECT_TRUE(failed.body.contains("<p class=\"corva-form-error\" role=\"alert\">The entry could not be saved.</p>"))
        << failed.body.constData();
}

TEST(SurfacePageForm, DeleteActsOnTheListTheRowCameFrom)
{
    FormSite form;
    const QByteArray token = form.token();
    // Row 2 is removed from tags only, although items also has a row 2.
    EXPECT_EQ(form.post("corva_action=delete&corva_rowid=2&corva_into=tags-grid&corva_token=" + token).status, 302);
    EXPECT_EQ(form.rows("tags"), QByteArray("1,red;3,blue;"));
    EXPECT_EQ(form.rows("items"), itemsAtStart);
    form.post("corva_action=delete&corva_rowid=3&corva_into=items-grid&corva_token=" + token);
    EXPECT_EQ(form.rows("items"), QByteArray("1,one,1;2,two,2;"));

    // An unknown list, a negative id, a non-numeric id and a missing into all leave tags
    // unchanged.
    for (const QByteArray& body : {QByteArray("corva_action=delete&corva_rowid=1&corva_into=nowhere"),
                                   QByteArray("corva_action=delete&corva_rowid=-1&corva_into=tags-grid"),
                                   QByteArray("corva_action=delete&corva_rowid=1a&corva_into=tags-grid"),
                                   QByteArray("corva_action=delete&corva_rowid=1")}) {
        SCOPED_TRACE(body.constData());
        form.post(body + "&corva_token=" + token);
        EXPECT_EQ(form.rows("tags"), QByteArray("1,red;3,blue;"));
    }
}

TEST(SurfacePageForm, UpdateNeverInsertsAndTheEditCardRoundTrips)
{
    FormSite form;
    const QByteArray token = form.token();

    // corva_edit picks the row the card is filled from.
    auto card = form.get(QStringLiteral("/orders?corva_edit=2")).body;
    ASSERT_TRUE(card.contains("id=\"corva-edit-card\"")) << card.constData();
    EXPECT_TRUE(card.contains("<input type=\"hidden\" name=\"corva_rowid\" value=\"2\">"));
    EXPECT_TRUE(card.contains("name=\"name\" value=\"two\""));
    // A mapped input whose column is absent from the table still shows, with an empty value.
    EXPECT_TRUE(card.contains("name=\"ghost\" value=\"\""));
    // The label is the column name with its first letter capitalised.
    EXPECT_TRUE(card.contains("<label style=\"display: block; margin-bottom: var(--corva-space-1);\">Qty</label>"));
    EXPECT_TRUE(card.contains("<a class=\"corva-button\" href=\"/orders\">Cancel</a>"));
    EXPECT_TRUE(card.contains("name=\"corva_token\" value=\"" + token + "\""));
    // Non-numeric, unknown and negative ids produce no card.
    for (const char* path : {"/orders?corva_edit=2a", "/orders?corva_edit=99", "/orders?corva_edit=-2"})
        EXPECT_FALSE(form.get(QString::fromUtf8(path)).body.contains("corva-edit-card")) << path;

    // What the card posts: its hidden fields and the mapped inputs.
    const auto saved = form.post("corva_action=update&corva_rowid=2&corva_token=" + token + "&name=%20deux%20&qty=&ghost=x");
    EXPECT_EQ(saved.status, 302);
    // The name is trimmed, and the empty qty is stored as an empty string rather than NULL, unlike
    // the insert.
    EXPECT_EQ(form.rows("items"), QByteArray("1,one,1;2,deux,;3,three,3;")) << "updated in place, empty value written";

    // The CHECK constraint fails here too, so the page shows the update error text with status
    // 200.
    const auto failed = form.post("corva_action=update&corva_rowid=1&corva_token=" + token + "&name=fail&qty=7");
    EXPECT_EQ(failed.status, 200);
    EXPECT_TRUE(failed.body.contains("The changes could not be saved.</p>")) << failed.body.constData();
    // A body with only the unmapped ghost field and one with a non-numeric rowid must not create
    // rows either.
    form.post("corva_action=update&corva_rowid=1&corva_token=" + token + "&ghost=only");
    form.post("corva_action=update&corva_rowid=x&corva_token=" + token + "&name=new");
    EXPECT_EQ(form.rows("items"), QByteArray("1,one,1;2,deux,;3,three,3;")) << "no failed update falls through to an insert";
}

TEST(SurfacePageForm, RowActionsFollowTheDeclarations)
{
    FormSite bound;
    const QByteArray page = bound.get(QStringLiteral("/orders")).body;
    // Per-list flags come from the mutation declarations combined with the binding, in declaration
    // order.
    EXPECT_TRUE(page.contains("var CAN_DELETE = true;var CAN_UPDATE = true;var ACTIONS = "
                              "{\"tags-grid\":{\"delete\":true,\"update\":false},"
                              "\"items-grid\":{\"delete\":true,\"update\":true}};"))
        << page.constData();
    EXPECT_TRUE(page.contains("'\\u2715'"));

    // Without a binding, update is false for every list, even the one declared with update '1'.
    FormSite unbound(false);
    const QByteArray plain = unbound.get(QStringLiteral("/orders")).body;
    EXPECT_TRUE(plain.contains("var ACTIONS = {\"tags-grid\":{\"delete\":true,\"update\":false},"
                               "\"items-grid\":{\"delete\":true,\"update\":false}};"))
        << "without a binding no grid offers Edit";
    EXPECT_FALSE(plain.contains("corva-edit-card"));
}

// None of the shared helper texts may contain the marker strings of the page declarations, so a
// search for those markers in a page finds only the declarations themselves.
TEST(SurfacePageForm, HelpersNeverHoldTheReadersSearchStrings)
{
    const QString all = SurfacePageHelpers::tokenHelpers() + SurfacePageHelpers::insertHelper(QStringLiteral("/"))
        + SurfacePageHelpers::mutationHelpers(QStringLiteral("/")) + SurfacePageHelpers::editCardBlock(QStringLiteral("/"));
    for (const char* needle : {"$corvaReads = [", "$corvaBinding = ['table' => '", "'required' => [", "'into' => '",
                               "VARNELITH_SURFACE"})
        EXPECT_FALSE(all.contains(QLatin1String(needle))) << needle;
    // The path is embedded as a single-quoted PHP literal with its quote escaped.
    EXPECT_TRUE(SurfacePageHelpers::insertHelper(QStringLiteral("/it's")).contains(QLatin1String("'/it\\'s'")));
}

}  // namespace
