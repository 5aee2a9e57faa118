/*
 * Exercises PreviewWebView, PageThumbnailCapture and NavigationWaiter, partly against a real web
 * engine page served by a local PHP server. The fixture writes a small site to a temp dir, starts
 * PhpServer on it and fills a Config whose callbacks append selections, text edits, navigations
 * and failed selector checks to its fields. make() builds and shows the view, then waits for its
 * first load to end. Tests change the config, call updateWebView, and read page state through
 * evaluate, which waits for the engine's answer. Where a test must show that something did not
 * happen, it relies on the engine answering scripts after what the page sent earlier.
 */
#include "support/EventMarks.h"
#include "support/TestSupport.h"
#include "ui/preview/PageThumbnailCapture.h"
#include "ui/preview/PreviewWebView.h"

#include <QApplication>
#include <QPointer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// Creates the one QApplication the web engine needs, at most once per process, so every suite can
// call it.
void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    // Context sharing has to be set before the application object is constructed, which is why it
    // comes first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // QApplication keeps referring to argc and argv after construction, so they are statics that
    // outlive it rather than locals.
    static int argc = 1;
    static char name[] = "varnelith-test";
    static char* argv[] = {name, nullptr};
    // The pointer is not kept; later code reaches the instance through
    // QCoreApplication::instance().
    new QApplication(argc, argv);
}

// Runs a script in the view's page and blocks in waitUntil until the engine's callback has stored
// the result, so tests can read page state synchronously.
QVariant evaluate(PreviewWebView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.webView()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; });
    return result;
}

// A tiny site: every request of "/" counts itself, and a mode file makes
// later requests slow or failing, so swaps can be raced and broken.
const char* sitePage = R"PHP(<?php
$n = (int)@file_get_contents(__DIR__ . '/count');
file_put_contents(__DIR__ . '/count', $n + 1);
$mode = trim((string)@file_get_contents(__DIR__ . '/mode'));
if ($n > 0 && $mode === 'fail') { http_response_code(500); echo 'boom'; return; }
if ($n === 1 && $mode === 'slow') usleep(900000);
?><!doctype html><html><head><meta charset="utf-8">
<script>window.Corvanelle = { hydrate: function (el) { window.__hydrated = el.getAttribute('data-v'); } };</script>
</head><body style="margin:0"><div style="height:4000px">
<main class="corva-surface" data-v="<?= $n ?>">
<section data-corva-id="card" data-corva-type="Card">
<a href="/other.php" data-corva-id="lnk" data-corva-type="Text">Go <b class="icon">*</b></a>
<div data-corva-id="plain" data-corva-type="Grid"><span id="inner">inner</span></div>
</section></main></div></body></html>)PHP";

