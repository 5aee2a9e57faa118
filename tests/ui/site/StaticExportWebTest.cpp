// The HTML snapshot of a project with plain pages, a dashboard and a page
// edited visually, opened in the web engine from a plain static file server
// and straight from disk: every link leads to its page and every asset loads.
#include "project/ProjectStoreFixture.h"
#include "project/WebsiteExport.h"
#include "surface/SurfacePageOperations.h"
#include "support/StaticFileServer.h"
#include "surface/SurfacePageWriter.h"
#include "ui/site/WebTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

using namespace WebTest;
using namespace DashboardGenerator;
using nlohmann::json;

// Every address the engine asked for.
class RequestLog : public QWebEngineUrlRequestInterceptor {
public:
    // The engine calls this for each request of the profile it is installed on; every URL is kept,
    // including files that turn out to be missing, so the disk run can check each one afterwards.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { urls << info.requestUrl(); }
    QList<QUrl> urls;
};


class StaticExportWeb : public ProjectStoreTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(application(), nullptr);
        ProjectStoreTest::SetUp();
        // Points the platform at the test resources, where the component library's assets live,
        // before any project is created.
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    }

    // Home, about, an orders dashboard over SQLite and a contact page made
    // editable (which keeps its old file as a backup), with header and footer links.
    AppProject shop()
    {
        const AppProject project = ProjectManager::createProject(QStringLiteral("Shop"));
        ProjectManager::addPage(QStringLiteral("About"), project);
        ProjectManager::addPage(QStringLiteral("Contact"), project);
        // The contact page becomes a visually edited page; the backup it leaves,
        // contact.php.pre-surface, is one of the files the export must not carry.
        SurfacePage::convertForVisualEditing(project, QStringLiteral("contact"), QStringLiteral("Contact"));
        // The PHP CLI runs with the project as working directory so includes/app.php and db()
        // resolve to the site's own database; a non-zero exit fails the setup and shows PHP's
        // stderr.
        const auto setup = TestSupport::run(
            TestSupport::phpPath(),
            {QStringLiteral("-r"),
             QStringLiteral("require 'includes/app.php'; $p = db();"
                            "$p->exec('CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT, total REAL, qty INTEGER)');"
                            "$i = $p->prepare('INSERT INTO orders (customer, total, qty) VALUES (?, ?, ?)');"
                            "foreach ([['Ada', 127.8, 3], ['Ben', 405142.98, 10000], ['Cy', 80, 40]] as $r) $i->execute($r);")},
            {}, project.path());
        EXPECT_EQ(setup.exitCode, 0) << setup.err.constData();

        // The KPI sums orders.total into kpi-total, the chart sums qty per customer into chart-qty
        // and the grid lists orders; these ids tie each declaration to a node of the surface
        // below.
        ValueDecl total{QStringLiteral("kpi-total"), QStringLiteral("orders"), QStringLiteral("sum"), QStringLiteral("total")};
        ChartDecl chart;
        chart.into = QStringLiteral("chart-qty");
        chart.table = QStringLiteral("orders");
        chart.labelColumn = QStringLiteral("customer");
        chart.valueColumn = QStringLiteral("qty");
        chart.aggregate = QStringLiteral("sum");
        // The Card links to /about. In the snapshot that link must become about.html, which the
        // expected map checks under the label Total.
        const json children = json::array({
            {{"type", "Card"}, {"id", "kpi-total"}, {"title", "Total"}, {"href", "/about"}},
            {{"type", "Chart"}, {"id", "chart-qty"}, {"mark", "bar"}, {"label", "Quantity"}},
            {{"type", "DataGrid"}, {"id", "grid"}, {"label", "Orders"},
             {"columns", json::array({{{"key", "customer"}, {"label", "Customer"}}, {{"key", "total"}, {"label", "Total"}}})}},
        });
        const json surface = {{"surface", "orders"}, {"root", {{"type", "Stack"}, {"id", "root"}, {"children", children}}}};
        // render returns each file of the page with a path relative to the project; each one is
        // written in place, creating folders as needed and replacing any earlier file.
        for (const auto& file : SurfacePage::render(surface, QStringLiteral("Orders"), std::nullopt, QStringLiteral("orders"),
                                                    {ListDecl{QStringLiteral("grid"), QStringLiteral("orders")}}, {total},
                                                    {chart}, {}, {})) {
            QFile out(project.path() + QLatin1Char('/') + file.path);
            QDir().mkpath(QFileInfo(out).absolutePath());
            EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(file.contents.toUtf8());
        }
        QFile chrome(project.path() + QStringLiteral("/assets/site-chrome.json"));
        EXPECT_TRUE(chrome.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Header and footer links point at pages by slug, so the export has to turn each one into
        // a .html file name.
        chrome.write(R"({"settings": {"headerEnabled": true, "brand": "Shop", "logoUrl": "", "logoSize": 28,
            "navLinks": [{"label": "Home", "kind": "page", "page": "index"}, {"label": "About", "kind": "page", "page": "about"},
                         {"label": "Orders", "kind": "page", "page": "orders"}, {"label": "Contact", "kind": "page", "page": "contact"}],
            "footerEnabled": true, "footerText": "Shop", "footerLinks": [{"label": "Write to us", "kind": "page", "page": "contact"}]}})");
        return project;
    }
};

