// Generated data pages served by the real php -S with the real component
// library, driven as a hostile visitor would: odd numbers posted into charts,
// ids the page does not list, a database that refuses the connection, a table
// that is gone, and a list cut at its limit.
#include "project/SiteRuntimeFixture.h"
#include "common/PhpLiteral.h"
#include "surface/SurfacePageWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QRegularExpression>

using nlohmann::json;
using namespace DashboardGenerator;

namespace {

// Inputs to SurfacePage::render; name is both the surface name and the page path, as in "/people".
struct Page {
    QString name = QStringLiteral("people");
    json root;
    std::optional<FormBinding> binding;
    QList<ListDecl> lists;
    QList<ChartDecl> charts;
    QList<MutationDecl> mutations;
    QList<SearchDecl> searches;
};

// A project serving pages written by the page writer, with one browser
// session (cookie jar) so that posts carry a token taken from a GET.
class GeneratedSite {
public:
    explicit GeneratedSite(const QByteArray& setup)
    {
        // Replaces the site's component library with the copy from the test resources, and runs
        // the setup script before the server starts.
        QFile::remove(site.file(QStringLiteral("assets/corvanelle-surface.php")));
        QFile::copy(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/corvanelle-surface.php"),
                    site.file(QStringLiteral("assets/corvanelle-surface.php")));
        if (!setup.isEmpty()) {
            const auto result = site.php(setup);
            EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        }
        // One cookie jar is shared by every request, so a token read by a GET stays valid for
        // later posts in the same session.
        jar = site.file(QStringLiteral("cookies.txt"));
        server = std::make_unique<TestSupport::PhpServer>(site.root(), QStringLiteral("router.php"));
    }

    void write(const Page& page)
    {
        const json surface = {{"surface", page.name.toStdString()}, {"root", page.root}};
        for (const auto& file : SurfacePage::render(surface, QStringLiteral("Shop"), page.binding, page.name, page.lists,
                                                    {}, page.charts, page.mutations, page.searches))
            site.write(file.path, file.contents.toUtf8());
    }

    TestSupport::HttpResponse request(const QString& path, const QByteArray& form = {}, bool post = false)
    {
        // -i puts the headers in the output, and -b/-c read and write the jar; redirects are not
        // followed, so a redirect is reported as 302.
        QStringList args{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("-b"), jar, QStringLiteral("-c"), jar,
                         server->baseUrl() + path};
        if (post)
            args << QStringLiteral("--data-binary") << QString::fromUtf8(form);
        const auto run = TestSupport::run(QStringLiteral("curl"), args);
        TestSupport::HttpResponse response;
        // The headers end at the first blank line; without one, the body is empty.
        const qsizetype split = run.out.indexOf("\r\n\r\n");
        response.headers = run.out.left(split + 2);
        response.body = split < 0 ? QByteArray() : run.out.mid(split + 4);
        // The status code is taken from characters 9–11 of the status line, so "HTTP/1.1 302
        // Found" gives 302.
        response.status = run.out.mid(9, 3).toInt();
        return response;
    }
    TestSupport::HttpResponse get(const QString& path) { return request(path); }
    TestSupport::HttpResponse post(const QString& path, const QByteArray& form) { return request(path, form, true); }

    // The session's token, as the page hands it to its forms and scripts.
    QByteArray token(const QString& path)
    {
        // Takes the first run of 64 lowercase hex digits on the page, or empty when there is none;
        // tests check the size before using it.
        const auto match = QRegularExpression(QStringLiteral("[0-9a-f]{64}")).match(QString::fromUtf8(get(path).body));
        return match.hasMatch() ? match.captured(0).toUtf8() : QByteArray();
    }

    QByteArray rows(const QByteArray& query)
    {
        // Prints each row as comma-joined values, with NULL for null and ';' after every row, or
        // ERROR on any exception. The query sits inside a PHP single-quoted string, so callers
        // escape quotes as \\'.
        return site.php("try { foreach (db()->query('" + query
                        + "') as $r) echo implode(',', array_map(fn ($v) => $v ?? 'NULL', $r)), ';'; }"
                          " catch (Throwable $e) { echo 'ERROR'; }")
            .out;
    }

