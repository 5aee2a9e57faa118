#pragma once

#include "DataProjectFixture.h"

#include "state/ServerFlow.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/workspace/EditorTabView.h"
#include "ui/workspace/WorkspaceView.h"

#include <QFuture>

// The web engine in a widget window needs contexts shared before the application exists.
inline const bool editorTabSharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// The workspace window over the data project, its php server started on
// request, with the Editor tab chosen the way the user chooses it.
class EditorTabTest : public DataProjectTest {
protected:
    void TearDown() override
    {
        views.clear();
        if (state)
            state->server().stop();
        DataProjectTest::TearDown();
    }

    void startServer()
    {
        QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
        // Generous: php starts slowly on a loaded machine.
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
        ASSERT_TRUE(state->server().serverRunning());
        ASSERT_TRUE(state->server().previewURL().has_value());
        settle();
    }

    EditorTabView* showEditorTab(QSize size = {1280, 800})
    {
        WorkspaceView& view = showView(size);
        window = &view;
        clickTab(view, RightTab::editor);
        return qobject_cast<EditorTabView*>(view.tabContent());
    }

    static ContentUnavailableWidget* placeholder(EditorTabView& tab)
    {
        return qobject_cast<ContentUnavailableWidget*>(tab.editorContent());
    }

    WorkspaceView* window = nullptr;
};