// Per-test fixture: a fresh temp site, PHP server and config for each test, with the view built
// only when a test calls make().
class PreviewWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureGuiApplication(); }

    // Writes the pages. index.php is the instrumented page, other.php is a link target, and
    // post.php posts a selection from the server's own origin for the origin test.
    void SetUp() override
    {
        site.write("index.php", sitePage);
        site.write("other.php", "<!doctype html><title>other</title><p>other page</p>");
        site.write("post.php", "<!doctype html><script>window.webkit.messageHandlers.corvaSelect.postMessage('from-"
                               "own');</script>");
        // Several workers let the server answer a swap's fetch while another request sleeps in
        // slow mode. The variable is unset right after the start, so the second server in the
        // origin test starts without it.
        qputenv("PHP_CLI_SERVER_WORKERS", "3");
        server = std::make_unique<PhpServer>(site.path());
        qunsetenv("PHP_CLI_SERVER_WORKERS");
        ASSERT_TRUE(server->isRunning());
        config.url = QUrl(server->baseUrl() + "/");
        // A fresh reload id per test. Tests that want a load replace it, and those that do not
        // keep it unchanged across updates.
        config.reloadID = QUuid::createUuid();
        // The callbacks only record what arrives, so tests can compare the fields with what they
        // expect.
        config.onSelect = [this](const QString& id) { selected << id; };
        config.onTextEdited = [this](const QString& id, const QString& text) { edits << (id + "=" + text); };
        config.onExpectationFailed = [this] { ++expectationFailures; };
        config.onNavigate = [this](const QUrl& url) { navigated << url; };
    }

    // The spies are attached after construction, so loads counts only loadRequested signals from
    // later updates. The final wait makes sure the first load has ended before a test goes on.
    void make()
    {
        view = std::make_unique<PreviewWebView>(config);
        view->resize(800, 600);
        view->show();
        loads = std::make_unique<QSignalSpy>(view.get(), &PreviewWebView::loadRequested);
        finished = std::make_unique<QSignalSpy>(view->webView()->page(), &QWebEnginePage::loadFinished);
        ASSERT_TRUE(waitUntil([&] { return finished->count() >= 1; }));
    }

    // data-v is the server's request count when the surface was rendered: "0" for the first load,
    // "1" for the first swap's fetch, and so on.
    QString surfaceVersion() { return evaluate(*view, "document.querySelector('.corva-surface').getAttribute('data-v')").toString(); }

    // A round trip through the page: the engine answers a script after the
    // messages and navigation starts the page sent before running it.
    void pageRoundTrip() { evaluate(*view, "0"); }

    // Once the page's message channel has answered its handshake, a round
    // trip also covers the messages the page queued until then: the handshake
    // answer reaches the page before the script, and the queue is sent on it.
    void pageChannelRoundTrip()
    {
        // Waits until the channel transport has its onmessage handler installed, the sign that the
        // handshake was answered.
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*view, "typeof qt === 'object' && !!qt.webChannelTransport"
                                   " && typeof qt.webChannelTransport.onmessage === 'function'").toBool();
        }));
        pageRoundTrip();
    }

    // Besides the pages, the temp dir holds the count and mode files that sitePage reads and
    // writes.
    TempDir site;
    std::unique_ptr<PhpServer> server;
    PreviewWebView::Config config;
    std::unique_ptr<PreviewWebView> view;
    std::unique_ptr<QSignalSpy> loads;
    std::unique_ptr<QSignalSpy> finished;
    QStringList selected;
    QStringList edits;
    QList<QUrl> navigated;
    int expectationFailures = 0;
};

}  // namespace

