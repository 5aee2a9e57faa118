/*
 * Turns application state into the preview web view's configuration and handles a failed page
 * expectation. `config` combines the page URL, the session's reload and refresh IDs and the
 * selectors to verify. `expectationFailed` asks the preview session what to do and then reloads,
 * shows a message or does nothing.
 */
#include "ui/workspace/PreviewTab.h"

#include "state/AppState.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"

namespace PreviewTab {

QUrl pageUrl(const QString& currentPage, const QUrl& previewURL)
{
    // When no page URL can be built, the preview's root URL is used.
    return ServerFlow::pageURL(currentPage, previewURL).value_or(previewURL);
}

QStringList verifySelectors(const std::optional<QString>& expectSlug, const QStringList& expectSelectors,
                            const QString& currentPage)
{
    // Selectors are checked only when the expected slug is set, non-empty and equal to the current
    // page; expecting "about" while on "home" gives an empty list.
    if (expectSlug && !expectSlug->isEmpty() && *expectSlug == currentPage)
        return expectSelectors;
    return {};
}

QString serverStartingMessage(const QString& statusLine)
{
    return statusLine.isEmpty() ? QStringLiteral("Starting the server…") : statusLine;
}

PreviewWebView::Config config(AppState& state, const QUrl& previewURL, std::function<void()> onExpectationFailed)
{
    PreviewSession& preview = state.preview();
    PreviewWebView::Config config;
    config.url = pageUrl(state.currentPage(), previewURL);
    config.reloadID = preview.reloadID();
    config.surfaceRefreshID = preview.surfaceRefreshID();
    config.verifySelectors = verifySelectors(preview.expectSlug(), preview.expectSelectors(), state.currentPage());
    config.onExpectationFailed = std::move(onExpectationFailed);
    config.pageZoom = 1.0;
    config.selectionMode = false;
    // A click selects nothing here and edited text is not taken.
    config.onNavigate = [&state](const QUrl& url) { state.previewDidNavigate(url); };
    return config;
}

void expectationFailed(AppState& state)
{
    // A reload outcome reloads the preview and shows the refreshed status; a message outcome only
    // shows its text.
    const PreviewSession::ExpectationOutcome outcome = state.preview().checkExpectation(state.currentPage());
    switch (outcome.kind) {
    case PreviewSession::ExpectationOutcome::Kind::reload:
        state.preview().requestReload();
        state.setStatusLine(refreshedStatus);
        break;
    case PreviewSession::ExpectationOutcome::Kind::message:
        state.setStatusLine(outcome.text);
        break;
    case PreviewSession::ExpectationOutcome::Kind::nothing:
        break;
    }
}

}  // namespace PreviewTab
