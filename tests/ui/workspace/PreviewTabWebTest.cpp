#include "ui/common/MenuClicks.h"
#include "ui/common/MenuLabelButton.h"
#include "ui/workspace/GeneratingOverlay.h"
#include "ui/workspace/PageBar.h"
#include "ui/workspace/PreviewLayoutView.h"
#include "ui/workspace/WorkspaceFixture.h"

#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "support/WebPageTesting.h"
#include "ui/preview/PreviewWebView.h"

#include <QFile>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

namespace {

const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// The home page of the fixture project: a heading, some text and a link to
// the second page, so a click under the overlay has somewhere to go.
const char* homePage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Shop</title></head>
<body style="margin:0;font-family:sans-serif;background:#f6f4ef">
<header style="padding:28px 40px;background:#1f3b4d;color:white"><h1 style="margin:0">Corner Shop</h1></header>
<main style="padding:32px 40px">
<p style="font-size:18px">Fresh bread every morning, coffee all day.</p>
<p><a id="go" href="/about" style="display:inline-block;padding:14px 22px;background:#c0562f;color:white;text-decoration:none">About us</a></p>
<section style="height:600px"></section>
</main></body></html>)";

class PreviewTabWebTest : public WorkspaceTest {
protected:
    // Opens a project with a home page and an "about" page, serves it with
    // real php and shows the Preview tab.
    PreviewLayoutView* serveAndShow()
    {
        project = open(QStringLiteral("Shop"));
        addPage(project, QStringLiteral("about"));
        QFile home(pagePath(project, QStringLiteral("index")));
        EXPECT_TRUE(home.open(QIODevice::WriteOnly | QIODevice::Truncate));
        home.write(homePage);
        home.close();
        QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
        EXPECT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        EXPECT_TRUE(state->server().serverRunning());
        if (!state->server().previewURL())
            return nullptr;
        WorkspaceView& view = showView({1280, 800});
        window = &view;
        clickTab(view, RightTab::preview);
        auto* layout = qobject_cast<PreviewLayoutView*>(view.tabContent());
        if (layout) {
            EXPECT_TRUE(WebPageTesting::waitFor(*page(layout), "document.getElementById('go') !== null", 20000));
        }
        return layout;
    }

    void TearDown() override
    {
        views.clear();
        if (state)
            state->server().stop();
        WorkspaceTest::TearDown();
    }

    static QWebEnginePage* page(PreviewLayoutView* layout) { return layout->webView()->webView()->page(); }

    AppProject project;
    WorkspaceView* window = nullptr;
};

TEST_F(PreviewTabWebTest, PageUnderTheOverlayStaysClickableAndPagesFollow)
{
    PreviewLayoutView* layout = serveAndShow();
    ASSERT_NE(layout, nullptr);
    const QUrl base = *state->server().previewURL();
    EXPECT_TRUE(PreviewWebView::showsWantedUrl(layout->webView()->webView()->url(), base));
    EXPECT_GT(layout->pageBar()->height(), 0);
    EXPECT_EQ(layout->pageBar()->mapTo(layout, QPoint(0, 0)).y(), 0);
    EXPECT_LT(layout->pageRowsArea()->mapTo(layout, QPoint(0, 0)).y(), layout->previewArea()->mapTo(layout, QPoint(0, 0)).y());
    WebPageTesting::grabDrawn(*window, 200).save(GuiTest::artefactPath(QStringLiteral("preview-page.png")));

    window->workspaceState().setIsStreaming(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->generatingOverlay()->presentation() == 1.0; }, 3000));
    WebPageTesting::wait(300);
    window->grab().save(GuiTest::artefactPath(QStringLiteral("preview-busy.png")));
    {
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        WebPageTesting::wait(100);
        window->grab().save(GuiTest::artefactPath(QStringLiteral("preview-busy-dark.png")));
    }

    // Click the link where the user sees it: through the window, over the overlay.
    const QVariantList rect = WebPageTesting::evaluate(*page(layout),
        "(() => { const r = document.getElementById('go').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()").toList();
    ASSERT_EQ(rect.size(), 2);
    const QPoint inPage(int(rect[0].toDouble()), int(rect[1].toDouble()));
    const QPoint inWindow = layout->webView()->webView()->mapTo(window->window(), inPage);
    ASSERT_TRUE(layout->generatingOverlay()->geometry().contains(
        layout->previewArea()->mapFrom(window->window(), inWindow)));
    const QPointer<QWidget> rowsBefore = layout->pageRows();
    QTest::mouseClick(window->window()->windowHandle(), Qt::LeftButton, {}, inWindow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->currentPage() == QStringLiteral("about"); }, 15000));
    EXPECT_EQ(layout->webView()->webView()->url().path(), QStringLiteral("/about"));
    settle();
    EXPECT_NE(layout->pageRows(), rowsBefore.data());

    // Choosing a page loads its address and makes the rows anew.
    window->workspaceState().setIsStreaming(false);
    QSignalSpy loads(layout->webView(), &PreviewWebView::loadRequested);
    const QPointer<QWidget> aboutRows = layout->pageRows();
    state->setCurrentPage(QStringLiteral("index"));
    settle();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.at(0).at(0).toUrl(), base);
    EXPECT_TRUE(aboutRows.isNull() || aboutRows.data() != layout->pageRows());
    EXPECT_TRUE(QTest::qWaitFor([&] { return PreviewWebView::showsWantedUrl(layout->webView()->webView()->url(), base); }, 15000));
}

