/*
 * Builds a small site whose index page holds two data grids and a drawer dialog, serves it with
 * the PHP test server and loads it in a web engine page. Clicking a cell of the grid declared in
 * $corvaReads opens the drawer and fetches that record; the values come back escaped, with labels
 * made from the column names. Clicking a cell in the undeclared grid does nothing. Once the server
 * is stopped, the same click shows an error message in the drawer body.
 */
#include "project/SiteRuntimeFixture.h"
#include "surface/SurfacePageHelpers.h"
#include "ui/site/WebTest.h"

#include <gtest/gtest.h>

namespace {

using namespace WebTest;

// The grid and drawer markup is the component library's documented contract
// (data-corva-data-grid, data-grid-row, a dialog with .corva-dialog__body).
TEST(PageDataDetail, ClickingARowOpensTheRecordAndAFailedFetchSaysSo)
{
    ASSERT_NE(application(), nullptr);
    SiteProject site;
    // Row 7's name holds angle brackets so the drawer check can see them escaped.
    ASSERT_EQ(site.php("db()->exec('CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_name TEXT)');"
                       "db()->exec(\"INSERT INTO orders VALUES (7, 'Alice <A>')\");")
                  .exitCode,
              0);
    // Both grids have a row 7, so only the grid's declaration decides whether a click opens the
    // record. The markup is one single-quoted PHP string that the page echoes.
    const QByteArray markup =
        "'<div data-corva-id=\"grid\" data-corva-data-grid><div data-grid-row=\"7\"><span id=\"cell\">Alice</span></div></div>"
        "<div data-corva-id=\"other\" data-corva-data-grid><div data-grid-row=\"7\"><span id=\"foreign\">x</span></div></div>"
        "<dialog data-corva-id=\"drawer\"><div class=\"corva-dialog__body\">empty</div></dialog>'";
    // The page requires the app, adds the SQL helpers and the detail fragment, and declares only
    // grid as a read of orders. It echoes the markup followed by the detail script wired to grid
    // and to the drawer.
    site.write(QStringLiteral("index.php"),
               "<?php\nrequire_once __DIR__ . '/includes/app.php';\n" + SurfacePageHelpers::sqlHelpers().toUtf8()
                   + "\n$corvaReads = [['into' => 'grid', 'table' => 'orders']];\n"
                   + SurfacePageHelpers::detailFragment().toUtf8() + "\npage('Detail', function () {\necho " + markup
                   + " . "
                   + SurfacePageHelpers::detailScriptOperand({QStringLiteral("grid")}, QStringLiteral("drawer")).toUtf8()
                   + ";\n});");
    // Held in a unique_ptr so the test can stop the server partway through.
    auto server = std::make_unique<TestSupport::PhpServer>(site.root(), QStringLiteral("router.php"));
    QWebEnginePage page;
    ASSERT_TRUE(load(page, QUrl(server->baseUrl() + QStringLiteral("/"))));

    const QString body = QStringLiteral("document.querySelector('.corva-dialog__body')");
    evaluate(page, QStringLiteral("document.getElementById('foreign').click(); true"));
    EXPECT_FALSE(evaluate(page, QStringLiteral("document.querySelector('dialog').open")).toBool())
        << "a grid that is not a declared list is ignored";

    evaluate(page, QStringLiteral("document.getElementById('cell').click(); true"));
    EXPECT_TRUE(evaluate(page, QStringLiteral("document.querySelector('dialog').open")).toBool());
    ASSERT_TRUE(waitFor(page, body + QStringLiteral(".innerHTML.includes('<dd>Alice &lt;A&gt;</dd>')")))
        << evaluate(page, body + QStringLiteral(".innerHTML")).toString().toStdString();
    // The label "Customer name" is derived from the column customer_name.
    EXPECT_TRUE(evaluate(page, body + QStringLiteral(".innerHTML.includes('<dt>Customer name</dt>')")).toBool());

    // Destroying the server makes the next fetch fail. The dialog is closed first so the click
    // reopens it and the error replaces its body.
    server.reset();
    evaluate(page, QStringLiteral("document.querySelector('dialog').close(); document.getElementById('cell').click(); true"));
    EXPECT_TRUE(waitFor(page, body + QStringLiteral(".textContent === 'Could not load the record.'")))
        << evaluate(page, body + QStringLiteral(".innerHTML")).toString().toStdString();
}

}  // namespace
