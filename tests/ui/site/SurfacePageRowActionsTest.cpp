// Row actions and the record drawer on a generated data page, clicked in the
// web engine on the first load and after the preview swaps the surface in place.
#include "data/DashboardGenerator.h"
#include "data/DashboardSections.h"
#include "project/SiteRuntimeFixture.h"
#include "surface/SurfacePageOperations.h"
#include "support/QtPrinters.h"
#include "ui/preview/PreviewScripts.h"
#include "ui/site/WebTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QWebEngineView>

namespace {

using namespace WebTest;
using FieldType = DatabaseSchema::FieldType;

// Answers every JavaScript confirm() with answer and records its message, so a test can cancel or
// confirm a delete without a dialog appearing.
class ConfirmingPage : public QWebEnginePage {
public:
    bool answer = true;
    QStringList asked;

protected:
    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        asked << message;
        return answer;
    }
};

// An editable `orders` page with a read-only `customers` row merged in, as the
// application writes it, over the real renderer and component library. Both
// tables hold the ids 1 to 3, so an action on the wrong table shows.
class DataPageSite {
public:
    // Copies the whole component library into the site, fills both tables, generates the two
    // dashboards and writes the merged page before starting the server, so the first request
    // already sees the final files.
    DataPageSite()
    {
        const QDir assets(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets"));
        for (const QString& name : assets.entryList(QDir::Files))
            site.write(QStringLiteral("assets/") + name, TestSupport::readFile(assets.filePath(name)));
        // Runs the statements through the site's PHP. Both tables use ids 1 to 3 with different
        // names, so a row that appears in the wrong place can be told apart by its name.
        const auto setup = site.php(
            "db()->exec('CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT, total REAL)');"
            "db()->exec(\"INSERT INTO orders VALUES (1, 'Alice', 10), (2, 'Bob', 20), (3, 'Carol', 30)\");"
            "db()->exec('CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT)');"
            "db()->exec(\"INSERT INTO customers VALUES (1, 'Ann', 'Oslo'), (2, 'Ben', 'Rome'), (3, 'Cid', 'Lima')\");");
        EXPECT_EQ(setup.exitCode, 0) << setup.err.constData();

        DatabaseSchema::Table orders{QStringLiteral("orders"),
                                     {{QStringLiteral("customer"), FieldType::text, true},
                                      {QStringLiteral("total"), FieldType::number, false}},
                                     {}, QStringLiteral("table"), {}};
        DatabaseSchema::Table customers{QStringLiteral("customers"),
                                        {{QStringLiteral("name"), FieldType::text, false},
                                         {QStringLiteral("city"), FieldType::text, false}},
                                        {}, QStringLiteral("table"), {}};
        // The second argument is true for orders and false for customers, matching the editable
        // and read-only grids the tests expect.
        const auto primary = DashboardGenerator::generate(orders, true, std::nullopt);
        const auto extra = DashboardGenerator::generate(customers, false, std::nullopt);
        EXPECT_TRUE(primary && extra);
        // If generation fails, the constructor returns with server left null, which each test's
        // ASSERT_TRUE(site.server) then catches.
        if (!primary || !extra)
            return;
        // The customers dashboard is merged in as a row section with the suffix -r2, which is why
        // its grid's id is customers-grid-r2 while the primary grid keeps orders-grid.
        const auto page = DashboardGenerator::merge(*primary, {DashboardGenerator::rowSection(*extra, QStringLiteral("-r2"))});
        SurfacePage::writeDashboard(page, site.project(), QStringLiteral("orders"));
        server = std::make_unique<TestSupport::PhpServer>(site.root(), QStringLiteral("router.php"));
    }

    QUrl url(const QString& path) const { return QUrl(server->baseUrl() + path); }
    // Reads the table's ids straight from the database through PHP, ascending and comma-joined,
    // e.g. "1,2,3", or "1,3" once row 2 is deleted.
    QByteArray rows(const char* table) const
    {
        return site.php(QByteArray("echo implode(',', db()->query('SELECT id FROM ") + table
                        + " ORDER BY id')->fetchAll(PDO::FETCH_COLUMN));")
            .out;
    }

    SiteProject site;
    std::unique_ptr<TestSupport::PhpServer> server;
};

// Swaps the surface as the preview does, then waits until the fresh surface
// is in place and the library has hydrated it.
bool swapSurface(QWebEnginePage& page)
{
    // Marks the current surface element so the wait below can tell the swapped-in one apart from
    // it.
    evaluate(page, QStringLiteral("window.__shown = document.querySelector('.corva-surface'); true"));
    evaluate(page, PreviewScripts::surfaceSwapScript(QStringLiteral("'test'")));
    // Succeeds once the first .corva-surface is a new element rather than the one marked above.
    return waitFor(page, QStringLiteral("!!document.querySelector('.corva-surface') && "
                                        "document.querySelector('.corva-surface') !== window.__shown"));
}

// Loads the page (and swaps its surface when asked); false when either fails.
bool open(QWebEnginePage& page, const DataPageSite& site, bool swapped)
{
    if (!load(page, site.url(QStringLiteral("/orders"))))
        return false;
    // Six data rows, three per grid, and window.Corvanelle defined: the grids are rendered and the
    // library's script has run.
    if (!waitFor(page, QStringLiteral("!!window.Corvanelle && document.querySelectorAll('tr[data-row-id]').length === 6")))
        return false;
    // Without a swap the first load is enough; otherwise the result is that of the swap.
    return !swapped || swapSurface(page);
}

// Records what the row-action form posts, across the navigation it starts.
const QString recordPosts = QStringLiteral(R"((() => {
    const submit = HTMLFormElement.prototype.submit;
    HTMLFormElement.prototype.submit = function () {
        sessionStorage.setItem('posted', JSON.stringify(Array.from(new FormData(this).entries())));
        return submit.call(this);
    };
    return true;
})())");

