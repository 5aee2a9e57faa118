#pragma once

#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class PreviewWebViewCoordinator;
class QWebEnginePage;
class QWebEngineView;
class QWebEngineProfile;
class QTimer;

// One page of the project's site, served by the local php server, with
// in-place surface swaps, a check for freshly generated views, and a selection
// mode in which clicks select components and double-clicks edit text.
class PreviewWebView : public QWidget {
    Q_OBJECT
public:
    // What the owner wants shown; rebuilt on every redraw and passed to updateWebView().
    struct Config {
        QUrl url;
        QUuid reloadID;
        std::optional<QUuid> surfaceRefreshID;
        QStringList verifySelectors;
        std::function<void()> onExpectationFailed;
        double pageZoom = 1.0;
        bool selectionMode = false;
        std::optional<QString> selectedId;
        std::optional<QString> hoveredId;
        std::function<void(const QString& id)> onSelect;
        std::function<void(const QString& id, const QString& text)> onTextEdited;
        std::function<void(const QUrl& url)> onNavigate;
    };

    using Coordinator = PreviewWebViewCoordinator;

    // The make step: configures the engine and loads `config.url`.
    explicit PreviewWebView(const Config& config, QWidget* parent = nullptr);
    // The dismantle step: message handlers go with the view.
    ~PreviewWebView() override;

    // The update step: at most one page action (load, zoom or swap), then the selection.
    void updateWebView(const Config& config);

    QWebEngineView* webView() const { return m_view; }
    Coordinator* coordinator() const { return m_coordinator; }

    // A double-quoted script string literal.
    static QString javaScriptStringLiteral(const QString& text);
    // Whether the shown page already is the wanted one: an empty path is "/",
    // fragments never count, and the shown query is ignored only when the
    // wanted URL has none (a visitor's search or edit state stays).
    static bool showsWantedUrl(const QUrl& shown, const QUrl& wanted);

    static const int loadTimeoutMs = 60000;

signals:
    // A load was started by this view (tests count these).
    void loadRequested(const QUrl& url);

protected:
    void changeEvent(QEvent* event) override;

private:
    void load(const QUrl& url);

    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
    Coordinator* m_coordinator = nullptr;
    QTimer* m_loadTimeout = nullptr;
    // The page shown when another was asked for, until the view has moved on.
    QUrl m_leavingUrl;
};
