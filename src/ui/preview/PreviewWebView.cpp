#include "ui/preview/PreviewWebView.h"

#include "common/Text.h"
#include "ui/preview/PreviewScripts.h"
#include "ui/preview/PreviewWebViewCoordinator.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

QWebEngineScript documentStartScript(const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

PreviewWebView::PreviewWebView(const Config& config, QWidget* parent) : QWidget(parent)
{
    // An off-the-record profile keeps no cookies, storage or cache beyond this view.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    auto* page = new QWebEnginePage(m_profile, this);
    m_page = page;
    // Opaque, in the window's colour: before the page's own background paints,
    // the view blends with the window around it. A see-through page is never
    // composed on X11 with software GL and stays an empty grey area.
    page->setBackgroundColor(palette().color(QPalette::Window));

    m_view = new QWebEngineView(this);
    m_view->setPage(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    page->scripts().insert(documentStartScript(QStringLiteral("corva-message-handlers"),
                                               PreviewScripts::messageHandlerShim()));
    page->scripts().insert(documentStartScript(QStringLiteral("corva-select"), PreviewScripts::selectionScript()));

    m_coordinator = new PreviewWebViewCoordinator(config, m_view, this);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("corvaBridge"), m_coordinator);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    m_loadTimeout = new QTimer(this);
    m_loadTimeout->setSingleShot(true);
    connect(m_loadTimeout, &QTimer::timeout, m_view, &QWebEngineView::stop);

    // The engine offers no commit signal of its own, and urlChanged stays silent
    // when a load keeps the address (a reload). A main-frame load that ends
    // showing the server's document, a success or an HTTP error page the server
    // wrote, has committed; one the engine replaced by its own error page never
    // did. Same-document moves (a fragment) start no load and commit nothing.
    // A page asked for while another was still loading can also be preceded by
    // an end reported for the page being left; taken as a navigation, it would
    // choose that page again. Such ends are skipped until the view moves on.
    connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (!m_leavingUrl.isEmpty() && !showsWantedUrl(url, m_leavingUrl))
            m_leavingUrl.clear();
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            if (!m_leavingUrl.isEmpty() && showsWantedUrl(info.url(), m_leavingUrl))
                return;
            m_leavingUrl.clear();
        }
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            m_loadTimeout->stop();
            m_coordinator->didCommit(m_view->url());
            m_coordinator->didFinish();
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            m_loadTimeout->stop();
            if (!info.isErrorPage())
                m_coordinator->didCommit(m_view->url());
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            m_loadTimeout->stop();
            return;
        }
    });

    m_coordinator->reloadID = config.reloadID;
    m_coordinator->surfaceRefreshID = config.surfaceRefreshID;
    m_coordinator->pageZoom = config.pageZoom;
    load(config.url);
}

PreviewWebView::~PreviewWebView()
{
    // The page may outlive this call briefly; make sure no message reaches a dead coordinator.
    if (auto* channel = m_view->page()->webChannel())
        channel->deregisterObject(m_coordinator);
    m_view->page()->setWebChannel(nullptr);
    // The page goes before its profile, which the engine can only release
    // once no page uses it; children would go in the order they were made.
    delete m_view;
    delete m_page;
    delete m_profile;
}

void PreviewWebView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_page->setBackgroundColor(palette().color(QPalette::Window));
}

void PreviewWebView::load(const QUrl& url)
{
    // The engine folds a load that is cut short into the next one and may then
    // report only the first page's end: a page still loading is stopped first.
    m_view->stop();
    const QUrl shown = m_view->url();
    m_leavingUrl = shown.isEmpty() || showsWantedUrl(shown, url) ? QUrl() : shown;
    m_coordinator->expectedUrl = url;
    emit loadRequested(url);
    m_loadTimeout->start(loadTimeoutMs);
    m_view->load(url);
}

void PreviewWebView::updateWebView(const Config& config)
{
    auto* c = m_coordinator;
    c->onSelect = config.onSelect;
    c->onTextEdited = config.onTextEdited;
    c->onNavigate = config.onNavigate;
    c->verifySelectors = config.verifySelectors;
    c->onExpectationFailed = config.onExpectationFailed;

    const bool selectionChanged = config.selectionMode != c->selectionMode || config.selectedId != c->selectedId
        || config.hoveredId != c->hoveredId;

    const QUrl shown = m_view->url();
    if (shown.isEmpty() || !showsWantedUrl(shown, config.url) || c->reloadID != config.reloadID) {
        c->reloadID = config.reloadID;
        c->surfaceRefreshID = config.surfaceRefreshID;
        c->pageZoom = config.pageZoom;
        load(config.url);
    } else if (c->pageZoom != config.pageZoom) {
        // A pending swap waits for the next update whose zoom is unchanged.
        c->pageZoom = config.pageZoom;
        m_view->page()->runJavaScript(QStringLiteral("document.body.style.zoom = ") + Text::shortestDecimal(c->pageZoom));
    } else if (config.surfaceRefreshID && config.surfaceRefreshID != c->surfaceRefreshID) {
        c->surfaceRefreshID = config.surfaceRefreshID;
        const QString generation = javaScriptStringLiteral(config.surfaceRefreshID->toString(QUuid::WithoutBraces).toUpper());
        QPointer<QWebEnginePage> page = m_view->page();
        page->runJavaScript(PreviewScripts::surfaceSwapScript(generation), [page](const QVariant&) {
            if (page)
                page->runJavaScript(QStringLiteral("window.corvaSelectReapply && window.corvaSelectReapply()"));
        });
    }

    if (selectionChanged) {
        c->selectionMode = config.selectionMode;
        c->selectedId = config.selectedId;
        c->hoveredId = config.hoveredId;
        c->applySelection();
    }
}

QString PreviewWebView::javaScriptStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

bool PreviewWebView::showsWantedUrl(const QUrl& shown, const QUrl& wanted)
{
    auto normalised = [](QUrl url, bool dropQuery) {
        url.setFragment(QString());
        if (url.path().isEmpty())
            url.setPath(QStringLiteral("/"));
        if (dropQuery)
            url.setQuery(QString());
        return url;
    };
    const bool wantedHasQuery = wanted.hasQuery();
    return normalised(shown, !wantedHasQuery) == normalised(wanted, false);
}