// A page chosen while the previous one is still loading stays chosen: the
// load it cut short is no navigation of the user's.
TEST_F(PreviewTabWebTest, APageChosenWhileAnotherLoadsStaysChosen)
{
    PreviewLayoutView* layout = serveAndShow();
    ASSERT_NE(layout, nullptr);
    const QUrl base = *state->server().previewURL();
    QFile about(pagePath(project, QStringLiteral("about")));
    ASSERT_TRUE(about.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // It shows at once and goes on loading for a while.
    about.write("<!doctype html><title>About</title><p id=\"slow\">About us</p>"
                "<?php echo str_repeat(' ', 8192); while (ob_get_level() > 0) { ob_end_flush(); } flush(); usleep(1500000); ?><p>More</p>");
    about.close();

    // As a link in the page would have it: the hand-written page is shown as it is.
    state->setCurrentPage(QStringLiteral("about"));
    ASSERT_TRUE(WebPageTesting::waitFor(*page(layout), "document.getElementById('slow') !== null", 10000));
    auto* bar = qobject_cast<PageBar*>(layout->pageBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(MenuClicks::choose(bar->switcher(), QStringLiteral("index (home)"), [](QMenu&) {}));
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));

    // Long enough for the slow page to have answered and every load to end.
    WebPageTesting::wait(4000);
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
    EXPECT_TRUE(PreviewWebView::showsWantedUrl(layout->webView()->webView()->url(), base))
        << layout->webView()->webView()->url().toString().toStdString();
}

TEST_F(PreviewTabWebTest, MissingGeneratedViewReloadsOnceThenReports)
{
    PreviewLayoutView* layout = serveAndShow();
    ASSERT_NE(layout, nullptr);
    QStringList statuses;
    QObject::connect(state.get(), &AppState::statusLineChanged, [&] { statuses << state->statusLine(); });
    QSignalSpy loads(layout->webView(), &PreviewWebView::loadRequested);

    // What writing a data page leaves behind: an expectation for the page shown, then a reload.
    state->preview().setExpectSlug(QStringLiteral("index"));
    state->preview().setExpectSelectors({QStringLiteral("[data-corva-type=\"Chart\"]")});
    state->preview().requestReload();

    const QString message =
        QStringLiteral("The generated view still isn’t rendering — regenerate “index” from the Database tab.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->statusLine() == message; }, 30000));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Preview didn’t show the generated view — refreshed it."), message}));
    EXPECT_EQ(loads.size(), 2);
    // Nothing more is retried.
    WebPageTesting::wait(1500);
    EXPECT_EQ(loads.size(), 2);
    EXPECT_EQ(state->statusLine(), message);
}

}  // namespace
