#include "ui/workspace/DatabaseTabView.h"

#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "ui/tabs/DatabaseView.h"
#include "ui/workspace/WorkspaceController.h"

#include <QPointer>
#include <QVBoxLayout>

DatabaseTabView::DatabaseTabView(AppState& state, WorkspaceController& controller, QWidget* parent)
    : QWidget(parent), m_state(&state), m_controller(&controller)
{
    setObjectName(QStringLiteral("databaseTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<WorkspaceController> weakController(m_controller);
    m_view = new DatabaseView(state, state.design().projectDatabase(),
                              [weakController](const QString& table, bool includeEditorPages) {
                                  if (weakController)
                                      weakController->regenerate(table, includeEditorPages);
                              },
                              this);
    layout->addWidget(m_view);
    // One view for the tab's life: the connect form's texts and its sheet
    // live in it, so a new schema goes into the view rather than a new view.
    connect(&state.design(), &DesignFlow::projectDatabaseChanged, m_view,
            [this] { m_view->setSchema(m_state->design().projectDatabase()); });
}

void DatabaseTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->installPreviewAction();
}
