/*
 * Builds and runs the assistant panel, a top-level tool window with its own web profile that
 * stores data on disk. The panel holds a web view whose custom page passes each navigation to
 * acceptNavigation(), which applies the static navigationPolicy() against m_chatURL. show() sets
 * m_chatURL, starts a load with a 60-second timeout and raises the panel. When the load finishes,
 * the timeout stops and the clean-up script runs again. The static URL rules are free of widget
 * state, so they can be called on their own.
 */
#include "ui/assistant/AssistantWindowController.h"

#include "common/Logging.h"
#include "common/Platform.h"
#include "ui/assistant/AssistantCleanupScript.h"
#include "ui/assistant/AssistantContentView.h"
#include "ui/assistant/AssistantWebView.h"
#include "ui/common/MakerWebHost.h"
#include "ui/common/UrlOpener.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <functional>

#ifndef VARNELITH_ASSISTANT_BRAND
// With this default empty brand, the clean-up script removes only the voice-input buttons.
#define VARNELITH_ASSISTANT_BRAND ""
#endif

namespace {

// The page hands every navigation decision to the controller and never opens a
// second window: new-window requests are answered through newWindowRequested.
class AssistantWebPage : public QWebEnginePage {
public:
    using Decision = std::function<bool(const QUrl&, NavigationType, bool)>;

    // The page is parented to the web view, so it is destroyed together with that view.
    AssistantWebPage(QWebEngineProfile* profile, Decision decision, QObject* parent)
        : QWebEnginePage(profile, parent), m_decision(std::move(decision))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        return m_decision(url, type, isMainFrame);
    }

    // Returning nullptr means no second page is ever made for a popup or a target-blank link.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    Decision m_decision;
};

// The script runs when each document is ready, in every frame, and in the page's own script world.
// This lets it reach the same DOM nodes the page's scripts add.
QWebEngineScript cleanupUserScript(const QString& source)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("assistant-cleanup"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    return script;
}

// Removes at most one slash, so "/aichat/" and "/aichat" compare equal.
QString withoutTrailingSlash(QString path)
{
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

// Both folders end in "/Varnelith/AssistantWeb", one under the application-support directory and
// one under the generic cache location.
AssistantWindowController::Options AssistantWindowController::defaultOptions()
{
    const QString folder = QStringLiteral("/Varnelith/AssistantWeb");
    return {QString::fromUtf8(VARNELITH_ASSISTANT_BRAND), Platform::applicationSupportDirectory() + folder,
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + folder};
}

AssistantWindowController::AssistantWindowController() : AssistantWindowController(defaultOptions()) {}

// m_chatURL starts as the default chat address, so navigation before the first show() is judged
// against it.
AssistantWindowController::AssistantWindowController(const Options& options, QObject* parent)
    : QObject(parent), m_cleanupScript(assistantCleanupScript(options.brandName)), m_chatURL(defaultChatURL())
{
    // A profile of its own that keeps cookies on disk, so the chat login
    // survives restarts; the preview's throwaway profile is not shared.
    m_profile = new QWebEngineProfile(QStringLiteral("AssistantWeb"), this);
    m_profile->setPersistentStoragePath(options.storagePath);
    m_profile->setCachePath(options.cachePath);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);

    // The panel has no parent and is not owned by this QObject; the destructor deletes it. Because
    // m_panel is a QPointer, it becomes null if the panel is destroyed elsewhere, and show()
    // checks for that.
    m_panel = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                       | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    m_panel->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    m_panel->setWindowTitle(tr("AI Assistant"));
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_panel->setPalette(palette);
    m_panel->setAutoFillBackground(true);
    // The width is fixed at 500, and the height may range from 400 to 1200, starting at 600.
    m_panel->setMinimumSize(panelWidth, minimumPanelHeight);
    m_panel->setMaximumSize(panelWidth, maximumPanelHeight);
    m_panel->resize(panelWidth, initialPanelHeight);

    m_webView = new AssistantWebView;
    auto* page = new AssistantWebPage(
        m_profile,
        [this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return acceptNavigation(url, type, isMainFrame);
        },
        m_webView);
    page->setBackgroundColor(Qt::white);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->scripts().insert(cleanupUserScript(m_cleanupScript));
    m_webView->setPage(page);

    auto* content = new AssistantContentView(m_webView);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);

    // A popup's address is never loaded in the panel. Only an http(s) address with a host goes to
    // the browser; any other request is dropped.
    connect(page, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
        if (opensExternally(request.requestedUrl()))
            UrlOpener::open(request.requestedUrl());
    });

    // If a load takes longer than loadTimeoutMs (60 s), the timer stops it. That stop then goes
    // through loadFinished, most likely with ok false.
    m_loadTimeout = new QTimer(this);
    m_loadTimeout->setSingleShot(true);
    connect(m_loadTimeout, &QTimer::timeout, m_webView, &QWebEngineView::stop);
    // The lambda captures page, which lives as long as the web view, and the web view lives as
    // long as the panel.
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        m_loadTimeout->stop();
        // Content swapped in by the load may hold branding the injected run missed.
        if (ok)
            page->runJavaScript(m_cleanupScript, QWebEngineScript::MainWorld);
        else
            qCWarning(lcUI, "The assistant page %s did not load.", qUtf8Printable(page->url().toString()));
    });

    centrePanel();
}