// Builds a selector expression for the row with that id inside the grid whose data-corva-id is
// grid, e.g. row("orders-grid", 2).
QString row(const char* grid, int id)
{
    return QStringLiteral("document.querySelector('[data-corva-id=\"%1\"] tr[data-row-id=\"%2\"]')")
        .arg(QLatin1String(grid))
        .arg(id);
}

// The drawer is read through its open property and closed with close() on the same element.
const QString drawerOpen = QStringLiteral("document.querySelector('[data-corva-id=\"orders-detail\"]').open");

}  // namespace

TEST(SurfacePageRowActions, OnlyEditableGridsGetActionsThatActOnTheirOwnRows)
{
    ASSERT_NE(application(), nullptr);
    // Each pass builds its own site, so the row deleted in the first pass is back for the second.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "after a live swap" : "first load");
        DataPageSite site;
        ASSERT_TRUE(site.server);
        ConfirmingPage page;
        ASSERT_TRUE(open(page, site, swapped));

        // Header and rows: one extra cell on the editable grid only.
        const QString shape = evaluate(page, QStringLiteral(R"((() => ['orders-grid', 'customers-grid-r2'].map(id => {
                const grid = document.querySelector('[data-corva-id="' + id + '"]');
                const cells = Array.from(grid.querySelectorAll('tr')).map(r => r.children.length).join(',');
                const actions = Array.from(grid.querySelectorAll('tr[data-row-id]')).map(r =>
                    Array.from(r.querySelectorAll('button, a')).map(e => e.tagName + ':' + (e.getAttribute('href') || e.textContent)).join(' '));
                return id + '=' + cells + '|' + actions.filter(a => a).join(';');
            }).join('\n'))())"))
                                  .toString();
        // Orders has three cells per row (customer, total and the action cell), the header
        // included, while customers keeps two. Rows come out with ids 3, 2, 1, and each orders row
        // carries a delete button and an edit link to ?corva_edit=id.
        EXPECT_EQ(shape.toStdString(),
                  "orders-grid=3,3,3,3|BUTTON:\u2715 A:/orders?corva_edit=3;BUTTON:\u2715 A:/orders?corva_edit=2;"
                  "BUTTON:\u2715 A:/orders?corva_edit=1\n"
                  "customers-grid-r2=2,2,2,2|");

        // Hydrating the same surface again adds nothing.
        evaluate(page, QStringLiteral("Corvanelle.hydrate(document.querySelector('.corva-surface')); true"));
        // Still three buttons, one per orders row, after hydrate runs a second time on the same
        // surface.
        EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('tr[data-row-id] button').length")).toInt(), 3);

        // A cancelled delete changes nothing and opens nothing.
        page.answer = false;
        evaluate(page, row("orders-grid", 1) + QStringLiteral(".querySelector('button').click(); true"));
        // A cancelled delete starts no navigation, so there is no signal to wait on; a short pause
        // gives any mistaken effect time to appear.
        wait(300);
        EXPECT_EQ(page.asked, QStringList{QStringLiteral("Delete this row?")});
        EXPECT_FALSE(evaluate(page, drawerOpen).toBool()) << "cancelling opened the record";
        EXPECT_EQ(page.url().path(), QStringLiteral("/orders"));
        EXPECT_EQ(page.url().query(), QString());
        EXPECT_EQ(site.rows("orders"), QByteArray("1,2,3"));

        // A confirmed delete posts the row, its list and the session's token; that row goes.
        page.answer = true;
        // The hook stores the posted fields in sessionStorage, which survives the navigation the
        // submit starts, so they can still be read on the page that follows.
        evaluate(page, recordPosts);
        // Connected before the click so the load after the post is not missed; the timer bounds
        // the wait at 30 seconds.
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        evaluate(page, row("orders-grid", 2) + QStringLiteral(".querySelector('button').click(); true"));
        loop.exec();
        const QString posted = evaluate(page, QStringLiteral("sessionStorage.getItem('posted')")).toString();
        // Fields in form order: the action, the row id, the grid it came from and a 64-hex-digit
        // token, and nothing else.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[\["corva_action","delete"\],\["corva_rowid","2"\],)"
                                                      R"(\["corva_into","orders-grid"\],\["corva_token","[0-9a-f]{64}"\]\]$)"))
                        .match(posted)
                        .hasMatch())
            << posted.toStdString();
        EXPECT_EQ(site.rows("orders"), QByteArray("1,3"));
        // Customers also has an id 2, so its row surviving shows the delete reached orders only.
        EXPECT_EQ(site.rows("customers"), QByteArray("1,2,3"));
        EXPECT_FALSE(evaluate(page, drawerOpen).toBool());
    }
}

