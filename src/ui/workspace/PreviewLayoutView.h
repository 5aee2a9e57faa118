#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class AppState;
class GeneratingOverlay;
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
    static constexpr int pageBarHorizontalPadding = 12;
    static constexpr int pageBarVerticalPadding = 6;
    static constexpr int pageBarSpacing = 8;

    // `column` is the window's detail column, the overlay's wave is sized from it.
    PreviewLayoutView(AppState& state, WorkspaceState& workspace, QWidget* column, QWidget* parent = nullptr);

    QWidget* pageBar() const { return m_pageBar; }
    QWidget* pageRowsArea() const { return m_pageRowsArea; }
    // The rows of the current page, made anew on every page change.
    QWidget* pageRows() const { return m_pageRows; }
    QWidget* previewArea() const { return m_previewArea; }
    PreviewWebView* webView() const { return m_webView; }
    GeneratingOverlay* generatingOverlay() const { return m_overlay; }

    bool busy() const;

private:
    void updateWebView();
    void rebuildRows();
    void updateOverlay();

    AppState* m_state;
    WorkspaceState* m_workspace;
    QWidget* m_pageBar;
    QWidget* m_pageRowsArea;
    QVBoxLayout* m_pageRowsLayout;
    QPointer<QWidget> m_pageRows;
    QWidget* m_previewArea;
    PreviewWebView* m_webView;
    GeneratingOverlay* m_overlay;
};
