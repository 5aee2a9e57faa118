/*
 * Tests the preview tab: the static rules that build a page URL and decide which selectors to
 * verify, the reload-then-report handling when a generated view fails to appear, which widget the
 * tab shows for each server and project state, and the generating overlay's visibility, fade and
 * geometry. The UI tests use the WorkspaceTest fixture and follow one order: set values on the
 * shared workspace state, show a view at a fixed size, click the Preview tab, then inspect
 * tabContent(). A placeholder that is already shown keeps following later state changes. The
 * overlay is driven only by the streaming and retrying-preservation flags.
 */
#include "ui/workspace/GeneratingOverlay.h"
#include "ui/workspace/PreviewLayoutView.h"
#include "ui/workspace/PreviewPlaceholderView.h"
#include "ui/workspace/PreviewTab.h"
#include "ui/workspace/StreamingAnimationView.h"
#include "ui/workspace/WorkspaceFixture.h"

#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"

#include <QLabel>
#include <QSplitter>

namespace {

// The web engine shares its GL context with the widgets; it must be said
// before the program's one application exists.
const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Returning a value makes the lambda run while the bool is initialised, before main and so
    // before any application exists.
    return true;
}();

TEST(PreviewTabRules, PageUrlAndVerifiedSelectors)
{
    const QUrl base(QStringLiteral("http://127.0.0.1:8961"));
    struct UrlCase {
        QString page;
        QUrl base;
        QUrl expected;
    };
    // "index" maps to the base URL itself, and any other slug is appended as a path segment. With
    // an empty base the result is the empty URL.
    const UrlCase urls[] = {
        {"index", base, base},
        {"about", base, QUrl("http://127.0.0.1:8961/about")},
        {"team-page", base, QUrl("http://127.0.0.1:8961/team-page")},
        // No address can be formed: the server's URL as it was handed over.
        {"about", QUrl(), QUrl()},
    };
    for (const UrlCase& c : urls) {
        SCOPED_TRACE(c.page.toStdString());
        EXPECT_EQ(PreviewTab::pageUrl(c.page, c.base), c.expected);
    }

    const QStringList selectors{QStringLiteral("[data-corva-type=\"Chart\"]")};
    struct SelectorCase {
        std::optional<QString> expectSlug;
        QStringList expected;
    };
    // The selectors come back only when the expected slug equals the page shown, "about". Another
    // slug, an empty slug or no slug at all gives an empty list.
    const SelectorCase cases[] = {
        {QStringLiteral("about"), selectors},
        {QStringLiteral("index"), {}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(c.expectSlug.value_or("(none)").toStdString());
        EXPECT_EQ(PreviewTab::verifySelectors(c.expectSlug, selectors, QStringLiteral("about")), c.expected);
    }
}

TEST_F(WorkspaceTest, FailedExpectationReloadsOnceThenReports)
{
    open(QStringLiteral("Shop"));
    PreviewSession& preview = state->preview();
    const QUuid first = preview.reloadID();

    // Nothing expected: nothing happens.
    state->setStatusLine(QStringLiteral("Ready"));
    // With no expected slug set, the call changes neither the reload ID nor the status line.
    PreviewTab::expectationFailed(*state);
    EXPECT_EQ(preview.reloadID(), first);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Ready"));

    preview.setExpectSlug(QStringLiteral("index"));
    preview.setExpectSelectors({QStringLiteral("[data-corva-type=\"Chart\"]")});
    // The first failure with an expectation set issues a new reload ID and reports the refresh.
    PreviewTab::expectationFailed(*state);
    const QUuid reloaded = preview.reloadID();
    EXPECT_NE(reloaded, first);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Preview didn’t show the generated view — refreshed it."));

    // The second failure does not reload again; it only points the user to regeneration. So a view
    // that never renders causes at most one automatic reload.
    PreviewTab::expectationFailed(*state);
    EXPECT_EQ(preview.reloadID(), reloaded);
    EXPECT_EQ(state->statusLine(),
              QStringLiteral("The generated view still isn’t rendering — regenerate “index” from the Database tab."));
}

TEST_F(WorkspaceTest, PreviewTabShowsTheLayoutOnlyWhileTheServerServes)
{
    enum class Server { serving, runningWithoutURL, stopped };
    struct Case {
        const char* name;
        Server server;
        bool project;
        QString status;
        QString shown;  // "layout", "no project" or the placeholder's message
        QString screenshot;
        bool dark = false;
    };
    // The layout appears only when the server runs with a URL, and then even without a project. In
    // every other state a placeholder appears. A missing project wins over any status, and an
    // empty status shows "Starting the server…" in place of the status line.
    const Case cases[] = {
        {"serving, no project", Server::serving, false, {}, "layout", {}},
        {"serving", Server::serving, true, QStringLiteral("Starting server…"), "layout", {}},
        {"running without URL", Server::runningWithoutURL, true, {}, "Starting the server…", {}},
        {"no project", Server::stopped, false, QStringLiteral("Starting server…"), "no project", "preview-no-project.png"},
        {"empty status", Server::stopped, true, {}, "Starting the server…", "preview-starting.png"},
        {"status", Server::stopped, true, QStringLiteral("Starting server…"), "Starting server…", {}},
        {"failure", Server::stopped, true, QStringLiteral("PHP server failed to start: port in use"),
         "PHP server failed to start: port in use", "preview-failure-dark.png", true},
    };
    const AppProject project = makeProject(QStringLiteral("Shop"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held in an optional so the dark palette applies only to the case flagged dark and is
        // restored when the scope ends at the end of the iteration.
        std::optional<GuiTest::PaletteScope> palette;
        if (c.dark)
            palette.emplace(GuiTest::darkPalette());
        // All state is set before the view is shown, so the tab is built for this case.
        state->setActiveProject(c.project ? std::optional<AppProject>(project) : std::nullopt);
        state->setStatusLine(c.status);
        state->server().setServerRunning(c.server != Server::stopped);
        state->server().setPreviewURL(c.server == Server::serving ? std::optional<QUrl>(QUrl("http://127.0.0.1:9"))
                                                                  : std::nullopt);
        WorkspaceView& view = showView({1000, 640});
        clickTab(view, RightTab::preview);
        QWidget* content = view.tabContent();
        ASSERT_NE(content, nullptr);
        if (c.shown == "layout") {
            EXPECT_NE(qobject_cast<PreviewLayoutView*>(content), nullptr);
        } else {
            auto* placeholder = qobject_cast<PreviewPlaceholderView*>(content);
            ASSERT_NE(placeholder, nullptr);
            if (c.shown == "no project") {
                EXPECT_TRUE(placeholder->showsNoProject());
                auto* unavailable = placeholder->findChild<ContentUnavailableWidget*>();
                ASSERT_NE(unavailable, nullptr);
                EXPECT_EQ(unavailable->title(), QStringLiteral("No project selected"));
                EXPECT_EQ(unavailable->symbolName(), QStringLiteral("play.rectangle"));
                EXPECT_EQ(unavailable->description(), QStringLiteral("Select or create a project to begin."));
                EXPECT_TRUE(unavailable->isVisible());
            } else {
                EXPECT_FALSE(placeholder->showsNoProject());
                EXPECT_EQ(placeholder->message(), c.shown);
                EXPECT_TRUE(placeholder->messageLabel()->isVisible());
                EXPECT_EQ(SymbolIcon::symbolOf(placeholder->symbolLabel()), QStringLiteral("play.rectangle"));
                // Centred in the tab.
                const QPoint centre = placeholder->messageLabel()->mapTo(placeholder, placeholder->messageLabel()->rect().center());
                // The message's centre must lie within 2 px of the placeholder's horizontal
                // middle.
                EXPECT_NEAR(centre.x(), placeholder->width() / 2, 2);
            }
            if (!c.screenshot.isEmpty()) {
                EXPECT_TRUE(GuiTest::saveScreenshot(view, c.screenshot));
            }
        }
        // Discards the view so the next case builds its own.
        views.clear();
    }

    // A placeholder already shown follows the status line and the project.
    state->setActiveProject(project);
    state->setStatusLine({});
    state->server().setServerRunning(false);
    WorkspaceView& view = showView({1000, 640});
    clickTab(view, RightTab::preview);
    auto* placeholder = qobject_cast<PreviewPlaceholderView*>(view.tabContent());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->message(), QStringLiteral("Starting the server…"));
    state->setStatusLine(QStringLiteral("Starting server…"));
    // The message updates in place without showing the view again.
    EXPECT_EQ(placeholder->message(), QStringLiteral("Starting server…"));
    state->setActiveProject(std::nullopt);
    EXPECT_TRUE(placeholder->showsNoProject());
}

TEST_F(WorkspaceTest, GeneratingOverlayIsThereExactlyWhileBusy)
{
    open(QStringLiteral("Shop"));
    state->server().setServerRunning(true);
    state->server().setPreviewURL(QUrl("http://127.0.0.1:9"));
    // A detail column of 1200: the sidebar keeps its 220 and the line 1.
    WorkspaceView& view = showView({1421, 800});
    clickTab(view, RightTab::preview);
    auto* layout = qobject_cast<PreviewLayoutView*>(view.tabContent());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(view.detailColumn()->width(), 1200);
    GeneratingOverlay* overlay = layout->generatingOverlay();
    EXPECT_FALSE(overlay->isVisible());
    // Mouse events pass through the overlay, so the web view beneath still receives them; the hit
    // test at the end confirms this.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->accessibleName(),
              QStringLiteral("Building your website. Your preview will refresh when the update is ready."));

    struct Step {
        bool streaming, retrying, shown;
    };
    // The overlay is shown while either flag is set and hidden only when both are clear. The
    // sequence toggles the flags so the overlay must also come back after hiding.
    const Step steps[] = {{true, false, true}, {true, true, true}, {false, true, true}, {false, false, false},
                          {false, true, true}, {false, false, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(s.streaming).arg(s.retrying).toStdString());
        view.workspaceState().setIsStreaming(s.streaming);
        state->setIsRetryingPreservation(s.retrying);
        // isPresented changes at once, while visibility and presentation reach their targets only
        // through the fade, which is why the next two checks wait.
        EXPECT_EQ(overlay->isPresented(), s.shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible() == s.shown; }, 2000));
        // Faded fully in (or out) after the 0.2 s transition.
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->presentation() == (s.shown ? 1.0 : 0.0); }, 2000));
    }

    // Seven tenths of the column, centred over the page, 160 high.
    view.workspaceState().setIsStreaming(true);
    settle();
    StreamingAnimationView* band = overlay->animationView();
    EXPECT_EQ(overlay->geometry(), layout->previewArea()->rect());
    // 840 is seven tenths of the 1200 column.
    EXPECT_EQ(band->width(), 840);
    EXPECT_EQ(band->height(), 160);
    EXPECT_NEAR(band->geometry().center().x(), overlay->width() / 2, 1);
    EXPECT_NEAR(band->geometry().center().y(), overlay->height() / 2, 1);
    // The page under it gets the mouse.
    const QPoint middle = layout->previewArea()->rect().center();
    QWidget* hit = layout->previewArea()->childAt(middle);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == layout->webView() || layout->webView()->isAncestorOf(hit));
}