TEST(PreviewWebViewText, StringLiterals)
{
    struct Case {
        const char* name;
        QString text;
        QString literal;
    } cases[] = {
        {"empty", QString(), QStringLiteral("\"\"")},
        {"escapes", QStringLiteral("a\tb\"c\\d\x01"), QStringLiteral("\"a\\tb\\\"c\\\\d\\u0001\"")},
        {"line breaks", QStringLiteral("\n\r"), QStringLiteral("\"\\n\\r\"")},
        {"unchanged", QStringLiteral("é\u2028\u2029\x7f"), QStringLiteral("\"é\u2028\u2029\x7f\"")},
        {"emoji", QString::fromUtf8("😀"), QString::fromUtf8("\"😀\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewWebView::javaScriptStringLiteral(c.text), c.literal) << c.name;
}

// Judged by these cases, a fragment, a trailing slash on an empty path, or a query the wanted URL
// lacks does not count as a different page. When the wanted URL has a query, a different query
// counts, and so does a different port.
TEST(PreviewWebViewText, WantedUrlComparison)
{
    struct Case {
        const char* shown;
        const char* wanted;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8000", "http://127.0.0.1:8000/", true},
        {"http://127.0.0.1:8000/#top", "http://127.0.0.1:8000/", true},
        {"http://127.0.0.1:8000/?q=shoes", "http://127.0.0.1:8000/", true},
        {"http://127.0.0.1:8000/sales.php?corva_edit=4", "http://127.0.0.1:8000/sales.php", true},
        {"http://127.0.0.1:8000/sales.php", "http://127.0.0.1:8000/", false},
        {"http://127.0.0.1:8000/?corva_chrome=1&r=A", "http://127.0.0.1:8000/?corva_chrome=1&r=B", false},
        {"http://127.0.0.1:8000/?corva_chrome=1&r=A", "http://127.0.0.1:8000/?corva_chrome=1&r=A", true},
        {"http://127.0.0.1:8001/", "http://127.0.0.1:8000/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewWebView::showsWantedUrl(QUrl(c.shown), QUrl(c.wanted)), c.same) << c.shown << " vs " << c.wanted;
}

// With no page involved, only the store's notifications and initial state are checked.
TEST(PageThumbnailCapture, StoreNotifications)
{
    ensureGuiApplication();
    PageThumbnailCapture store;
    QSignalSpy changed(&store, &PageThumbnailCapture::imagesChanged);
    store.clearImages();
    // One notification comes from clearImages even though there was nothing to clear.
    EXPECT_EQ(changed.count(), 1);  // always, even when empty
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    store.setImages({{"index", image}});
    store.setImages({{"index", image.copy()}});  // equal images: no notification
    // The second count is the first setImages; the copy has equal pixels, so the second call adds
    // none.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(store.isCapturing());
    EXPECT_FALSE(store.sessionID().isNull());
}

// The waiter takes the first outcome and drops the rest, and it delivers later through the event
// queue.
TEST(PageThumbnailCapture, WaiterDeliversTheFirstOutcomeOnce)
{
    ensureGuiApplication();
    NavigationWaiter waiter;
    QList<bool> outcomes;
    waiter.continuation = [&](bool ok) { outcomes << ok; };
    // Success comes first, so the queued delivery is true, and the failure after it is not
    // delivered.
    waiter.navigationFinished();
    waiter.navigationFailed();
    EXPECT_TRUE(outcomes.isEmpty());  // delivered after the event returns
    ASSERT_TRUE(drainQueue());  // both deliveries were queued before the marker
    EXPECT_EQ(outcomes, QList<bool>{true});

    // Failing before any continuation is set still marks the waiter finished, so a continuation
    // set afterwards is never called.
    NavigationWaiter idle;
    idle.provisionalNavigationFailed();
    ASSERT_TRUE(drainQueue());
    EXPECT_TRUE(idle.finished());
    idle.continuation = [&](bool ok) { outcomes << ok; };
    idle.navigationFinished();
    ASSERT_TRUE(drainQueue());
    EXPECT_EQ(outcomes.size(), 1);
}

TEST_F(PreviewWebViewTest, SelectionModeClickSelectsInsteadOfFollowingTheLink)
{
    make();
    // Selection mode reaches the page through a script, so the test waits until the body class
    // shows it.
    config.selectionMode = true;
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*view, "document.body.classList.contains('corva-select-mode')").toBool(); }));
    QSignalSpy started(view->webView()->page(), &QWebEnginePage::loadStarted);
    // Clicking the icon inside the link must select the nearest marked ancestor, lnk, and must not
    // follow the href.
    evaluate(*view, "document.querySelector('.icon').click()");
    ASSERT_TRUE(waitUntil([&] { return !selected.isEmpty(); }));
    EXPECT_EQ(selected, QStringList{"lnk"});
    pageRoundTrip();  // a followed link would have started its load by now
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(view->webView()->url().path(), "/");
    EXPECT_TRUE(evaluate(*view, "document.querySelector('[data-corva-id=lnk]').classList.contains('corva-select-selected')").toBool());

    // With the mode off, the same link is followed and nothing more is selected.
    config.selectionMode = false;
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return !evaluate(*view, "document.body.classList.contains('corva-select-mode')").toBool(); }));
    evaluate(*view, "document.querySelector('[data-corva-id=lnk]').click()");
    ASSERT_TRUE(waitUntil([&] { return view->webView()->url().path() == "/other.php"; }));
    EXPECT_EQ(selected.size(), 1);
}

