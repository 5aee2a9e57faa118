/*
 * Drives AssistantWindowController against a local PHP server. SetUp writes a router that logs
 * each request to requests.log and serves pages/<path>.html. It then writes the chat, history,
 * frame and elsewhere pages through page(), which fills their placeholders, and routes UrlOpener
 * into the `opened` list. Each test builds a controller with make(), loads a page through
 * showAndWait(), and checks the panel's geometry, where clicks end up (the panel, UrlOpener or
 * nowhere), what the injected clean-up removes, and how the Help menu reaches the shared
 * controller. The request log and `opened` together show whether a navigation reached the server
 * or was handed off.
 */
#include "app/AppCommands.h"
#include "ui/common/MakerWebHost.h"
#include "app/MyApp.h"
#include "ui/common/UrlOpener.h"
#include "support/TestSupport.h"
#include "ui/assistant/DesktopUrlRecorder.h"
#include "support/WebPageTesting.h"
#include "state/AppState.h"
#include "ui/assistant/AssistantWebView.h"
#include "ui/assistant/AssistantWindowController.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

// The assistant window on the real web engine. The maker's chat page does not
// exist here: a php server on 127.0.0.1 stands in for it, and the same server
// reached as "localhost" is the other host.

using namespace TestSupport;
namespace Web = WebPageTesting;

namespace {

// Brand given to the controller by make(); the pages carry "Powered by Zorbanix Chat" lines, so
// branding removal is checked both with this brand and with an empty one.
const QString testBrand = QStringLiteral("Zorbanix Chat");

// Logs every request as "<host><path>" and answers it from pages/<path>.html.
const char* router = R"PHP(<?php
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
file_put_contents(__DIR__ . '/requests.log', $_SERVER['HTTP_HOST'] . $path . "\n", FILE_APPEND | LOCK_EX);
$name = trim($path, '/');
if (preg_match('~^[a-z0-9/-]+$~', $name) && is_file(__DIR__ . "/pages/$name.html")) {
    header('Content-Type: text/html; charset=utf-8');
    readfile(__DIR__ . "/pages/$name.html");
    return true;
}
http_response_code(404);
echo 'not here';
return true;
)PHP";

// Records what the page writes as warnings and what escapes as errors.
const char* recorders = R"HTML(<script>
window.__warnings = [];
console.warn = function () { window.__warnings.push(Array.prototype.map.call(arguments, String).join(' ')); };
window.__errors = [];
window.addEventListener('error', function (event) { window.__errors.push(String(event.message)); });
window.__observers = 0;
(function () {
  var Original = window.MutationObserver;
  window.MutationObserver = function (callback) { window.__observers++; return new Original(callback); };
})();
</script>)HTML";

