/*
 * Assembles the Preview tab: page bar, divider, rows strip, divider, then the preview area, which
 * fills the rest. The area holds the web view and the generating overlay. `PreviewTab::config`
 * builds the web view's settings at construction and again whenever the current page, a preview
 * session value or the server URL changes. The overlay is presented according to `busy()` whenever
 * streaming or the preservation retry changes.
 */
#include "ui/workspace/PreviewLayoutView.h"

#include "state/AppState.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "ui/common/Divider.h"
#include "ui/common/WorkspaceState.h"
#include "ui/preview/PreviewWebView.h"
#include "ui/workspace/GeneratingOverlay.h"
#include "ui/workspace/PageBar.h"
#include "ui/workspace/PageRowsArea.h"
#include "ui/workspace/PageRowsView.h"
#include "ui/workspace/PreviewTab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The page area: keeps the web view filling it; the overlay places itself.
class PreviewArea : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* page = nullptr;

protected:
    // The web view is a plain child with no layout, so it is resized by hand to fill the area on
    // each resize.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (page)
            page->setGeometry(rect());
    }
};

}  // namespace

PreviewLayoutView::PreviewLayoutView(AppState& state, WorkspaceState& workspace, QWidget* column, QWidget* parent)
    : QWidget(parent), m_state(&state), m_workspace(&workspace)
{
    setObjectName(QStringLiteral("previewLayout"));

    m_pageBar = new PageBar(state, workspace);
    m_pageRowsArea = new PageRowsArea(state, workspace);

    auto* area = new PreviewArea;
    area->setObjectName(QStringLiteral("previewArea"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_previewArea = area;
    // Before the server has a URL, the first config uses an empty `QUrl`.
    m_webView = new PreviewWebView(PreviewTab::config(state, state.server().previewURL().value_or(QUrl()),
                                                      [this] { PreviewTab::expectationFailed(*m_state); }),
                                   area);
    area->page = m_webView;
    m_overlay = new GeneratingOverlay(column, area);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pageBar);
    layout->addWidget(makeDivider());
    layout->addWidget(m_pageRowsArea);
    layout->addWidget(makeDivider());
    // The stretch factor of 1 gives the preview area all the height the strips above leave free.
    layout->addWidget(m_previewArea, 1);

    PreviewSession& preview = state.preview();
    connect(&state, &AppState::currentPageChanged, this, &PreviewLayoutView::updateWebView);
    // All four session signals lead to `updateWebView`, which rebuilds the whole config rather
    // than patching one field.
    for (auto signal : {&PreviewSession::reloadIDChanged, &PreviewSession::surfaceRefreshIDChanged,
                        &PreviewSession::expectSlugChanged, &PreviewSession::expectSelectorsChanged})
        connect(&preview, signal, this, &PreviewLayoutView::updateWebView);
    connect(&state.server(), &ServerFlow::previewURLChanged, this, &PreviewLayoutView::updateWebView);
    connect(&workspace, &WorkspaceState::isStreamingChanged, this, &PreviewLayoutView::updateOverlay);
    connect(&state, &AppState::isRetryingPreservationChanged, this, &PreviewLayoutView::updateOverlay);
    // Only the overlay needs its first update here; the web view already received its config
    // above.
    updateOverlay();
}

// Busy while either the assistant streams or a preservation retry runs.
bool PreviewLayoutView::busy() const { return m_workspace->isStreaming() || m_state->isRetryingPreservation(); }

void PreviewLayoutView::updateWebView()
{
    const std::optional<QUrl> base = m_state->server().previewURL();
    // The tab leaves this layout when the URL goes; nothing to show meanwhile.
    if (!base)
        return;
    m_webView->updateWebView(PreviewTab::config(*m_state, *base, [this] { PreviewTab::expectationFailed(*m_state); }));
}

QWidget* PreviewLayoutView::pageBar() const { return m_pageBar; }

QWidget* PreviewLayoutView::pageRowsArea() const { return m_pageRowsArea; }

// The area replaces its rows on each page change, so callers get whichever rows are current when
// they ask.
QWidget* PreviewLayoutView::pageRows() const { return m_pageRowsArea->pageRows(); }

void PreviewLayoutView::updateOverlay() { m_overlay->present(busy()); }