TEST_F(PreviewWebViewTest, DoubleClickEditsTextAndPostsTrimmedTextOnce)
{
    make();
    config.selectionMode = true;
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*view, "document.body.classList.contains('corva-select-mode')").toBool(); }));
    view->activateWindow();
    view->webView()->setFocus();
    // A double click on the icon inside the text node edits the whole node.
    evaluate(*view, "document.querySelector('.icon').dispatchEvent(new MouseEvent('dblclick', {bubbles: true, cancelable: true}))");
    EXPECT_EQ(evaluate(*view, "document.querySelector('[data-corva-id=lnk]').getAttribute('contenteditable')").toString(), "true");
    // In the C++ literal, \\n becomes a JavaScript newline, so the text has spaces around it.
    // Enter commits the edit, and the posted text is trimmed to "New words".
    evaluate(*view, "var el = document.querySelector('[data-corva-id=lnk]'); el.textContent = '  New words \\n';"
                    "el.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));");
    ASSERT_TRUE(waitUntil([&] { return !edits.isEmpty(); }));
    pageRoundTrip();  // a second post from the same edit would have arrived
    EXPECT_EQ(edits, QStringList{"lnk=New words"});

    // A node of another type with no text node around it is left to the page.
    evaluate(*view, "document.getElementById('inner').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
    EXPECT_FALSE(evaluate(*view, "document.querySelector('[data-corva-id=plain]').hasAttribute('contenteditable')").toBool());
}

// A new surfaceRefreshID without a new reloadID swaps only the surface. The request count goes
// from 0 to 1, while scroll position, window globals and the load count stay as they were.
TEST_F(PreviewWebViewTest, SwapReplacesTheSurfaceInPlace)
{
    make();
    // The 4000px div makes a scroll of 900 possible, so keeping the scroll position can be
    // checked.
    evaluate(*view, "window.__marker = 1; window.scrollTo(0, 900);");
    const int loadsBefore = finished->count();
    config.surfaceRefreshID = QUuid::createUuid();
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return surfaceVersion() == "1"; }));
    EXPECT_EQ(evaluate(*view, "window.__hydrated").toString(), "1");
    EXPECT_EQ(evaluate(*view, "window.scrollY").toInt(), 900);
    EXPECT_EQ(evaluate(*view, "window.__marker").toInt(), 1);  // no reload
    EXPECT_EQ(finished->count(), loadsBefore);
    EXPECT_EQ(loads->count(), 0);
}

TEST_F(PreviewWebViewTest, StaleSwapIsDropped)
{
    // In slow mode the request with count 1, which is the first swap's fetch, sleeps 0.9 s while
    // later requests answer at once.
    site.write("mode", "slow");  // the first swap's fetch answers late
    make();
    // Counts the page's fetched bodies once read: the reads finish in
    // promise jobs, and the swap script's own steps after a read run in the
    // same jobs, so a later script sees them done.
    evaluate(*view, "window.__bodiesRead = 0; const read = Response.prototype.text;"
                    "Response.prototype.text = function () {"
                    "  return read.call(this).then(function (t) { window.__bodiesRead++; return t; }); };");
    config.surfaceRefreshID = QUuid::createUuid();
    view->updateWebView(config);
    // The first swap's request is the server's second; it is held there now.
    ASSERT_TRUE(waitUntil([&] { return readFile(site.file("count")) == "2"; }));
    // The second swap fetches with count 2 and answers first.
    config.surfaceRefreshID = QUuid::createUuid();
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return surfaceVersion() == "2"; }));
    // Waiting until both bodies have been read means the late first answer has been handled too,
    // so the next check sees whether it overwrote version 2.
    ASSERT_TRUE(waitUntil([&] { return evaluate(*view, "window.__bodiesRead").toInt() == 2; }));
    EXPECT_EQ(surfaceVersion(), "2");
    EXPECT_EQ(loads->count(), 0);
}

TEST_F(PreviewWebViewTest, FailedSwapReloads)
{
    // In fail mode every request after the first gets a 500, so the swap's fetch fails.
    site.write("mode", "fail");
    make();
    evaluate(*view, "window.__marker = 1");
    config.surfaceRefreshID = QUuid::createUuid();
    view->updateWebView(config);
    // The marker disappears only when the view falls back to a full reload, which starts a new
    // window.
    ASSERT_TRUE(waitUntil([&] { return !evaluate(*view, "window.__marker === 1").toBool(); }));
}

