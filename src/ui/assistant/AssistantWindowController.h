#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

class AssistantWebView;
class QTimer;
class QWebEngineProfile;

// The floating "AI Assistant" panel: the maker's chat page in a web view of
// its own. Navigation stays on the chat page; links the user clicks that lead
// elsewhere go to the desktop's browser. One panel per process (`shared()`).
class AssistantWindowController : public QObject {
    Q_OBJECT
public:
    // What the navigation rules answer for one request.
    enum class NavigationPolicy { allow, cancel, cancelAndOpen };

    struct Options {
        // The chat service's name whose branding the page clean-up removes.
        QString brandName;
        // Where the panel's own web profile keeps its login, and its HTTP cache.
        QString storagePath;
        QString cachePath;
    };
    // The build's brand name and the profile folders under the XDG data and cache homes.
    static Options defaultOptions();

    AssistantWindowController();
    explicit AssistantWindowController(const Options& options, QObject* parent = nullptr);
    ~AssistantWindowController() override;

    // The one controller of the process, created on first use.
    static AssistantWindowController& shared();

    // "https://" + the maker's web host + "/aichat"; empty when no host is configured.
    static QUrl defaultChatURL();

    // Shows the panel with `url` (loaded afresh on every call) and brings it
    // to the front; nothing happens for an address that is not a web page.
    void show(const QUrl& url);

    // Whether `url` belongs to the page last requested through show().
    bool isChatPageURL(const QUrl& url) const { return isChatPageURL(url, m_chatURL); }
    // Scheme http(s), same host (case-insensitive, ports aside), and the chat
    // page's path or one under it; query and fragment do not count.
    static bool isChatPageURL(const QUrl& url, const QUrl& chatURL);
    static NavigationPolicy navigationPolicy(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                             const QUrl& chatURL);
    // Only web addresses leave for the browser; a page must not make the
    // desktop open local files or other registered handlers.
    static bool opensExternally(const QUrl& url);

    QWidget* window() const { return m_panel; }
    AssistantWebView* webView() const { return m_webView; }
    QUrl chatURL() const { return m_chatURL; }
    QString cleanupScript() const { return m_cleanupScript; }

    static constexpr int panelWidth = 500;
    static constexpr int initialPanelHeight = 600;
    static constexpr int minimumPanelHeight = 400;
    static constexpr int maximumPanelHeight = 1200;
    static constexpr int loadTimeoutMs = 60000;

signals:
    // show() started loading `url` (tests count these).
    void loadRequested(const QUrl& url);

private:
    bool acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void centrePanel();

    QString m_cleanupScript;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWidget> m_panel;
    AssistantWebView* m_webView = nullptr;
    QTimer* m_loadTimeout = nullptr;
    QUrl m_chatURL;
};
