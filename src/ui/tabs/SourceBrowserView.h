#pragma once

#include <QWidget>

class AppState;
class QListWidget;
class QPlainTextEdit;
class QSplitter;

// The Source tab's browser: the project's files on the left, the chosen
// file's text on the right, read-only. Both follow the state's source store;
// choosing a row goes through AppState::openSourceFile.
class SourceBrowserView : public QWidget {
    Q_OBJECT
public:
    static constexpr int listMinimumWidth = 190;
    static constexpr int viewerMinimumWidth = 320;
    static constexpr int fontPointSize = 11;
    static constexpr int viewerPadding = 12;

    explicit SourceBrowserView(AppState& state, QWidget* parent = nullptr);

    QListWidget* fileList() const { return m_list; }
    QPlainTextEdit* viewer() const { return m_viewer; }
    QSplitter* splitter() const { return m_splitter; }

private:
    void showFiles();
    void showSelection();
    void showContent();
    void userChangedSelection();

    AppState* m_state;
    QSplitter* m_splitter;
    QListWidget* m_list;
    QPlainTextEdit* m_viewer;
    bool m_following = false;  // set while the list is made to follow the store
};
