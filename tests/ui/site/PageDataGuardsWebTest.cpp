// A generated data page holding what used to break it, opened in the web
// engine: charts of extreme values, a list cut at its limit, a list over a
// table that is gone, and the record drawer of a filtered list.
#include "project/SiteRuntimeFixture.h"
#include "surface/SurfacePageWriter.h"
#include "ui/site/WebTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QWebEngineView>

namespace {

using namespace WebTest;
using namespace DashboardGenerator;
using nlohmann::json;

// Captures the view at its full height into the artefacts folder. The test fails if saving fails
// or if the image has four or fewer colours, which is treated as a blank capture.
void screenshot(QWebEngineView& view, const char* name)
{
    qsizetype colours = 0;
    const QImage image = grabDrawn(view, view.height(), &colours);
    const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/%1.png").arg(QLatin1String(name));
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    EXPECT_GT(colours, 4) << "blank capture " << file.toStdString();
}

TEST(PageDataGuardsWeb, OddDataPageRendersWholeAndTheDrawerShowsOnlyShownColumns)
{
    ASSERT_NE(application(), nullptr);
    SiteProject site;
    // QFile::copy does not overwrite an existing file, so the site's own surface asset is removed
    // before the test resources' copies go in.
    QFile::remove(site.file(QStringLiteral("assets/corvanelle-surface.php")));
    for (const char* asset : {"corvanelle-surface.php", "corvanelle.css", "corvanelle.js"})
        ASSERT_TRUE(QFile::copy(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/") + QLatin1String(asset),
                                site.file(QStringLiteral("assets/") + QLatin1String(asset))));
    // Readings gets the three extreme values, 250 zero rows and one private row, all except the
    // private one with status public. The filtered list therefore has 253 rows. Each row also
    // carries a secret in a column the grid never shows.
    const auto setup = site.php(
        "$p = db(); $p->exec('CREATE TABLE readings (id INTEGER PRIMARY KEY, label TEXT, qty REAL, status TEXT, secret TEXT)');"
        "$p->exec('CREATE TABLE extremes (id INTEGER PRIMARY KEY, label TEXT, qty REAL)');"
        "$p->exec(\"INSERT INTO extremes (label, qty) VALUES ('huge', 1e308), ('negative', -1e308), ('tiny', 5e-324)\");"
        "$p->beginTransaction(); $i = $p->prepare('INSERT INTO readings (label, qty, status, secret) VALUES (?, ?, ?, ?)');"
        "foreach ([['huge', 1e308], ['negative', -1e308], ['tiny', 5e-324]] as [$l, $q]) $i->execute([$l, $q, 'public', 'SECRET-' . $l]);"
        "for ($n = 0; $n < 250; $n++) $i->execute(['row ' . $n, 0, 'public', 'SECRET']);"
        "$i->execute(['private row', 1, 'private', 'SECRET-private']); $p->commit();");
    ASSERT_EQ(setup.exitCode, 0) << setup.err.constData();

    json children = json::array();
    QList<ChartDecl> charts;
    // Adds one chart per mark, each summing qty by label over the extremes table; each
    // declaration's into matches the id of its Chart node.
    for (const char* mark : {"bar", "line", "donut"}) {
        ChartDecl chart;
        chart.into = QStringLiteral("chart-") + QLatin1String(mark);
        chart.table = QStringLiteral("extremes");
        chart.labelColumn = QStringLiteral("label");
        chart.valueColumn = QStringLiteral("qty");
        chart.aggregate = QStringLiteral("sum");
        charts << chart;
        children.push_back({{"type", "Chart"}, {"id", chart.into.toStdString()}, {"mark", mark}, {"label", mark}});
    }
    children.push_back({{"type", "DataGrid"}, {"id", "grid"}, {"label", "Readings"},
                        {"columns", json::array({{{"key", "label"}, {"label", "Label"}}, {{"key", "qty"}, {"label", "Qty"}}})}});
    // The gone grid is declared over the table nowhere, which is never created, so its list must
    // show an alert instead of breaking the page.
    children.push_back({{"type", "DataGrid"}, {"id", "gone"}, {"label", "Gone"}, {"columns", json::array({{{"key", "x"}}})}});
    children.push_back({{"type", "Drawer"}, {"id", "drawer"}, {"title", "Reading"}});
    // The list keeps status public in ascending id order. With 253 matches the count must read
    // "First 200 of 253 records".
    ListDecl list{QStringLiteral("grid"), QStringLiteral("readings")};
    list.filterColumn = QStringLiteral("status");
    list.filterValue = QStringLiteral("public");
    list.order = QStringLiteral("id:ASC");
    const json surface = {{"surface", "readings"},
                          {"root", {{"type", "Stack"}, {"id", "root"}, {"children", children}}}};
    // Every file the page renderer returns is written into the site before the server starts.
    for (const auto& file : SurfacePage::render(surface, QStringLiteral("Readings"), std::nullopt, QStringLiteral("index"),
                                                {list, ListDecl{QStringLiteral("gone"), QStringLiteral("nowhere")}}, {},
                                                charts, {}, {}))
        site.write(file.path, file.contents.toUtf8());

    TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
    QWebEngineView view;
    view.resize(1100, 1800);
    view.show();
    ASSERT_TRUE(load(*view.page(), QUrl(server.baseUrl() + QStringLiteral("/"))));
    QWebEnginePage& page = *view.page();
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('.corva-chart svg[role=img]').length")).toInt(), 3)
        << "every chart is drawn";
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('[data-corva-id=grid] .corva-data-grid__count').textContent"))
                  .toString(),
              QStringLiteral("First 200 of 253 records"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('[data-corva-id=gone] [role=alert]').textContent")).toString(),
              QStringLiteral("This data could not be loaded."));
    // The secret column must appear nowhere in the page, not even for the listed rows.
    EXPECT_FALSE(evaluate(page, QStringLiteral("document.body.innerHTML.includes('SECRET')")).toBool());
    screenshot(view, "page-data-odd-values");

    // Row 2 is the second reading inserted, negative, whose record the drawer then loads.
    evaluate(page, QStringLiteral("document.querySelector('[data-grid-row=\"2\"] td').click(); true"));
    const QString body = QStringLiteral("document.querySelector('.corva-dialog__body')");
    ASSERT_TRUE(waitFor(page, body + QStringLiteral(".innerHTML.includes('<dd>negative</dd>')")))
        << evaluate(page, body + QStringLiteral(".innerHTML")).toString().toStdString();
    // The drawer lists only the grid's two columns, so status and secret stay out.
    EXPECT_EQ(evaluate(page, body + QStringLiteral(".querySelectorAll('dt').length")).toInt(), 2) << "label and qty only";
    EXPECT_FALSE(evaluate(page, body + QStringLiteral(".innerHTML.includes('SECRET')")).toBool());
    screenshot(view, "page-data-record-drawer");
}

}  // namespace
