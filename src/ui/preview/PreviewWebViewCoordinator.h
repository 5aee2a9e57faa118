#pragma once

#include "ui/preview/PreviewWebView.h"

#include <QObject>
#include <QVariant>

class QWebEngineView;

// Receives the page's messages and the view's navigation events, and remembers
// what the page was last told so updates can compare against it.
class PreviewWebViewCoordinator : public QObject {
    Q_OBJECT
public:
    PreviewWebViewCoordinator(const PreviewWebView::Config& view, QWebEngineView* webView, QObject* parent);

    // The page side of window.webkit.messageHandlers.<name>.postMessage(body).
    Q_INVOKABLE void post(const QString& name, const QVariant& body);

    void applySelection();
    void verifyExpectedSelectors();
    void handleTextMessage(const QVariant& body);
    void didCommit(const QUrl& url);
    void didFinish();

    // Where messages may come from: the origin of the page the owner asked for.
    QUrl expectedUrl;

    std::optional<QUuid> reloadID;
    std::optional<QUuid> surfaceRefreshID;
    double pageZoom = 1.0;
    bool selectionMode = false;
    std::optional<QString> selectedId;
    std::optional<QString> hoveredId;
    std::function<void(const QString&)> onSelect;
    std::function<void(const QString&, const QString&)> onTextEdited;
    std::function<void(const QUrl&)> onNavigate;
    QStringList verifySelectors;
    std::function<void()> onExpectationFailed;

private:
    bool fromPreviewOrigin() const;
    void evaluate(const QString& script);

    QWebEngineView* m_webView;
};
