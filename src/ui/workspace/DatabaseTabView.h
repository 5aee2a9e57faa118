#pragma once

#include <QWidget>

class AppState;
class DatabaseView;
class WorkspaceController;

// The Database tab with a project: the database view over the project's
// schema, which it follows. Every time it comes on screen it installs the
// action that brings this window's Preview forward.
class DatabaseTabView : public QWidget {
    Q_OBJECT
public:
    DatabaseTabView(AppState& state, WorkspaceController& controller, QWidget* parent = nullptr);

    DatabaseView* databaseView() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState* m_state;
    WorkspaceController* m_controller;
    DatabaseView* m_view = nullptr;
};
