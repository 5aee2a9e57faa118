#include "project/SiteRuntimeFixture.h"
#include "surface/SurfacePageHelpers.h"
#include "ui/site/WebTest.h"

#include <gtest/gtest.h>

namespace {

using namespace WebTest;

class ConfirmingPage : public QWebEnginePage {
public:
    QStringList asked;

protected:
    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        asked << message;
        return true;
    }
};

// Table markup as the component library writes it (tr[data-row-id] under a
// node element with data-corva-id), printed after the row-action script.
TEST(SurfacePageRowActions, CellsConfirmDeleteAndEditLinks)
{
    ASSERT_NE(application(), nullptr);
    SiteProject site;
    ASSERT_EQ(site.php("db()->exec('CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)');"
                       "db()->exec(\"INSERT INTO items (name) VALUES ('one'), ('two')\");")
                  .exitCode,
              0);
    const QString path = QStringLiteral("/");
    site.write(QStringLiteral("index.php"),
               "<?php\nrequire_once __DIR__ . '/includes/app.php';\n"
                   + (SurfacePageHelpers::sqlHelpers() + SurfacePageHelpers::tokenHelpers()
                      + SurfacePageHelpers::mutationHelpers(path))
                         .toUtf8()
                   + "\n$corvaBinding = ['table' => 'items', 'map' => ['name' => 'name'], 'required' => []];\n"
                     "$corvaMutations = [['into' => 'grid', 'table' => 'items', 'delete' => '1', 'update' => '1']];\n"
                     "corva_csrf_token();\ncorva_handle_delete(corva_db(), $corvaMutations);\n"
                     "page('Rows', function () use ($corvaMutations, $corvaBinding) {\n"
                     "echo corva_row_actions_js(true, true, $corvaMutations, $corvaBinding);\n"
                     "echo '<div data-corva-id=\"grid\"><table><thead><tr><th>Name</th></tr></thead><tbody>';\n"
                     "foreach (db()->query('SELECT * FROM items') as $r) echo '<tr data-row-id=\"', $r['id'], '\"><td>', e($r['name']), '</td></tr>';\n"
                     "echo '<tr data-row-id=\"x1\"><td>odd</td></tr></tbody></table></div>';\n"
                     "echo '<div data-corva-id=\"other\"><table><thead><tr><th>A</th></tr></thead><tbody><tr data-row-id=\"1\"><td>a</td></tr></tbody></table></div>';\n"
                     "});");
    TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
    ConfirmingPage page;
    ASSERT_TRUE(load(page, QUrl(server.baseUrl() + path)));

    const QString cells = QStringLiteral(
        "Array.from(document.querySelectorAll('[data-corva-id=grid] tr')).map(r => r.children.length).join(',')");
    EXPECT_EQ(evaluate(page, cells).toString(), QStringLiteral("2,2,2,1")) << "header, two rows, the odd row";
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('[data-corva-id=other] td, [data-corva-id=other] th').length")).toInt(), 2)
        << "a table without a mutation gets no cells";
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('tr[data-row-id=\"2\"] a').getAttribute('href')")).toString(),
              QStringLiteral("/?corva_edit=2"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('tr[data-row-id=\"2\"] button').textContent")).toString(),
              QString(QChar(0x2715)));

    QEventLoop loop;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    evaluate(page, QStringLiteral("document.querySelector('tr[data-row-id=\"2\"] button').click(); true"));
    loop.exec();
    EXPECT_EQ(page.asked, QStringList{QStringLiteral("Delete this row?")});
    EXPECT_EQ(evaluate(page, cells).toString(), QStringLiteral("2,2,1")) << "the row is gone after the post";
    EXPECT_EQ(site.php("echo db()->query('SELECT group_concat(name) FROM items')->fetchColumn();").out, QByteArray("one"));
}

}  // namespace