// Returns the text of the first <title> element in a file, or an empty string when there is none.
QString titleOf(const QString& file)
{
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(QString::fromUtf8(TestSupport::readFile(file))).captured(1);
}

TEST_F(StaticExportWeb, EveryLinkAndAssetWorksFromAStaticServerAndFromDisk)
{
    const AppProject project = shop();
    // shop() returns a value and so reports with EXPECT; the test stops here if any of those
    // checks failed.
    ASSERT_FALSE(HasFailure());
    const QStringList pages = ProjectManager::pages(project);
    ASSERT_EQ(pages.size(), 4) << pages.join(QLatin1Char(',')).toStdString();
    const QString out = scratch(QStringLiteral("Shop snapshot"));
    {
        // The PHP server lives only in this block: the export renders pages through it, while the
        // checks below read the written files without it.
        TestSupport::PhpServer php(project.path(), QStringLiteral("router.php"));
        ASSERT_TRUE(php.isRunning());
        QFuture<QString> exported = WebsiteExport::exportStaticHTML(project, pages, QUrl(php.baseUrl()), out);
        // The export runs in the background; the wait keeps processing events for up to 120
        // seconds until it finishes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return exported.isFinished(); }, 120000));
        ASSERT_EQ(exported.result(), QStringLiteral("Exported 4 pages as HTML to “Shop snapshot”."));
    }
    QMap<QString, QString> titles;  // file name → page title
    // Keyed by file name, e.g. about.html, so the map's sorted keys drive the page loop below.
    for (const QString& slug : pages)
        titles.insert(slug + QStringLiteral(".html"), titleOf(out + QLatin1Char('/') + slug + QStringLiteral(".html")));
    ASSERT_EQ(titles.value(QStringLiteral("orders.html")), QStringLiteral("Orders"));
    // Where the header's and footer's links must lead.
    const QMap<QString, QString> expected{
        {QStringLiteral("Shop"), QStringLiteral("index.html")},     {QStringLiteral("Home"), QStringLiteral("index.html")},
        {QStringLiteral("About"), QStringLiteral("about.html")},    {QStringLiteral("Orders"), QStringLiteral("orders.html")},
        {QStringLiteral("Contact"), QStringLiteral("contact.html")}, {QStringLiteral("Write to us"), QStringLiteral("contact.html")},
        {QStringLiteral("Total"), QStringLiteral("about.html")}};

    TestSupport::StaticFileServer server(out);
    const QString probe = QStringLiteral(R"((() => JSON.stringify({
        sheets: Array.from(document.querySelectorAll('link[rel=stylesheet]')).map(l => !!l.sheet),
        styled: getComputedStyle(document.body).fontFamily.includes('system-ui'),
        script: typeof window.Corvanelle === 'object',
        images: Array.from(document.images).map(i => i.complete && i.naturalWidth > 0),
        icons: Array.from(document.querySelectorAll('use')).map(u => {
            const h = u.getAttribute('href') || '';
            return h.startsWith('#') ? !!document.getElementById(h.slice(1)) : h;
        }),
        links: Array.from(document.querySelectorAll('a[href]')).map(a => [a.textContent.trim(), a.href])
    }))())");
    const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);

    for (const QString& base : {server.baseUrl(), QUrl::fromLocalFile(out + QLatin1Char('/')).toString()}) {
        SCOPED_TRACE(base.toStdString());
        const bool fromDisk = base.startsWith(QStringLiteral("file:"));
        RequestLog log;
        // A default-constructed profile is off the record, so the two runs share no cache; the
        // page is declared after the profile so it is destroyed first.
        QWebEngineProfile profile;
        profile.setUrlRequestInterceptor(&log);
        QWebEnginePage page(&profile);
        QWebEngineView view;
        view.setPage(&page);
        view.resize(1100, 900);
        view.show();
        for (const QString& file : titles.keys()) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(load(page, QUrl(base + file)));
            // Waiting for readyState to reach complete means every stylesheet, image and script
            // has finished loading before the probe reads them.
            ASSERT_TRUE(waitFor(page, QStringLiteral("document.readyState === 'complete'")));
            EXPECT_EQ(page.title(), titles.value(file));
            const json state = json::parse(evaluate(page, probe).toString().toStdString());
            for (const auto& sheet : state["sheets"])
                EXPECT_TRUE(sheet.get<bool>()) << "a stylesheet did not load";
            EXPECT_FALSE(state["sheets"].empty());
            EXPECT_TRUE(state["styled"].get<bool>()) << "the library's styles are not applied";
            EXPECT_TRUE(state["script"].get<bool>()) << "the library's script did not run";
            for (const auto& image : state["images"])
                EXPECT_TRUE(image.get<bool>()) << "an image did not load";
            // A same-document icon reports true when its target symbol exists; any other href
            // comes back as a string, so the failure message names it.
            for (const auto& icon : state["icons"])
                EXPECT_EQ(icon.dump(), "true") << "an icon points at " << icon.dump();
            int internal = 0;
            for (const auto& link : state["links"]) {
                const QString label = QString::fromStdString(link[0].get<std::string>());
                const QUrl target(QString::fromStdString(link[1].get<std::string>()));
                // a.href is already resolved to an absolute URL, so anything not under base is
                // external and is skipped.
                if (!target.toString().startsWith(base))
                    continue;
                ++internal;
                // Strips the base and any fragment, e.g. base + "contact.html#top" gives
                // "contact.html", which must be one of the exported files.
                const QString name = target.toString().mid(base.size()).section(QLatin1Char('#'), 0, 0);
                if (expected.contains(label)) {
                    EXPECT_EQ(name, expected.value(label)) << "link " << label.toStdString();
                }
                EXPECT_TRUE(titles.contains(name)) << "link " << label.toStdString() << " leads to " << name.toStdString();
                if (fromDisk) {
                    EXPECT_TRUE(QFileInfo(target.toLocalFile()).isFile()) << target.toString().toStdString();
                }
            }
            // The brand, the four navigation links and the footer link give six internal links on
            // every page.
            EXPECT_GE(internal, 6) << "header and footer links";
            if (!fromDisk) {
                // Screenshots are saved only on the HTTP run, one per page, such as
                // static-export-orders.png.
                EXPECT_TRUE(grabDrawn(view, view.height())
                                .save(folder + QStringLiteral("/static-export-%1.png").arg(file.section(QLatin1Char('.'), 0, 0))));
            }
        }
        // A link followed by a click shows its page, not the home page.
        ASSERT_TRUE(load(page, QUrl(base + QStringLiteral("index.html"))));
        // The loop is connected before the click so that the load the click starts cannot finish
        // unnoticed; the 30-second timer ends the wait if no load comes, and the title check then
        // fails.
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('a')).find(a => a.textContent.trim() === 'Orders').click(); true"));
        loop.exec();
        EXPECT_EQ(page.title(), QStringLiteral("Orders"));

        // Every request of the engine found its file.
        if (fromDisk) {
            // From disk there is no server log, so each local file the engine requested is checked
            // to exist.
            for (const QUrl& url : log.urls) {
                if (url.isLocalFile()) {
                    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
                }
            }
        } else {
            // Each entry is the request path followed by its status, e.g. "/assets/corvanelle.css
            // 200".
            const QStringList requests = server.requests();
            EXPECT_TRUE(requests.contains(QStringLiteral("/assets/corvanelle.css 200"))) << requests.join(QLatin1Char('\n')).toStdString();
            // 304: a page loaded again revalidates what the engine holds.
            for (const QString& request : requests) {
                EXPECT_TRUE(request.endsWith(QStringLiteral(" 200")) || request.endsWith(QStringLiteral(" 304")))
                    << request.toStdString();
            }
        }
    }
    // The snapshot carries none of the site's internal records.
    for (const char* internal : {"assets/database.json", "assets/bindings", "contact.php.pre-surface", "app.json"})
        EXPECT_FALSE(QFileInfo::exists(out + QLatin1Char('/') + QLatin1String(internal))) << internal;
}

}  // namespace