TEST_F(PreviewWebViewTest, UpdateChoosesOneAction)
{
    make();
    // A new reload id with a new URL loads once.
    config.reloadID = QUuid::createUuid();
    config.url = QUrl(server->baseUrl() + "/other.php");
    view->updateWebView(config);
    EXPECT_EQ(loads->count(), 1);
    ASSERT_TRUE(waitUntil([&] { return finished->count() >= 2; }));

    config.url = QUrl(server->baseUrl() + "/");
    config.reloadID = QUuid::createUuid();
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return finished->count() >= 3; }));
    // Zoom and a swap together: zoom now, swap on the next update.
    config.pageZoom = 1.5;
    config.surfaceRefreshID = QUuid::createUuid();
    view->updateWebView(config);
    // Scripts run in the order given: the update's have run before this one.
    EXPECT_EQ(evaluate(*view, "document.body.style.zoom").toString(), "1.5");
    EXPECT_EQ(evaluate(*view, "typeof window.__corvaSurfaceSwapGen").toString(), "undefined");
    const QString before = surfaceVersion();
    // Sending the same config again starts the pending swap, and the loads count stays at 2.
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return surfaceVersion() != before; }));
    EXPECT_EQ(loads->count(), 2);
}

TEST_F(PreviewWebViewTest, RedrawsAfterASearchNeverReload)
{
    make();
    // The page navigates itself to a query that the wanted URL lacks.
    evaluate(*view, "location.href = '/?q=shoes'");
    ASSERT_TRUE(waitUntil([&] { return view->webView()->url().query() == "q=shoes" && finished->count() >= 2; }));
    // By showsWantedUrl's rule the page still shows the wanted URL, so repeated updates with the
    // same reloadID never request a load.
    for (int i = 0; i < 50; ++i)
        view->updateWebView(config);
    pageRoundTrip();  // after every script the updates ran
    EXPECT_EQ(loads->count(), 0);
    EXPECT_EQ(view->webView()->url().query(), "q=shoes");
}

TEST_F(PreviewWebViewTest, SelectorCheckAfterEachLoad)
{
    // Card exists and #missing does not, so the first load reports exactly one failed expectation.
    config.verifySelectors = {"[data-corva-id=\"card\"]", "#missing"};
    make();
    ASSERT_TRUE(waitUntil([&] { return expectationFailures == 1; }));
    config.verifySelectors = {"[data-corva-id=\"card\"]"};
    config.reloadID = QUuid::createUuid();
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return finished->count() >= 2; }));
    // The check goes to the page right after the zoom when the load ends:
    // once the zoom shows, its answer comes before this script's.
    ASSERT_TRUE(waitUntil([&] { return evaluate(*view, "document.body.style.zoom").toString() == "1"; }));
    // After the second load only a present selector is checked, so the count stays at one.
    EXPECT_EQ(expectationFailures, 1);
    // This selector cannot be parsed, and the check counts it as a failure as well.
    config.verifySelectors = {"[[invalid"};
    config.reloadID = QUuid::createUuid();
    view->updateWebView(config);
    ASSERT_TRUE(waitUntil([&] { return expectationFailures == 2; }));
}

TEST_F(PreviewWebViewTest, MessagesFromAnotherOriginAreIgnored)
{
    // A second server on another port serves a page that posts to both handlers from a foreign
    // origin.
    TempDir elsewhere;
    elsewhere.write("evil.php", "<!doctype html><script>window.webkit.messageHandlers.corvaSelect.postMessage('evil');"
                                "window.webkit.messageHandlers.corvaText.postMessage({id: 'a', text: 'b'});</script>");
    PhpServer other(elsewhere.path());
    make();
    evaluate(*view, QStringLiteral("location.href = '%1/evil.php'").arg(other.baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return view->webView()->url().path() == "/evil.php" && finished->count() >= 2; }));
    // After the channel round trip, any message evil.php queued would have been delivered, so the
    // empty lists show they were dropped.
    pageChannelRoundTrip();
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(edits.isEmpty());

    // The same message from the preview's own origin arrives.
    evaluate(*view, QStringLiteral("location.href = '%1/post.php'").arg(server->baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return selected == QStringList{"from-own"}; }));
}