// Deleting the panel destroys the content view, then the web view, then the page. The profile is a
// child of this object and is destroyed later, by the QObject base destructor.
AssistantWindowController::~AssistantWindowController()
{
    // The page must go before its profile.
    delete m_panel;
}

// The controller is allocated once and never deleted, so its destructor does not run at process
// exit.
AssistantWindowController& AssistantWindowController::shared()
{
    static auto* controller = new AssistantWindowController;
    return *controller;
}

// When no host is configured, the result is an empty QUrl, and show() ignores it because
// opensExternally() is false for it.
QUrl AssistantWindowController::defaultChatURL()
{
    return MakerWebHost::pageURL(QStringLiteral("/aichat")).value_or(QUrl());
}

// m_chatURL is updated before load() so the navigations of this load are judged against the new
// page. The panel is centred only when hidden, so a visible panel the user moved stays where it
// is. Each call restarts the timeout.
void AssistantWindowController::show(const QUrl& url)
{
    // Without a web page to load (no maker web site in this build) the panel
    // would be an empty white window: it does not open.
    if (!m_panel || !opensExternally(url))
        return;
    m_chatURL = url;
    if (!m_panel->isVisible())
        centrePanel();
    emit loadRequested(url);
    m_loadTimeout->start(loadTimeoutMs);
    m_webView->load(url);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

bool AssistantWindowController::acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                                 bool isMainFrame)
{
    // For cancelAndOpen, the browser opens the address and the request still returns false, so the
    // panel stays on the chat page.
    const NavigationPolicy policy = navigationPolicy(url, type, isMainFrame, m_chatURL);
    if (policy == NavigationPolicy::cancelAndOpen)
        UrlOpener::open(url);
    return policy == NavigationPolicy::allow;
}

void AssistantWindowController::centrePanel()
{
    // Before it is shown, the panel may have no screen, so the primary screen is used instead.
    // With no screen at all, the panel is not moved.
    QScreen* screen = m_panel->screen() ? m_panel->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = m_panel->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    m_panel->move(frame.topLeft());
}

bool AssistantWindowController::isChatPageURL(const QUrl& url, const QUrl& chatURL)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    if (url.host().toLower() != chatURL.host().toLower())
        return false;
    const QString path = withoutTrailingSlash(url.path());
    const QString chatPath = withoutTrailingSlash(chatURL.path());
    return path == chatPath || path.startsWith(chatPath + QLatin1Char('/'));
}

AssistantWindowController::NavigationPolicy AssistantWindowController::navigationPolicy(
    const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame, const QUrl& chatURL)
{
    if (url.isEmpty() || !isMainFrame || isChatPageURL(url, chatURL))
        return NavigationPolicy::allow;
    if (type == QWebEnginePage::NavigationTypeLinkClicked && opensExternally(url))
        return NavigationPolicy::cancelAndOpen;
    return NavigationPolicy::cancel;
}

bool AssistantWindowController::opensExternally(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}