    SiteProject site;
    QString jar;
    std::unique_ptr<TestSupport::PhpServer> server;
};

// A page that was cut off part-way has no closing html tag.
void expectComplete(const TestSupport::HttpResponse& response, int status = 200)
{
    EXPECT_EQ(response.status, status);
    // The last 600 bytes are printed to show where the output stopped.
    EXPECT_TRUE(response.body.trimmed().endsWith("</html>")) << response.body.right(600).constData();
}

json grid(const char* id, const json& columns)
{
    // The rows start empty; the page fills them from its list declarations.
    return {{"type", "DataGrid"}, {"id", id}, {"label", "People"}, {"columns", columns}, {"rows", json::array()}};
}

FormBinding binding(const QString& table, const QMap<QString, QString>& map, const QStringList& required)
{
    return FormBinding{table, map, required};
}

TEST(PageDataGuards, HostileChartValuesNeverBreakThePage)
{
    // For every mark there are two charts: a summed one, and one split by label whose id adds
    // "-split". For each case the table is emptied, a fresh token is taken and rows are posted,
    // each expected to redirect. The reloaded page must be complete and contain no nan or inf
    // word. In "sum past the largest double", two 1e308 rows under label a sum past the double
    // range.
    GeneratedSite site("db()->exec('CREATE TABLE readings (id INTEGER PRIMARY KEY, label TEXT, qty REAL)');");
    Page page;
    page.name = QStringLiteral("readings");
    json children = json::array({{{"type", "Field"}, {"id", "label"}, {"label", "Label"}},
                                 {{"type", "Field"}, {"id", "qty"}, {"label", "Qty"}},
                                 {{"type", "Button"}, {"id", "save"}, {"label", "Save"}, {"variant", "primary"}}});
    for (const char* mark : {"bar", "stacked-bar", "line", "area", "sparkline", "donut"}) {
        const QString into = QStringLiteral("chart-") + QString::fromLatin1(mark);
        children.push_back({{"type", "Chart"}, {"id", into.toStdString()}, {"mark", mark}, {"label", mark}});
        ChartDecl chart;
        chart.into = into;
        chart.table = QStringLiteral("readings");
        chart.labelColumn = QStringLiteral("label");
        chart.valueColumn = QStringLiteral("qty");
        chart.aggregate = QStringLiteral("sum");
        page.charts << chart;
        // The same declaration is reused after it is pushed, so the split chart keeps the table,
        // columns and sum.
        chart.into += QStringLiteral("-split");
        chart.split = QStringLiteral("label");
        children.push_back({{"type", "Chart"}, {"id", chart.into.toStdString()}, {"mark", mark}});
        page.charts << chart;
    }
    page.root = {{"type", "Stack"}, {"id", "root"}, {"children", children}};
    page.binding = binding(QStringLiteral("readings"), {{QStringLiteral("label"), QStringLiteral("label")},
                                                        {QStringLiteral("qty"), QStringLiteral("qty")}}, {});
    site.write(page);

    const struct {
        const char* name;
        // Each entry follows "label=" in the form body, so "a&qty=1e308" posts label a with qty
        // 1e308.
        std::vector<QByteArray> posts;  // label=qty pairs
    } cases[] = {
        {"largest values of both signs", {"a&qty=1e308", "b&qty=-1e308"}},
        {"sum past the largest double", {"a&qty=1e308", "a&qty=1e308"}},
        {"smallest subnormal", {"a&qty=5e-324"}},
        {"two subnormals", {"a&qty=5e-324", "b&qty=1e-323"}},
        {"all zero", {"a&qty=0", "b&qty=0"}},
        {"equal negative values", {"a&qty=-3", "b&qty=-3"}},
        {"a single point", {"a&qty=7"}},
        {"opposite signs", {"a&qty=-5", "b&qty=5"}},
        {"near neighbours", {"a&qty=1", "b&qty=1.0000000000001"}},
        {"huge and tiny together", {"a&qty=1e308", "b&qty=5e-324"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the table so each case draws only its own rows.
        site.rows("DELETE FROM readings");
        const QByteArray token = site.token(QStringLiteral("/readings"));
        ASSERT_EQ(token.size(), 64);
        for (const QByteArray& post : c.posts)
            EXPECT_EQ(site.post(QStringLiteral("/readings"), "label=" + post + "&corva_token=" + token).status, 302);
        const auto page = site.get(QStringLiteral("/readings"));
        expectComplete(page);
        // Word boundaries keep words such as "info" from matching.
        const auto undefined = QRegularExpression(QStringLiteral("\\b(nan|-?inf)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption)
                                   .match(QString::fromUtf8(page.body));
        EXPECT_FALSE(undefined.hasMatch()) << "no drawing coordinate or figure is left undefined: "
                                           << undefined.captured(0).toStdString();
    }
}

// A list showing public people by name; its form edits name and status.
class FilteredPage : public ::testing::Test {
protected:
    // Three people, with Bob the only private one. The list shows public rows by name only; the
    // form edits name and status and requires name. The ssn column is bound nowhere, so it should
    // appear in no answer.
    FilteredPage()
        : site("db()->exec('CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, status TEXT, ssn TEXT)');"
               "db()->exec(\"INSERT INTO people (name, status, ssn) VALUES ('Ann', 'public', 'SSN-111'),"
               " ('Bob', 'private', 'SSN-222'), ('Cy', 'public', 'SSN-333')\");")
    {
        Page page;
        page.root = {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
            {{"type", "Field"}, {"id", "name"}, {"label", "Name"}},
            grid("grid", json::array({{{"key", "name"}, {"label", "Name"}}})),
            {{"type", "Drawer"}, {"id", "drawer"}, {"title", "Person"}}})}};
        page.binding = binding(QStringLiteral("people"), {{QStringLiteral("name"), QStringLiteral("name")},
                                                         {QStringLiteral("status"), QStringLiteral("status")}},
                               {QStringLiteral("name")});
        ListDecl list{QStringLiteral("grid"), QStringLiteral("people")};
        list.filterColumn = QStringLiteral("status");
        list.filterValue = QStringLiteral("public");
        page.lists << list;
        page.mutations << MutationDecl{QStringLiteral("grid"), QStringLiteral("people"), true, true};
        site.write(page);
    }

    // The people table in rows() format as set up; cases that must change nothing compare against
    // it.
    const QByteArray start = "1,Ann,public,SSN-111;2,Bob,private,SSN-222;3,Cy,public,SSN-333;";
    GeneratedSite site;
};

TEST_F(FilteredPage, EndpointsActOnlyOnListedRowsAndShowOnlyShownColumns)
{
    // First checks that a listed row's detail shows both bound columns.
    const QByteArray token = site.token(QStringLiteral("/people"));
    ASSERT_EQ(token.size(), 64);
    const auto detail = site.get(QStringLiteral("/people?corva_detail=grid&id=1"));
    EXPECT_EQ(detail.status, 200);
    EXPECT_TRUE(detail.body.contains("<dt>Name</dt><dd>Ann</dd>")) << detail.body.constData();
    EXPECT_TRUE(detail.body.contains("<dt>Status</dt><dd>public</dd>")) << "the form edits status";

    const struct {
        const char* name;
        bool post;
        QString path;
        QByteArray form;
        int status;
    } cases[] = {
        {"detail of a filtered-out row", false, QStringLiteral("/people?corva_detail=grid&id=2"), {}, 404},
        {"detail of a missing row", false, QStringLiteral("/people?corva_detail=grid&id=9"), {}, 404},
        {"edit card of a filtered-out row", false, QStringLiteral("/people?corva_edit=2"), {}, 200},
        {"update of a filtered-out row", true, QStringLiteral("/people"),
         "corva_action=update&corva_rowid=2&name=Hacked&status=public", 302},
        {"delete of a filtered-out row", true, QStringLiteral("/people"), "corva_action=delete&corva_rowid=2&corva_into=grid",
         302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = c.post ? site.post(c.path, c.form + "&corva_token=" + token) : site.get(c.path);
        EXPECT_EQ(response.status, c.status) << response.body.left(400).constData();
        if (c.status == 404) {
            EXPECT_EQ(response.body, QByteArray("<p>Record not found.</p>"));
        }
        EXPECT_FALSE(response.body.contains("corva-edit-card"));
        EXPECT_FALSE(response.body.contains("Bob"));
        EXPECT_EQ(site.rows("SELECT * FROM people ORDER BY id"), start);
    }

    // Hidden columns appear in no answer, listed rows still work.
    const TestSupport::HttpResponse answers[] = {
        site.get(QStringLiteral("/people")),
        site.get(QStringLiteral("/people?corva_detail=grid&id=3")),
        site.get(QStringLiteral("/people?corva_edit=3")),
        site.post(QStringLiteral("/people"), "corva_action=update&corva_rowid=3&name=Cyd&status=public&corva_token=" + token),
        site.post(QStringLiteral("/people"), "corva_action=delete&corva_rowid=1&corva_into=grid&corva_token=" + token),
    };
    for (const auto& answer : answers) {
        EXPECT_FALSE(answer.body.contains("SSN-")) << answer.body.constData();
        EXPECT_FALSE(answer.body.contains("<dt>Ssn</dt>"));
        EXPECT_FALSE(answer.body.contains("<dt>Id</dt>"));
    }
    EXPECT_TRUE(answers[2].body.contains("name=\"name\" value=\"Cy\"")) << "a listed row opens in the edit card";
    EXPECT_EQ(answers[3].status, 302);
    EXPECT_EQ(answers[4].status, 302);
    EXPECT_EQ(site.rows("SELECT * FROM people ORDER BY id"), QByteArray("2,Bob,private,SSN-222;3,Cyd,public,SSN-333;"));
}

TEST_F(FilteredPage, UpdateKeepsRequiredColumnsFilled)
{
    const QByteArray token = site.token(QStringLiteral("/people"));
    // Tries a name of two encoded spaces, an empty name, and no name field at all. Each must
    // return a complete page and leave the table as set up.
    for (const QByteArray& name : {QByteArray("name=%20%20"), QByteArray("name="), QByteArray("status=open")}) {
        SCOPED_TRACE(name.constData());
        const auto response = site.post(QStringLiteral("/people"), "corva_action=update&corva_rowid=1&" + name
                                                                       + "&status=open&corva_token=" + token);
        expectComplete(response);
        EXPECT_EQ(site.rows("SELECT * FROM people ORDER BY id"), start);
    }
}

TEST(PageDataGuards, MissingTableShowsErrorsAndWritesNothing)
{
    // No setup script runs, so the people table does not exist. The list shows a load error
    // instead of the empty-list text, and the insert shows a form error.
    GeneratedSite site({});
    Page page;
    page.root = {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
        {{"type", "Field"}, {"id", "name"}, {"label", "Name"}},
        grid("grid", json::array({{{"key", "name"}}}))})}};
    page.binding = binding(QStringLiteral("people"), {{QStringLiteral("name"), QStringLiteral("name")}}, {});
    page.lists << ListDecl{QStringLiteral("grid"), QStringLiteral("people")};
    site.write(page);