TEST_F(PreviewWebViewTest, EachCommittedLoadReportsANavigation)
{
    make();
    // The first load counts as one navigation to the configured URL.
    ASSERT_TRUE(waitUntil([&] { return navigated.size() == 1; }));
    EXPECT_EQ(navigated.last(), config.url);

    // Ends of loads, counted after the view has taken each.
    int ends = 0;
    // With the view as context the lambda is dropped when the view is destroyed. Every status
    // except started counts as an end, including failures.
    QObject::connect(view->webView()->page(), &QWebEnginePage::loadingChanged, view.get(),
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                             ++ends;
                     });

    struct Step {
        const char* name;
        std::function<void()> act;
        QString path;  // empty: no navigation is reported
        std::function<bool()> done = {};  // for those: what shows the step has happened
    };
    // freePort gives a port nothing listens on, so the load fails.
    const QString nothingListens = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
    const Step steps[] = {
        {"the page reloads itself", [&] { evaluate(*view, "location.reload()"); }, "/"},
        {"the owner reloads the same address", [&] {
             config.reloadID = QUuid::createUuid();
             view->updateWebView(config);
         }, "/"},
        {"a link", [&] { evaluate(*view, "document.querySelector('[data-corva-id=lnk]').click()"); }, "/other.php"},
        {"a fragment stays in the document", [&] { evaluate(*view, "location.hash = 'part'"); }, {},
         [&] { return view->webView()->url().fragment() == "part"; }},
        {"a failed load", [&] { evaluate(*view, QStringLiteral("location.href = '%1'").arg(nothingListens)); }, {},
         [&] { return ends > 0; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = navigated.size();
        const int loadsBefore = int(finished->count());
        ends = 0;
        step.act();
        // Steps with no path expect no navigation report; they wait for their done condition, then
        // a round trip.
        if (step.path.isEmpty()) {
            ASSERT_TRUE(waitUntil(step.done));
            pageRoundTrip();  // anything the page reported with it has arrived
            EXPECT_EQ(navigated.size(), before);
        } else {
            // Steps with a path wait for both the report and a finished load, then expect exactly
            // one new report with that path.
            ASSERT_TRUE(waitUntil([&] { return navigated.size() > before && finished->count() > loadsBefore; }));
            EXPECT_EQ(navigated.size(), before + 1);
            EXPECT_EQ(navigated.last().path(), step.path);
        }
    }
}

namespace {

// A Qt message handler is a plain function pointer, so the capture target and the chained handler
// are kept in globals.
QStringList* capturedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

// Records every message and passes it on to the previous handler, so normal output is kept.
void captureWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (capturedWarnings)
        capturedWarnings->append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

}  // namespace

TEST_F(PreviewWebViewTest, ClosingAViewReleasesItsPageBeforeItsProfile)
{
    make();
    // The QPointer becomes null once the page object is destroyed, which is the check at the end.
    QPointer<QWebEnginePage> page = view->webView()->page();
    QStringList warnings;
    capturedWarnings = &warnings;
    previousHandler = qInstallMessageHandler(captureWarning);
    view.reset();
    // The engine warns from the profile's teardown when a page still uses it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Processes events that remain after the deferred deletions, such as teardown the deletions
    // queued.
    QCoreApplication::processEvents();
    // The previous handler is restored before the checks, so a failing expectation does not leave
    // the capture installed.
    qInstallMessageHandler(previousHandler);
    capturedWarnings = nullptr;
    EXPECT_TRUE(page.isNull());
    // An empty filter result means no teardown warning reported a page that outlived its profile.
    EXPECT_EQ(warnings.filter(QStringLiteral("WebEnginePage still not deleted")), QStringList{});
}