TEST_F(WorkspaceTest, NarrowColumnWithChatCutsTheBandAtThePreviewEdges)
{
    setSystemModel(true);
    open(QStringLiteral("Shop"));
    state->server().setServerRunning(true);
    state->server().setPreviewURL(QUrl("http://127.0.0.1:9"));
    WorkspaceView& view = showView({921, 800});
    clickTab(view, RightTab::preview);
    // 921 less the 220 sidebar and the 1 divider line gives a 700 column.
    ASSERT_EQ(view.detailColumn()->width(), 700);
    ASSERT_TRUE(view.chatPanel()->isVisible());
    auto* layout = qobject_cast<PreviewLayoutView*>(view.tabContent());
    ASSERT_NE(layout, nullptr);
    view.workspaceState().setIsStreaming(true);
    settle();
    // 700 less the 240 chat column and its divider line.
    EXPECT_EQ(view.chatPanel()->width(), 240);
    // The divider is the layout's x in the main area less the 240 chat width, and must be at most
    // 3 px.
    const int divider = layout->mapTo(view.mainArea(), QPoint(0, 0)).x() - 240;
    EXPECT_LE(divider, 3);
    const int area = 700 - 240 - divider;
    EXPECT_EQ(layout->previewArea()->width(), area);
    EXPECT_EQ(layout->generatingOverlay()->width(), area);
    // The band is 0.7 × 700 = 490, sized from the column and not from the preview area. That makes
    // it wider than the area, about 460, so the area's edges cut it while it stays centred on area
    // / 2.
    EXPECT_EQ(layout->generatingOverlay()->animationView()->width(), 490);
    EXPECT_NEAR(layout->generatingOverlay()->animationView()->geometry().center().x(), area / 2, 1);
}

}  // namespace