// Spliced in for @STYLE@ by page(); besides the look of the screenshot, it sets the layout that
// click() measures element centres from.
const char* chatStyle = R"HTML(<style>
body { font: 14px sans-serif; margin: 0; padding: 16px; color: #1d1d1f; }
h1 { font-size: 18px; margin: 0 0 12px; }
.bubble { background: #f0f0f3; border-radius: 12px; padding: 10px 12px; margin: 0 0 10px; }
.bubble.mine { background: #0a66d8; color: white; margin-left: 60px; }
#composer { display: flex; gap: 8px; margin-top: 16px; }
#composer textarea { flex: 1; height: 48px; border: 1px solid #c8c8cc; border-radius: 8px; padding: 6px; }
#composer button { font: inherit; border: 1px solid #c8c8cc; border-radius: 8px; background: white; padding: 0 12px; }
nav a { display: inline-block; margin: 8px 12px 8px 0; padding: 4px 0; color: #0a66d8; }
nav button { font: inherit; color: #0a66d8; background: none; border: 0; padding: 4px 0; text-decoration: underline; }
iframe { width: 100%; height: 60px; border: 1px dashed #c8c8cc; margin-top: 8px; }
</style>)HTML";

// The chat page: links in and out, a new-window button, a frame from the other host.
const char* chatPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>Chat</title>@RECORDERS@@STYLE@</head>
<body>
<h1>Website assistant</h1>
<p class="bubble">Hello! What would you like to change on your site?</p>
<p class="bubble mine">Add a contact page with a form.</p>
<p class="bubble">Done: the page "contact" now has a form with name, e-mail and message.</p>
<nav>
<a id="outside" href="http://localhost:@PORT@/elsewhere">Help centre</a>
<a id="inside" href="/aichat/history/7">Earlier chats</a>
<a id="mail" href="mailto:someone@example.org">Write to us</a>
<a id="custom" href="varnelith-test://open?from=page">Open the app</a>
<button id="popup" onclick="window.open('http://127.0.0.1:@PORT@/aichat')">New window</button>
</nav>
<div id="composer"><textarea placeholder="Message"></textarea>
<button id="voice" aria-label=" Voice input ">Mic</button><button id="send" aria-label="Send">Send</button></div>
<small id="branding">Powered by Zorbanix Chat</small>
<iframe id="frame" src="http://localhost:@PORT@/frame"></iframe>
<script>
window.__frameMessage = null;
window.addEventListener('message', function (event) { window.__frameMessage = event.data; });
</script>
</body></html>)HTML";

// A frame from the other host that reports, once loaded, whether its voice button is still there.
const char* framePage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:4px;font:12px sans-serif">
Embedded widget <button aria-label="Voice input">Mic</button>
<script>
window.addEventListener('load', function () {
  parent.postMessage('loaded, voice button ' + (document.querySelector('button[aria-label]') ? 'kept' : 'removed'), '*');
});
</script></body></html>)HTML";

// Target of the #inside link; its #history element shows that the panel really loaded a page under
// the chat page.
const char* historyPage = R"HTML(<!doctype html><title>History</title><p id="history">Earlier chats</p>)HTML";
// Target of the #outside link on the other host; a logged request for it would mean the panel
// loaded it instead of handing it to the browser.
const char* elsewherePage = R"HTML(<!doctype html><title>Elsewhere</title><p>Another site</p>)HTML";

// Every kind of element the clean-up looks at; @AT48@ and @AT49@ are branding
// lines of exactly 48 and 49 characters.
const char* cleanupPage = R"HTML(<!doctype html><html><head><meta charset="utf-8">@RECORDERS@@FAULT@</head><body>
<div id="composer"><textarea></textarea>
<button id="voice" aria-label="  Voice input ">Mic</button>
<button id="voice-caps" aria-label="Start VOICE INPUT now">Mic</button>
<button id="send" aria-label="Send">Send</button>
<button id="voice-text">Voice input</button></div>
<a id="brand-href" href="https://www.Zorbanix.example/signup">Get an assistant like this</a>
<a id="brand-long-link" href="/aichat/about">Powered by ZorbanixChat: conversations for every website, large and small</a>
<a id="plain-link" href="/aichat/help">Help</a>
<span id="short-span">Powered   by
  Zorbanix  Chat</span>
<label id="joined-label">powered by zorbanixchat</label>
<small id="small">Powered by Zorbanix Chat</small>
<p id="at-48">@AT48@</p>
<p id="at-49">@AT49@</p>
<footer id="composer-footer"><textarea></textarea> Powered by Zorbanix Chat</footer>
<footer id="short-footer">Powered by Zorbanix Chat</footer>
<span id="other-brand">Powered by Someone Else</span>
<div id="div-brand">Powered by Zorbanix Chat</div>
</body></html>)HTML";

// Builds a line of exactly `length` characters. The base is 42 characters, padded with '!' and cut
// with left(), so 48 adds six '!' and 49 adds seven.
QString brandingLine(int length)
{
    QString text = QStringLiteral("Powered by Zorbanix Chat, the friendly one");
    while (text.size() < length)
        text += QLatin1Char('!');
    return text.left(length);
}

// Each test gets fresh `site` and `storage` folders and a new server, so logs, pages and web data
// never carry over between tests.
class AssistantWindowTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any test makes widgets or web pages.
    static void SetUpTestSuite() { Web::application(); }

    void SetUp() override
    {
        // The router file is written first because the server is started with it as its router
        // script.
        site.write("router.php", router);
        server = std::make_unique<PhpServer>(site.path(), site.file("router.php"));
        // A server that failed to start would make every later load fail, so the test stops here.
        ASSERT_TRUE(server->isRunning());
        // Pages are written only after the server is up, because page() fills @PORT@ from the
        // running server's port.
        page("aichat", chatPage);
        page("aichat/history/7", historyPage);
        page("frame", framePage);
        page("elsewhere", elsewherePage);
        // Every URL the controller hands to the browser lands in `opened` instead of a real
        // browser.
        UrlOpener::setHandler([this](const QUrl& url) { opened << url; });
    }

    void TearDown() override
    {
        // Resets the process-wide opener and host override. Without this, the next test would
        // inherit a lambda that captures this fixture after it is destroyed.
        UrlOpener::setHandler({});
        MakerWebHost::setHostOverride(std::nullopt);
    }

    QString port() const { return QString::number(server->port()); }
    QUrl chatURL() const { return QUrl(server->baseUrl() + QStringLiteral("/aichat")); }

    // Writes pages/<path>.html with its placeholders filled. `fault` goes in at @FAULT@, which
    // only the clean-up page has; pages without placeholders are written unchanged.
    void page(const QString& path, QString html, const QString& fault = {})
    {
        html.replace(QStringLiteral("@RECORDERS@"), QString::fromUtf8(recorders))
            .replace(QStringLiteral("@STYLE@"), QString::fromUtf8(chatStyle))
            .replace(QStringLiteral("@FAULT@"), fault)
            .replace(QStringLiteral("@AT48@"), brandingLine(48))
            .replace(QStringLiteral("@AT49@"), brandingLine(49))
            .replace(QStringLiteral("@PORT@"), port());
        site.write(QStringLiteral("pages/") + path + QStringLiteral(".html"), html.toUtf8());
    }

    // Each controller gets profile and cache paths inside this test's `storage` folder, never the
    // app's own.
    std::unique_ptr<AssistantWindowController> make(const QString& brand = testBrand)
    {
        AssistantWindowController::Options options{brand, storage.file("profile"), storage.file("cache")};
        return std::make_unique<AssistantWindowController>(options);
    }

    // show() and wait for the load to end; true when it succeeded.
    static bool showAndWait(AssistantWindowController& controller, const QUrl& url)
    {
        // The spy exists before show(), so a load that finishes quickly is still caught.
        QSignalSpy finished(controller.webView()->page(), &QWebEnginePage::loadFinished);
        controller.show(url);
        // wait() reports only signals that arrive during the wait. A signal already caught by the
        // spy still counts, so the load fails only when no signal came at all.
        if (!finished.wait(30000) && finished.isEmpty())
            return false;
        // When several loads have finished, the last one's success flag decides.
        return finished.last().at(0).toBool();
    }

    static QVariant evaluate(AssistantWindowController& controller, const QString& script)
    {
        return Web::evaluate(*controller.webView()->page(), script);
    }

    static bool waitFor(AssistantWindowController& controller, const QString& condition)
    {
        return Web::waitFor(*controller.webView()->page(), condition);
    }

    // Clicks the middle of the element `selector` the way a user does.
    static void click(AssistantWindowController& controller, const QString& selector,
                      Qt::MouseButton button = Qt::LeftButton)
    {
        // Asks the page for the centre of the element's bounding box. A missing element makes the
        // script throw, which leaves the list empty, and the ASSERT below then names the selector.
        const QVariantList centre
            = evaluate(controller, QStringLiteral("(function () { var r = document.querySelector('%1')"
                                                  ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                                  "r.top + r.height / 2]; })()")
                                       .arg(selector))
                  .toList();
        ASSERT_EQ(centre.size(), 2) << selector.toStdString();
        const QPoint point(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
        // Synthetic mouse events go to the view's focus proxy, the child widget the web engine
        // renders into, rather than to the view itself.
        QWidget* target = controller.webView()->focusProxy();
        ASSERT_NE(target, nullptr);
        // Moving first gives the page a hover before the press, as a real pointer would.
        QTest::mouseMove(target, point);
        QTest::mouseClick(target, button, {}, point);
    }

    QStringList requests() const
    {
        // One entry per request the router logged, in the form host:port/path, in order of
        // arrival.
        return QString::fromUtf8(readFile(site.file("requests.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // `drawn`: wait until the page shows more than a plain background.
    static void saveScreenshot(QWidget& widget, const QString& name, bool drawn = true)
    {
        // Screenshots go under the build folder; a failed save is reported but does not stop the
        // test.
        const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
        QDir().mkpath(folder);
        // A plain grab() can catch the view before the web engine has painted anything, so the
        // drawn variant is the default.
        const QImage image = drawn ? Web::grabDrawn(widget, 120) : widget.grab().toImage();
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
    }

    // Centred on its screen; the frame's size is known only once the window
    // was shown, so the frame margin is the tolerance.
    static bool centred(QWidget& window)
    {
        // Compares the frame's centre with the centre of the screen's available area, which leaves
        // out taskbars and docks.
        const QPoint offset = window.frameGeometry().center() - window.screen()->availableGeometry().center();
        // Half of the frame's extra width plus one for rounding. For example, a 502-wide frame
        // around a 500-wide window gives a tolerance of 2 pixels.
        const int margin = (window.frameGeometry().width() - window.width()) / 2 + 1;
        return std::abs(offset.x()) <= margin && std::abs(offset.y()) <= margin;
    }

    // The served folder: router.php, pages/ and requests.log.
    TempDir site;
    // The controller's web profile and cache live here, apart from what the server serves.
    TempDir storage;
    std::unique_ptr<PhpServer> server;
    // URLs handed to UrlOpener, in the order they arrived.
    QList<QUrl> opened;
};

}  // namespace

TEST_F(AssistantWindowTest, PanelKeepsItsWidthAndReloadsInPlace)
{
    auto controller = make();
    QWidget& panel = *controller->window();
    EXPECT_EQ(panel.windowTitle(), "AI Assistant");
    EXPECT_EQ(panel.size(), QSize(500, 600));
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(panel.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(Qt::white));

    // Each asked size paired with the size the panel allows: the width is pinned at 500 and the
    // height clamped to 400…1200. For example, 640x700 gives 500x700, and 501x1201 gives 500x1200.
    struct Resize {
        QSize asked;
        QSize got;
    } resizes[] = {
        {{800, 100}, {500, 400}},
        {{300, 5000}, {500, 1200}},
        {{640, 700}, {500, 700}},
        {{500, 399}, {500, 400}},
        {{501, 1201}, {500, 1200}},
    };
    for (const auto& r : resizes) {
        panel.resize(r.asked);
        EXPECT_EQ(panel.size(), r.got) << r.asked.width() << "x" << r.asked.height();
    }
    // Back to the default size, so the centring check below works from a known size.
    panel.resize(500, 600);

    // Counts the loads the controller starts; a repeated show() of the same URL must load again,
    // not just raise the window.
    QSignalSpy loads(controller.get(), &AssistantWindowController::loadRequested);
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(centred(panel)) << panel.pos().x() << "," << panel.pos().y();
    // The page fills the panel.
    EXPECT_EQ(controller->webView()->size(), panel.size());

    // A panel the user moved stays where it is when shown again while it is open.
    panel.move(20, 30);
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    EXPECT_EQ(panel.pos(), QPoint(20, 30));
    EXPECT_EQ(loads.count(), 2);
    // Both loads reached the server, so the second show() reloaded instead of reusing the page.
    EXPECT_EQ(requests().count(QStringLiteral("127.0.0.1:") + port() + QStringLiteral("/aichat")), 2);

    // After a close, show() centres the panel again instead of restoring 20,30.
    panel.close();
    EXPECT_FALSE(panel.isVisible());
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(centred(panel)) << panel.pos().x() << "," << panel.pos().y();
    EXPECT_EQ(loads.count(), 3);
    EXPECT_EQ(controller->chatURL(), chatURL());
}

TEST_F(AssistantWindowTest, LinksLeavingTheChatOpenInTheBrowser)
{
    auto controller = make();
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    // Kept so the popup check can tell whether a new top-level window appeared.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    // Ends of loads: a refused one ends too, and one let through would end
    // only after its request reached the server.
    int ends = 0;
    // The controller is the connection's context, so the lambda is disconnected when the
    // controller is destroyed. Any status other than "started" ends a load.
    QObject::connect(controller->webView()->page(), &QWebEnginePage::loadingChanged, controller.get(),
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                             ++ends;
                     });

    // Another host: handed to the browser, the panel stays.
    click(*controller, QStringLiteral("#outside"));
    // The handoff shows up first; the end of the load after it shows that the panel's own
    // navigation has settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://localhost:" + port() + "/elsewhere")});
    // Once the refused navigation has ended, a navigation that had been let through would already
    // have logged its request, so the URL and log checks below are meaningful.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 30000));
    EXPECT_EQ(controller->webView()->url(), chatURL());
    EXPECT_FALSE(requests().contains("localhost:" + port() + "/elsewhere"));

    // A new window, even one back to the chat page: the browser again, no view of ours.
    opened.clear();
    click(*controller, QStringLiteral("#popup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QList<QUrl>{chatURL()});
    // The same number of top-level widgets: no view was created for the popup.
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    EXPECT_EQ(controller->webView()->url(), chatURL());

    // Mail and custom-scheme links reach neither our opener nor the desktop's handlers.
    DesktopUrlRecorder desktop({QStringLiteral("mailto"), QStringLiteral("varnelith-test")});
    opened.clear();
    click(*controller, QStringLiteral("#mail"));
    click(*controller, QStringLiteral("#custom"));

    // A page under the chat page stays in the panel (and, clicked last, shows
    // that the clicks before it were handled).
    click(*controller, QStringLiteral("#inside"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->webView()->url().path() == "/aichat/history/7"; }, 15000));
    // The URL changes as soon as navigation starts; the #history element proves the page actually
    // loaded.
    EXPECT_TRUE(waitFor(*controller, QStringLiteral("document.getElementById('history') !== null")));
    EXPECT_TRUE(opened.isEmpty()) << opened.value(0).toString().toStdString();
    EXPECT_TRUE(desktop.urls.isEmpty()) << desktop.urls.value(0).toString().toStdString();
}

TEST_F(AssistantWindowTest, FramesFromOtherHostsLoadAndAreCleanedToo)
{
    auto controller = make();
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    // The frame posts its message only from its load handler, so this waits until the frame from
    // the other host has loaded and run.
    ASSERT_TRUE(waitFor(*controller, QStringLiteral("window.__frameMessage !== null")));
    // "removed" means the clean-up also ran inside the frame from the other host.
    EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__frameMessage")).toString(),
              "loaded, voice button removed");
    // The frame's request went from the panel to localhost, and nothing was handed off.
    EXPECT_TRUE(requests().contains("localhost:" + port() + "/frame"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AssistantWindowTest, RightClickShowsNoMenu)
{
    // True while any QMenu is a visible top-level widget, which is how a context menu shows up.
    auto visibleMenu = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(widget) && widget->isVisible())
                return true;
        return false;
    };

    // The same page in a plain view does get a menu, so the check below can see one.
    {
        // Scoped so that the plain view is gone before the panel is tested.
        QWebEngineView plain;
        plain.resize(500, 600);
        plain.show();
        ASSERT_TRUE(Web::load(*plain.page(), chatURL()));
        const QPoint point(250, 20);
        QTest::mouseMove(plain.focusProxy(), point);
        QTest::mouseClick(plain.focusProxy(), Qt::RightButton, {}, point);
        ASSERT_TRUE(QTest::qWaitFor(visibleMenu, 10000)) << "the plain view showed no menu either";
        // Closes the plain view's menu so that visibleMenu() below sees only what the panel does.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(widget))
                widget->close();
    }

    auto controller = make();
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    click(*controller, QStringLiteral("h1"), Qt::RightButton);
    click(*controller, QStringLiteral("#outside"), Qt::RightButton);
    // A left click after them shows that they were handled (an open menu would take it).
    click(*controller, QStringLiteral("#inside"));
    // Kept instead of asserted, so that visibleMenu() is still checked if the navigation stalls.
    const bool navigated
        = QTest::qWaitFor([&] { return controller->webView()->url().path() == "/aichat/history/7"; }, 15000);
    EXPECT_FALSE(visibleMenu());
    EXPECT_TRUE(navigated);
    // Right-clicking the outside link neither followed it nor handed it to the browser.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AssistantWindowTest, ChatPageAfterCleanUp)
{
    auto controller = make();
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    // The clean-up can run after loadFinished, so this waits for it; the two checks after it rely
    // on it having run.
    EXPECT_TRUE(waitFor(*controller, QStringLiteral("document.getElementById('branding') === null")));
    EXPECT_TRUE(evaluate(*controller, QStringLiteral("document.getElementById('voice') === null")).toBool());
    // The send button's label is not a voice label, so it must survive.
    EXPECT_TRUE(evaluate(*controller, QStringLiteral("document.getElementById('send') !== null")).toBool());
    // Waits for the frame's message so that the screenshot shows the frame loaded.
    ASSERT_TRUE(waitFor(*controller, QStringLiteral("window.__frameMessage !== null")));
    saveScreenshot(*controller->window(), QStringLiteral("assistant-window.png"));
}

TEST_F(AssistantWindowTest, WithoutAMakerHostNothingOpens)
{
    MakerWebHost::setHostOverride(QStringLiteral("chat.example.org"));
    EXPECT_EQ(AssistantWindowController::defaultChatURL(), QUrl("https://chat.example.org/aichat"));
    // An empty host gives an empty URL, which show() must refuse.
    MakerWebHost::setHostOverride(QString());
    EXPECT_TRUE(AssistantWindowController::defaultChatURL().isEmpty());

    // An empty white panel would be all there is to see: it does not open.
    auto controller = make();
    QSignalSpy loads(controller.get(), &AssistantWindowController::loadRequested);
    controller->show(AssistantWindowController::defaultChatURL());
    // Lets any queued show or load run before checking that nothing happened.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(loads.count(), 0);
    EXPECT_TRUE(requests().isEmpty()) << requests().join(' ').toStdString();

    // A page shown before stays as it was.
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    // An empty URL after a real page neither hides the panel nor replaces its URL, and loads stays
    // at the one from showAndWait.
    controller->show(QUrl());
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->chatURL(), chatURL());
    EXPECT_EQ(controller->webView()->url(), chatURL());
    EXPECT_EQ(loads.count(), 1);
}

TEST_F(AssistantWindowTest, CleanUpRemovesBrandingAndVoiceInput)
{
    // Swaps the chat page for the clean-up page; the router reads files on each request, so the
    // next load gets the new page.
    page("aichat", cleanupPage);
    // Expected removals with the test brand and with an empty brand. Buttons whose aria-label
    // holds "voice input", in any case and with extra spaces, go either way, while a button with
    // those words only as text stays. Branding goes only when a brand is set. The removed elements
    // include a link whose href names the brand, a long link, and a span, label, small or short
    // footer with the brand in other case or spacing. The 48-character paragraph goes but the
    // 49-character one stays, and a div, a footer holding a textarea and another maker's line all
    // stay.
    struct Element {
        const char* id;
        bool goesWithBrand;
        bool goesWithoutBrand;
    } elements[] = {
        {"voice", true, true},
        {"voice-caps", true, true},
        {"send", false, false},
        {"voice-text", false, false},
        {"brand-href", true, false},
        {"brand-long-link", true, false},
        {"plain-link", false, false},
        {"short-span", true, false},
        {"joined-label", true, false},
        {"small", true, false},
        {"at-48", true, false},
        {"at-49", false, false},
        {"composer-footer", false, false},
        {"short-footer", true, false},
        {"other-brand", false, false},
        {"div-brand", false, false},
    };
    // Each brand gets a fresh controller and a fresh load of the same page.
    for (const QString& brand : {testBrand, QString()}) {
        SCOPED_TRACE(brand.isEmpty() ? "no brand" : "with brand");
        auto controller = make(brand);
        ASSERT_TRUE(showAndWait(*controller, chatURL()));
        for (const auto& e : elements) {
            const bool gone = evaluate(*controller, QStringLiteral("document.getElementById('%1') === null")
                                                        .arg(QLatin1String(e.id)))
                                  .toBool();
            EXPECT_EQ(gone, brand.isEmpty() ? e.goesWithoutBrand : e.goesWithBrand) << e.id;
        }
        // No clean-up warning was written, so every removal went through.
        EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__warnings.length")).toInt(), 0);
    }
}

TEST_F(AssistantWindowTest, CleanUpWatchesThePageWithOneObserver)
{
    page("aichat", cleanupPage);
    auto controller = make();
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    // Injected at document ready and run again after the load: still one observer.
    EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__observers")).toInt(), 1);
    evaluate(*controller, controller->cleanupScript());
    EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__observers")).toInt(), 1);

    // Content added after the load is caught by the observer: the branding and voice button inside
    // go, but their plain div container stays.
    evaluate(*controller, QStringLiteral("document.body.insertAdjacentHTML('beforeend', "
                                         "'<div id=\"late-box\"><small id=\"late\">Powered by Zorbanix Chat</small>"
                                         "<button id=\"late-voice\" aria-label=\"Voice input\">Mic</button></div>')"));
    EXPECT_TRUE(waitFor(*controller, QStringLiteral("document.getElementById('late') === null "
                                                    "&& document.getElementById('late-voice') === null")));
    EXPECT_TRUE(evaluate(*controller, QStringLiteral("document.getElementById('late-box') !== null")).toBool());
}

TEST_F(AssistantWindowTest, CleanUpFailureBecomesAWarning)
{
    // Makes every Element.remove() throw, installed in the head before any element it would act on
    // exists.
    page("aichat", cleanupPage,
         QStringLiteral("<script>Element.prototype.remove = function () { throw new Error('removal refused'); };"
                        "</script>"));
    auto controller = make();
    ASSERT_TRUE(showAndWait(*controller, chatURL()));
    ASSERT_TRUE(waitFor(*controller, QStringLiteral("window.__warnings.length > 0")));
    EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__warnings[0]")).toString(),
              "QuorvexAssistant cleanup failed: Error: removal refused");
    // The failure was caught and written as a warning, so no error escaped to the window.
    EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__errors.length")).toInt(), 0);
    // The failed first run still installs the observer.
    EXPECT_TRUE(
        evaluate(*controller, QStringLiteral("'__quorvexAssistantBrandingObserver' in window")).toBool());
    EXPECT_EQ(evaluate(*controller, QStringLiteral("window.__observers")).toInt(), 1);
}

TEST_F(AssistantWindowTest, HelpMenuItemOpensTheOnePanel)
{
    // Gives the menu item a default URL on a reserved name that never resolves, so the shared
    // panel's load reaches no real server.
    MakerWebHost::setHostOverride(QStringLiteral("chat.invalid"));
    AppState state;
    MyApp app(state);
    QMenuBar menuBar;
    app.commands().populate(&menuBar);
    QAction* item = nullptr;
    for (QAction* menu : menuBar.actions())
        if (menu->text() == "Help" && menu->menu())
            for (QAction* action : menu->menu()->actions())
                if (action->text() == "AI Assistant")
                    item = action;
    ASSERT_NE(item, nullptr);

    item->trigger();
    // The menu item works on the process-wide shared controller, not on one from make().
    AssistantWindowController& shared = AssistantWindowController::shared();
    EXPECT_TRUE(shared.window()->isVisible());
    EXPECT_EQ(shared.chatURL(), QUrl("https://chat.invalid/aichat"));
    // Unlike make()'s temporary folders, the shared controller keeps its web data on disk under
    // Varnelith/AssistantWeb.
    const QString storage = shared.webView()->page()->profile()->persistentStoragePath();
    EXPECT_TRUE(storage.endsWith("/Varnelith/AssistantWeb")) << storage.toStdString();
    EXPECT_FALSE(shared.webView()->page()->profile()->isOffTheRecord());

    // A second trigger reloads in the same controller and window: one more load, still one
    // top-level panel.
    QSignalSpy loads(&shared, &AssistantWindowController::loadRequested);
    item->trigger();
    EXPECT_EQ(&AssistantWindowController::shared(), &shared);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(QApplication::topLevelWidgets().count(shared.window()), 1);
    // Closed so that the shared panel does not stay visible into later tests.
    shared.window()->close();
}
