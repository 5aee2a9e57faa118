#pragma once

#include "ui/preview/PreviewWebView.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class AppState;

// The Preview tab's decisions, read from the application state alone.
namespace PreviewTab {

// The address of the current page; the server's own URL when none can be formed.
QUrl pageUrl(const QString& currentPage, const QUrl& previewURL);
// The expected selectors only while they were set for the page shown.
QStringList verifySelectors(const std::optional<QString>& expectSlug, const QStringList& expectSelectors,
                            const QString& currentPage);
// The placeholder's text under the symbol while a project waits for its server.
QString serverStartingMessage(const QString& statusLine);

// The web view's configuration for the current state.
PreviewWebView::Config config(AppState& state, const QUrl& previewURL, std::function<void()> onExpectationFailed);

// The web view did not find the nodes a generated page should show: reload
// once, then tell the user.
void expectationFailed(AppState& state);

inline const QString refreshedStatus = QStringLiteral("Preview didn’t show the generated view — refreshed it.");

}  // namespace PreviewTab