    const auto list = site.get(QStringLiteral("/people"));
    expectComplete(list);
    EXPECT_TRUE(list.body.contains("This data could not be loaded.")) << list.body.constData();
    EXPECT_FALSE(list.body.contains("No records yet."));

    const auto saved = site.post(QStringLiteral("/people"), "name=Ann&corva_token=" + site.token(QStringLiteral("/people")));
    expectComplete(saved);
    EXPECT_TRUE(saved.body.contains("<p class=\"corva-form-error\" role=\"alert\">The entry could not be saved.</p>"))
        << saved.body.constData();
    // The sqlite_master query returns nothing, proving that the failed insert did not create the
    // table.
    EXPECT_EQ(site.rows("SELECT name FROM sqlite_master WHERE name = \\'people\\'"), QByteArray());
}

TEST(PageDataGuards, ConnectionFailuresShowPlainMessages)
{
    const auto db = TestSupport::mariaDB();
    // Needs MariaDB. The password gets "not-" prefixed in the PHP config, so every connection is
    // refused.
    if (!db)
        GTEST_SKIP() << "*** MariaDB is not running: start the tests through scripts/test ***";
    GeneratedSite site({});
    const auto quote = [](const QString& v) { return PhpLiteral::singleQuoted(v).toUtf8(); };
    site.site.write(QStringLiteral("config.php"),
                    "<?php\nreturn ['host' => " + quote(db->host) + ", 'port' => " + QByteArray::number(db->port)
                        + ", 'database' => " + quote(db->database) + ", 'user' => " + quote(db->user)
                        + ", 'password' => 'not-' . " + quote(db->password) + "];\n");
    Page page;
    page.root = {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
        {{"type", "Field"}, {"id", "name"}, {"label", "Name"}},
        grid("grid", json::array({{{"key", "name"}}})), {{"type", "Drawer"}, {"id", "drawer"}}})}};
    page.binding = binding(QStringLiteral("people"), {{QStringLiteral("name"), QStringLiteral("name")}}, {});
    page.lists << ListDecl{QStringLiteral("grid"), QStringLiteral("people")};
    page.mutations << MutationDecl{QStringLiteral("grid"), QStringLiteral("people"), true, true};
    site.write(page);

    const QByteArray token = site.token(QStringLiteral("/people"));
    ASSERT_EQ(token.size(), 64);
    const struct {
        const char* name;
        bool post;
        QString path;
        QByteArray form;
        QByteArray message;
    } cases[] = {
        {"page", false, QStringLiteral("/people"), {}, "This data could not be loaded."},
        {"detail", false, QStringLiteral("/people?corva_detail=grid&id=1"), {}, "<p>Could not load the record.</p>"},
        {"edit card", false, QStringLiteral("/people?corva_edit=1"), {}, "</html>"},
        {"insert", true, QStringLiteral("/people"), "name=Ann", "The entry could not be saved.</p>"},
        {"update", true, QStringLiteral("/people"), "corva_action=update&corva_rowid=1&name=Ann",
         "The changes could not be saved.</p>"},
        {"delete", true, QStringLiteral("/people"), "corva_action=delete&corva_rowid=1&corva_into=grid",
         "The row could not be deleted.</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = c.post ? site.post(c.path, c.form + "&corva_token=" + token) : site.get(c.path);
        EXPECT_TRUE(response.body.contains(c.message)) << response.body.constData();
        EXPECT_FALSE(response.body.contains(db->user.toUtf8())) << response.body.constData();
        EXPECT_FALSE(response.body.contains(db->host.toUtf8()));
        EXPECT_FALSE(response.body.toLower().contains("password"));
        EXPECT_FALSE(response.body.contains("SQLSTATE"));
    }
}

