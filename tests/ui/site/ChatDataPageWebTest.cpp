// A data page asked for in the chat, from a table imported from MySQL, as the
// preview's web engine draws it: one bar per status, sized by the server's rows.
#include "state/MySQLStateFixture.h"
#include "support/QtPrinters.h"
#include "ui/site/WebTest.h"

#include <QDir>
#include <QImage>
#include <QWebEngineView>

namespace {

using namespace WebTest;

// The web engine needs the widget application before the state's fixture
// would make a plain one.
class ChatDataPageWebTest : public MySQLStateTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(application(), nullptr);
        MySQLStateTest::SetUp();
    }
};

TEST_F(ChatDataPageWebTest, ChartOfAnImportedTableDrawsTheServersRows)
{
    const AppProject project = openShopWithChartOfImportedOrders();
    ASSERT_FALSE(HasFailure());

    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    QWebEngineView view;
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(load(*view.page(), QUrl(QStringLiteral("http://127.0.0.1:%1/orders_charts").arg(server.port()))));

    const QString bars = QStringLiteral("Array.from(document.querySelectorAll('[data-corva-type=\"Chart\"] rect.corva-chart__bar'))");
    ASSERT_TRUE(waitFor(*view.page(), bars + QStringLiteral(".length === 2"), 30000))
        << evaluate(*view.page(), QStringLiteral("document.body.innerText")).toString().toStdString();
    // The fixture's totals: open 10; paid 20 and 5. A generated chart shows
    // its largest groups, largest first.
    EXPECT_EQ(evaluate(*view.page(), bars + QStringLiteral(".map(b => b.textContent).join('|')")).toString(),
              QStringLiteral("paid: 25|open: 10"));
    const double ratio = evaluate(*view.page(), bars + QStringLiteral(".map(b => b.getBoundingClientRect().height)"
                                                                      ".reduce((paid, open) => paid / open)"))
                             .toDouble();
    EXPECT_NEAR(ratio, 2.5, 0.05);

    const QString dir = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    qsizetype colours = 0;
    const QImage shot = grabDrawn(view, 200, &colours);
    EXPECT_GT(colours, 4);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/chat-data-page-chart.png")));
}

}  // namespace
