#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class AppState;
class GeneratingOverlay;
class PageBar;
class PageRowsArea;
class PreviewWebView;
class QVBoxLayout;
class WorkspaceState;

// The Preview tab while a server serves: the page bar strip, the current
// page's rows, and the page itself, with the generating overlay over it
// while the assistant or a redesign retry runs. It keeps no state: every
// input is read from the application and workspace state.
class PreviewLayoutView : public QWidget {
    Q_OBJECT
public:
    // `column` is the window's detail column, the overlay's wave is sized from it.
    PreviewLayoutView(AppState& state, WorkspaceState& workspace, QWidget* column, QWidget* parent = nullptr);

    QWidget* pageBar() const;
    QWidget* pageRowsArea() const;
    // The rows of the current page, made anew on every page change.
    QWidget* pageRows() const;
    QWidget* previewArea() const { return m_previewArea; }
    PreviewWebView* webView() const { return m_webView; }
    GeneratingOverlay* generatingOverlay() const { return m_overlay; }

    bool busy() const;

private:
    void updateWebView();
    void updateOverlay();

    AppState* m_state;
    WorkspaceState* m_workspace;
    PageBar* m_pageBar;
    PageRowsArea* m_pageRowsArea;
    QWidget* m_previewArea;
    PreviewWebView* m_webView;
    GeneratingOverlay* m_overlay;
};
