/*
 * The coordinator copies the owner's configuration when it is built and then links the page to the
 * application. post() accepts messages only from the page origin the owner asked for and routes
 * selection and text edits to the owner's callbacks. didCommit and didFinish follow the view's
 * navigation. After each finished load, didFinish resends the selection state, sets the body zoom
 * and runs the selector check, which reports failure later through onExpectationFailed. Scripts
 * run on whatever page the web view shows at call time.
 */
#include "ui/preview/PreviewWebViewCoordinator.h"

#include "common/Text.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

PreviewWebViewCoordinator::PreviewWebViewCoordinator(const PreviewWebView::Config& view, QWebEngineView* webView,
                                                     QObject* parent)
    : QObject(parent), expectedUrl(view.url), pageZoom(view.pageZoom), selectionMode(view.selectionMode),
      selectedId(view.selectedId), hoveredId(view.hoveredId), onSelect(view.onSelect),
      onTextEdited(view.onTextEdited), onNavigate(view.onNavigate), verifySelectors(view.verifySelectors),
      onExpectationFailed(view.onExpectationFailed), m_webView(webView)
{
}

bool PreviewWebViewCoordinator::fromPreviewOrigin() const
{
    // Only the preview server's own pages may talk to the application; a page
    // the visitor navigated to elsewhere may not.
    const QUrl shown = m_webView->page()->url();
    // port(-1) gives -1 when neither URL has an explicit port, so such URLs match. An empty host
    // is always refused, so a page without a host never passes, even when expectedUrl has none
    // either.
    return shown.scheme() == expectedUrl.scheme() && shown.host() == expectedUrl.host()
        && shown.port(-1) == expectedUrl.port(-1) && !shown.host().isEmpty();
}

void PreviewWebViewCoordinator::post(const QString& name, const QVariant& body)
{
    if (!fromPreviewOrigin())
        return;
    // Other message names are dropped without notice, and a corvaSelect body that is not a string
    // is ignored.
    if (name == QLatin1String("corvaSelect")) {
        if (body.typeId() == QMetaType::QString && onSelect)
            onSelect(body.toString());
    } else if (name == QLatin1String("corvaText")) {
        handleTextMessage(body);
    }
}

void PreviewWebViewCoordinator::handleTextMessage(const QVariant& body)
{
    // A plain map and a JSON object both convert through toMap(). Any other body, such as an array
    // or a bare string, is ignored.
    if (body.typeId() != QMetaType::QVariantMap && body.typeId() != QMetaType::QJsonObject)
        return;
    const QVariantMap map = body.toMap();
    // One non-string value rejects the whole message, even under an extra key, so ids and texts
    // are never coerced from numbers or null.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().typeId() != QMetaType::QString)
            return;
    if (!map.contains(QStringLiteral("id")) || !map.contains(QStringLiteral("text")))
        return;
    if (onTextEdited)
        onTextEdited(map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("text")).toString());
}

void PreviewWebViewCoordinator::evaluate(const QString& script) { m_webView->page()->runJavaScript(script); }

void PreviewWebViewCoordinator::applySelection()
{
    // The guard makes a page without the selection script do nothing. An unset selected or hovered
    // id is sent as the empty string literal.
    evaluate(QStringLiteral("window.corvaSelectApply && window.corvaSelectApply(%1, %2, %3)")
                 .arg(selectionMode ? QStringLiteral("true") : QStringLiteral("false"),
                      PreviewWebView::javaScriptStringLiteral(selectedId.value_or(QString())),
                      PreviewWebView::javaScriptStringLiteral(hoveredId.value_or(QString()))));
}

void PreviewWebViewCoordinator::verifyExpectedSelectors()
{
    if (verifySelectors.isEmpty())
        return;
    QStringList checks;
    for (const QString& selector : verifySelectors)
        checks << QStringLiteral("!!document.querySelector(%1)").arg(PreviewWebView::javaScriptStringLiteral(selector));
    // With selectors a and b the script is ([!!document.querySelector("a") &&
    // !!document.querySelector("b")].reduce((a, b) => a && b)). The && chain is already evaluated
    // inside the one-element array, and reduce returns that element unchanged.
    const QString script = QStringLiteral("([%1].reduce((a, b) => a && b))").arg(checks.join(QStringLiteral(" && ")));
    // The QPointer lets the callback see that the coordinator was destroyed before the result
    // arrived, and skip it.
    m_webView->page()->runJavaScript(script, [self = QPointer(this)](const QVariant& result) {
        // Only a real boolean true passes; false, an exception or no value fail.
        if (!self || (result.typeId() == QMetaType::Bool && result.toBool()))
            return;
        if (self->onExpectationFailed)
            self->onExpectationFailed();
    });
}

void PreviewWebViewCoordinator::didCommit(const QUrl& url)
{
    // Commits with an empty URL are not reported to the owner.
    if (!url.isEmpty() && onNavigate)
        onNavigate(url);
}

void PreviewWebViewCoordinator::didFinish()
{
    applySelection();
    // Zoom is set again after every load because a new document starts without this body style.
    evaluate(QStringLiteral("document.body.style.zoom = ") + Text::shortestDecimal(pageZoom));
    verifyExpectedSelectors();
}
