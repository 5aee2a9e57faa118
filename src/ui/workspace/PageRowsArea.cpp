#include "ui/workspace/PageRowsArea.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/workspace/PageRowsView.h"

#include <QVBoxLayout>

PageRowsArea::PageRowsArea(AppState& state, WorkspaceState& workspace, QWidget* parent)
    : QWidget(parent), m_state(&state), m_workspace(&workspace)
{
    setObjectName(QStringLiteral("pageRowsArea"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // A narrow column (the chat panel open beside it) clips the strip rather
    // than being pushed wider by it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&state, &AppState::currentPageChanged, this, &PageRowsArea::rebuild);
    rebuild();
}

PageRowsView* PageRowsArea::pageRows() const { return m_rows; }

void PageRowsArea::rebuild()
{
    if (m_rows) {
        // The old rows draw nothing more on their way out.
        QObject::disconnect(m_state, nullptr, m_rows, nullptr);
        QObject::disconnect(&m_state->design(), nullptr, m_rows, nullptr);
        m_rows->hide();
        m_rows->deleteLater();
    }
    m_rows = new PageRowsView(*m_state, *m_workspace);
    m_layout->addWidget(m_rows);
}
