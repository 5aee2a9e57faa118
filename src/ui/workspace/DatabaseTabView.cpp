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
    buildView();
    connect(&state.design(), &DesignFlow::projectDatabaseChanged, this, &DatabaseTabView::buildView);
}

void DatabaseTabView::buildView()
{
    if (m_view) {
        // Later: the schema may change from inside the view's own handler.
        m_view->hide();
        m_view->deleteLater();
    }
    QPointer<WorkspaceController> controller(m_controller);
    m_view = new DatabaseView(*m_state, m_state->design().projectDatabase(),
                              [controller](const QString& table, bool includeEditorPages) {
                                  if (controller)
                                      controller->regenerate(table, includeEditorPages);
                              },
                              this);
    layout()->addWidget(m_view);
    if (isVisible())
        m_controller->installPreviewAction();
}

void DatabaseTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->installPreviewAction();
}
