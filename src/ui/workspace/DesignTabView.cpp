#include "ui/workspace/DesignTabView.h"

#include "state/AppState.h"
#include "ui/tabs/DesignSystemView.h"

#include <QVBoxLayout>

DesignTabView::DesignTabView(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(&state), m_design(state.projectDesign())
{
    setObjectName(QStringLiteral("designTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildForm();
    // A record changed elsewhere (another window, a chat edit) is handed to
    // the form; the form's own edits arrive equal and leave it alone.
    connect(&state, &AppState::projectDesignChanged, this, [this] {
        if (m_state->projectDesign() == m_design)
            return;
        m_design = m_state->projectDesign();
        m_form->designReplaced();
    });
}

void DesignTabView::buildForm()
{
    if (m_form) {
        m_form->hide();
        m_form->deleteLater();
    }
    m_form = new DesignSystemView(DesignSystemView::Mode::project, m_design,
                                  [this](const DesignSystem& design) { designEdited(design); }, this);
    layout()->addWidget(m_form);
}

void DesignTabView::designEdited(const DesignSystem& design)
{
    m_state->setProjectDesign(design);
    m_state->updateProjectDesign(design);
}
