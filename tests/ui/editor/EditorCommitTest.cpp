// What one committed edit costs the whole editor: the Editor tab over a real
// state and a served page, a property typed into the inspector the way the
// user types it, and every view's redraws, the preview's configurations, the
// surface checks and the save's waits counted from the keystrokes to the
// written page.
#include "state/EditorStateFixture.h"
#include "ui/common/GuiTest.h"

#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "support/WebPageTesting.h"
#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTree.h"
#include "ui/common/WorkspaceState.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/inspector/SurfaceInspectorView.h"
#include "ui/editor/inspector/SurfacePropertyRow.h"
#include "ui/workspace/EditorTabView.h"

#include <QLineEdit>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using nlohmann::json;

namespace {

const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

QString titleOf(const std::optional<json>& surface, const QString& id)
{
    if (!surface)
        return {};
    const std::optional<SurfaceTree::Path> path = SurfaceTree::path(id, *surface);
    const std::optional<json> node = path ? SurfaceTree::node(*path, *surface) : std::nullopt;
    return node ? QString::fromStdString(node->value("title", "")) : QString();
}

}  // namespace

class EditorCommitTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_editor");
        EditorStateTest::SetUp();
        SurfaceCatalog::resetShared();
    }

    void TearDown() override
    {
        tab.reset();
        workspace.reset();
        if (state)
            state->server().stop();
        SurfaceCatalog::resetShared();
        EditorStateTest::TearDown();
    }

    // Runs what the last action posted: deferred redraws and deletions.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // A new project's welcome page in the Editor tab, served by php, with its
    // heading selected.
    SurfaceEditorView* openHeading(const AppProject& project)
    {
        state->convertCurrentPageForEditing();
        if (!state->editor().surface())
            return nullptr;
        QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
        // Generous: php starts slowly on a loaded machine.
        if (!QTest::qWaitFor([&] { return started.isFinished(); }, 60000) || !state->server().serverRunning())
            return nullptr;
        workspace = std::make_unique<WorkspaceState>(*state);
        tab = std::make_unique<EditorTabView>(*state, *workspace);
        tab->resize(1280, 800);
        tab->show();
        if (!QTest::qWaitForWindowExposed(tab.get()))
            return nullptr;
        workspace->setEditorSelectedIds({QStringLiteral("welcome-head")});
        settle();
        return tab->editor();
    }

    std::unique_ptr<WorkspaceState> workspace;
    std::unique_ptr<EditorTabView> tab;
};

TEST_F(EditorCommitTest, ATypedPropertyRedrawsEachViewOnceAndIsSavedAfterOneWait)
{
    const AppProject project = open(QStringLiteral("Bakery"));
    SurfaceEditorView* editor = openHeading(project);
    ASSERT_NE(editor, nullptr);
    SurfacePropertyRow* row = editor->inspector()->propertyRow(QStringLiteral("welcome-head.title"));
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);

    const std::optional<QUuid> refreshBefore = state->preview().surfaceRefreshID();
    const int inspector = editor->inspector()->redraws();
    const int outline = editor->outline()->redraws();
    const int redraws = editor->redraws();
    const int preview = editor->previewConfigurations();
    const int validations = state->editorValidations();
    int waits = 0;
    QObject::connect(&state->editor(), &EditorSession::saveDebounceChanged, tab.get(), [&] {
        if (state->editor().hasScheduledSave())
            ++waits;
    });
    // The page file is written when the edit reaches it, whichever wait it took.
    QTest::keyClicks(field, "Fresh loaves");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return titleOf(SurfacePage::readSurface(project, QStringLiteral("index")), "welcome-head") == "Fresh loaves"; },
        10000));
    settle();

    const auto counts = [&] {
        return QStringLiteral("inspector %1, outline %2, editor %3, preview %4, validations %5, save waits %6")
            .arg(editor->inspector()->redraws() - inspector)
            .arg(editor->outline()->redraws() - outline)
            .arg(editor->redraws() - redraws)
            .arg(editor->previewConfigurations() - preview)
            .arg(state->editorValidations() - validations)
            .arg(waits)
            .toStdString();
    };
    EXPECT_EQ(counts(), "inspector 1, outline 1, editor 1, preview 1, validations 1, save waits 0");

    // What the user sees stays: the saved status, the preview told to swap
    // the saved surface in, the field with its text and focus.
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    EXPECT_NE(state->preview().surfaceRefreshID(), refreshBefore);
    EXPECT_FALSE(state->editor().hasPendingSave());
    EXPECT_EQ(titleOf(state->editor().surface(), "welcome-head"), "Fresh loaves");
    EXPECT_EQ(editor->inspector()->propertyRow(QStringLiteral("welcome-head.title")), row);
    EXPECT_EQ(field->text(), "Fresh loaves");
    EXPECT_TRUE(field->hasFocus());

    // The page swaps the saved heading in; the editor as the user sees it then.
    EXPECT_TRUE(WebPageTesting::waitFor(
        *editor->preview()->webView()->page(),
        "document.querySelector('[data-corva-id=\"welcome-head\"]').textContent.includes('Fresh loaves')", 30000));
    for (const bool dark : {false, true}) {
        std::optional<GuiTest::PaletteScope> scope;
        if (dark)
            scope.emplace(GuiTest::darkPalette());
        settle();
        WebPageTesting::grabDrawn(*editor->preview()->webView(), 200);
        EXPECT_TRUE(GuiTest::saveScreenshot(*tab, dark ? "editor-typed-edit-dark.png" : "editor-typed-edit.png"));
    }
}
