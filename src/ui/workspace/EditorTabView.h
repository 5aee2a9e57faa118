#pragma once

#include "ui/workspace/EditorTab.h"

#include <QPointer>
#include <QWidget>

class AppState;
class PageBar;
class QLabel;
class PageRowsArea;
class QVBoxLayout;
class SurfaceEditorView;
class WorkspaceState;

// The Editor tab: while the server runs, the page bar and the page's rows;
// under them the visual editor of the current page, or the placeholder
// saying why there is none. It keeps no state: the editor's selection,
// hover, Select mode and palette live in the workspace state.
class EditorTabView : public QWidget {
    Q_OBJECT
public:
    EditorTabView(AppState& state, WorkspaceState& workspace, QWidget* parent = nullptr);

    EditorTab::Content content() const { return m_shown; }
    PageBar* pageBar() const { return m_pageBar; }
    PageRowsArea* pageRowsArea() const { return m_pageRowsArea; }
    // The editor while it is shown, else null.
    SurfaceEditorView* editor() const;
    QWidget* editorContent() const { return m_content; }
    // The line over the editor saying why the page was not saved, or how
    // binding its form ended; hidden while there is nothing to say.
    QWidget* notice() const { return m_notice; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void update();
    void updateEditor();
    void buildNotice();
    void updateNotice();

    AppState* m_state;
    WorkspaceState* m_workspace;
    PageBar* m_pageBar;
    QWidget* m_pageBarDivider;
    PageRowsArea* m_pageRowsArea;
    QWidget* m_rowsDivider;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeSymbol = nullptr;
    QLabel* m_noticeText = nullptr;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    EditorTab::Content m_shown = EditorTab::Content::noProject;
    QString m_shownPage;
    bool m_built = false;
};