TEST(PageDataGuards, CappedListCountsTheWholeScope)
{
    // 1500 rows: rows with n < 1000 are public and the rest private. The name is 'ann' plus n when
    // n % 3 is 0, otherwise 'bob' plus n.
    GeneratedSite site("$p = db(); $p->exec('CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, status TEXT)');"
                       "$p->beginTransaction(); $i = $p->prepare('INSERT INTO people (name, status) VALUES (?, ?)');"
                       "for ($n = 0; $n < 1500; $n++) $i->execute([$n % 3 === 0 ? 'ann' . $n : 'bob' . $n, $n < 1000 ? 'public' : 'private']);"
                       "$p->commit();");
    Page page;
    page.root = {{"type", "Stack"}, {"id", "root"}, {"children", json::array({
        {{"type", "Field"}, {"id", "q"}, {"label", "Search"}},
        grid("capped", json::array({{{"key", "name"}}})), grid("short", json::array({{{"key", "name"}}})),
        grid("exact", json::array({{{"key", "name"}}}))})}};
    ListDecl capped{QStringLiteral("capped"), QStringLiteral("people")};
    capped.filterColumn = QStringLiteral("status");
    capped.filterValue = QStringLiteral("public");
    ListDecl shortList{QStringLiteral("short"), QStringLiteral("people")};
    shortList.filterColumn = QStringLiteral("status");
    shortList.filterValue = QStringLiteral("nobody");
    ListDecl exact{QStringLiteral("exact"), QStringLiteral("people")};
    exact.limit = 500;
    exact.filterColumn = QStringLiteral("status");
    exact.filterValue = QStringLiteral("private");
    page.lists << capped << shortList << exact;
    page.searches << SearchDecl{QStringLiteral("capped"), QStringLiteral("people"), {QStringLiteral("name")}};
    site.write(page);

    const struct {
        QString path;
        // Capped: the 1000 public rows show as "First 200 of 1000". With q=ann, the multiples of 3
        // from 0 to 999 give 334. With q=ann99, n = 99, 990, 993, 996 and 999 give 5, so no cap
        // line appears. The search is declared only on capped, so short (0 rows) and exact (500
        // private rows, limit 500) do not change.
        std::vector<QByteArray> counts;
    } cases[] = {
        {QStringLiteral("/people"), {">First 200 of 1000 records<", ">0 records<", ">500 records<"}},
        {QStringLiteral("/people?q=ann"), {">First 200 of 334 records<", ">0 records<", ">500 records<"}},
        {QStringLiteral("/people?q=ann99"), {">5 records<", ">0 records<", ">500 records<"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto response = site.get(c.path);
        expectComplete(response);
        for (const QByteArray& count : c.counts)
            EXPECT_TRUE(response.body.contains(count)) << count.constData();
    }
}

}  // namespace