TEST(SurfacePageRowActions, EditNavigatesAndAPlainCellOpensTheRecord)
{
    ASSERT_NE(application(), nullptr);
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "after a live swap" : "first load");
        DataPageSite site;
        ASSERT_TRUE(site.server);
        // A shown view of fixed size gives the screenshots below a stable layout.
        QWebEngineView view;
        view.resize(1100, 900);
        view.show();
        ConfirmingPage* page = new ConfirmingPage;
        view.setPage(page);
        ASSERT_TRUE(open(*page, site, swapped));

        // A plain cell of either grid opens the drawer with that grid's record.
        const QString body = QStringLiteral("document.querySelector('[data-corva-id=\"orders-detail\"] .corva-dialog__body')");
        // Row 2 of customers is Ben and row 2 of orders is Bob, so the drawer's text shows which
        // grid's record it opened even though the id is the same.
        evaluate(*page, row("customers-grid-r2", 2) + QStringLiteral(".querySelector('td').click(); true"));
        EXPECT_TRUE(evaluate(*page, drawerOpen).toBool());
        EXPECT_TRUE(waitFor(*page, body + QStringLiteral(".innerHTML.includes('<dd>Ben</dd>')")))
            << evaluate(*page, body + QStringLiteral(".innerHTML")).toString().toStdString();
        evaluate(*page, QStringLiteral("document.querySelector('[data-corva-id=\"orders-detail\"]').close(); true"));
        evaluate(*page, row("orders-grid", 2) + QStringLiteral(".querySelector('td').click(); true"));
        EXPECT_TRUE(evaluate(*page, drawerOpen).toBool());
        EXPECT_TRUE(waitFor(*page, body + QStringLiteral(".innerHTML.includes('<dd>Bob</dd>')")))
            << evaluate(*page, body + QStringLiteral(".innerHTML")).toString().toStdString();
        // Screenshots are taken only on the first-load pass, after a short pause so the drawer has
        // been painted.
        if (!swapped) {
            const QString dir = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
            QDir().mkpath(dir);
            wait(300);
            view.grab().toImage().save(dir + QStringLiteral("/site-data-page-drawer.png"));
        }
        evaluate(*page, QStringLiteral("document.querySelector('[data-corva-id=\"orders-detail\"]').close(); true"));
        if (!swapped) {
            wait(200);
            view.grab().toImage().save(QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts/site-data-page-rows.png"));
        }

        // Edit opens the edit card of that row of the binding's table, not the drawer.
        QEventLoop loop;
        QObject::connect(page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        evaluate(*page, row("orders-grid", 3) + QStringLiteral(".querySelector('a').click(); true"));
        loop.exec();
        EXPECT_EQ(page->url().path(), QStringLiteral("/orders"));
        EXPECT_EQ(page->url().query(), QStringLiteral("corva_edit=3"));
        // Id 3 is Carol's order, so the edit card's customer field shows that the right row of
        // orders was loaded; the || {} keeps a missing card from throwing.
        EXPECT_EQ(evaluate(*page, QStringLiteral("(document.querySelector('#corva-edit-card input[name=customer]') || {}).value"))
                      .toString(),
                  QStringLiteral("Carol"));
        if (!swapped) {
            // After the reload the library hydrates again; waiting for the three delete buttons
            // lets the screenshot show the finished grid.
            waitFor(*page, QStringLiteral("document.querySelectorAll('tr[data-row-id] button').length === 3"));
            evaluate(*page, QStringLiteral("document.getElementById('corva-edit-card').scrollIntoView(); true"));
            wait(300);
            view.grab().toImage().save(QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts/site-data-page-edit.png"));
        }
    }
}
