#pragma once

#include "app/ContentFace.h"

#include <QWidget>

class AppState;
class QStackedLayout;

// The content of every main window: the php check's progress, the workspace,
// or the php installation view, following the state's php check as it
// changes. Every window's view shows the same state.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppState& state, QWidget* parent = nullptr);

    AppState& appState() const { return m_state; }
    ContentFace face() const { return m_face; }
    // The widget of the face shown now.
    QWidget* faceWidget() const;

    // A picked page search item, by its identifier.
    void openSpotlightPage(const QString& identifier);

signals:
    void faceChanged(ContentFace face);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateFace();
    void showFace(ContentFace face);
    QWidget* makeCheckingFace();
    QWidget* makePHPInstallFace();
    // The workspace window's frame (ContentViewWorkspace.cpp).
    QWidget* makeWorkspaceFace();

    AppState& m_state;
    QStackedLayout* m_stack;
    ContentFace m_face;
    bool m_hasFace = false;
};
