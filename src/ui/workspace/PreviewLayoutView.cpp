#include "ui/workspace/PreviewLayoutView.h"

#include "project/PreviewSession.h"
#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "ui/common/Divider.h"
#include "ui/preview/PreviewWebView.h"
#include "ui/workspace/GeneratingOverlay.h"
#include "ui/workspace/PreviewTab.h"
#include "ui/workspace/WorkspaceState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A strip in the bar colour across the whole width.
QWidget* barStrip(const QString& name)
{
    auto* strip = new QWidget;
    strip->setObjectName(name);
    strip->setBackgroundRole(QPalette::Window);
    strip->setAutoFillBackground(true);
    return strip;
}

// The page area: keeps the web view filling it; the overlay places itself.
class PreviewArea : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* page = nullptr;

protected:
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

    m_pageBar = barStrip(QStringLiteral("pageBar"));
    auto* bar = new QHBoxLayout(m_pageBar);
    bar->setContentsMargins(pageBarHorizontalPadding, pageBarVerticalPadding, pageBarHorizontalPadding,
                            pageBarVerticalPadding);
    bar->setSpacing(pageBarSpacing);
    bar->setAlignment(Qt::AlignVCenter);

    m_pageRowsArea = barStrip(QStringLiteral("pageRowsArea"));
    m_pageRowsLayout = new QVBoxLayout(m_pageRowsArea);
    m_pageRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_pageRowsLayout->setSpacing(0);

    auto* area = new PreviewArea;
    area->setObjectName(QStringLiteral("previewArea"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_previewArea = area;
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
    layout->addWidget(m_previewArea, 1);

    rebuildRows();

    PreviewSession& preview = state.preview();
    connect(&state, &AppState::currentPageChanged, this, [this] {
        rebuildRows();
        updateWebView();
    });
    for (auto signal : {&PreviewSession::reloadIDChanged, &PreviewSession::surfaceRefreshIDChanged,
                        &PreviewSession::expectSlugChanged, &PreviewSession::expectSelectorsChanged})
        connect(&preview, signal, this, &PreviewLayoutView::updateWebView);
    connect(&state.server(), &ServerFlow::previewURLChanged, this, &PreviewLayoutView::updateWebView);
    connect(&workspace, &WorkspaceState::isStreamingChanged, this, &PreviewLayoutView::updateOverlay);
    connect(&state, &AppState::isRetryingPreservationChanged, this, &PreviewLayoutView::updateOverlay);
    updateOverlay();
}

bool PreviewLayoutView::busy() const { return m_workspace->isStreaming() || m_state->isRetryingPreservation(); }

void PreviewLayoutView::updateWebView()
{
    const std::optional<QUrl> base = m_state->server().previewURL();
    // The tab leaves this layout when the URL goes; nothing to show meanwhile.
    if (!base)
        return;
    m_webView->updateWebView(PreviewTab::config(*m_state, *base, [this] { PreviewTab::expectationFailed(*m_state); }));
}

void PreviewLayoutView::rebuildRows()
{
    // A new widget per page: open menus and pickers of the last page go with it.
    if (m_pageRows) {
        m_pageRows->hide();
        m_pageRows->deleteLater();
    }
    m_pageRows = new QWidget;
    m_pageRows->setObjectName(QStringLiteral("pageRows"));
    m_pageRowsLayout->addWidget(m_pageRows);
}

void PreviewLayoutView::updateOverlay() { m_overlay->present(busy()); }
