// The Editor tab over a real state and a real php server: which content it
// shows in each condition, and where each of the editor's reports goes.
#include "EditorTabFixture.h"

#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "support/WebPageTesting.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfaceTree.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/preview/PreviewWebView.h"
#include "ui/workspace/EditorTab.h"
#include "ui/workspace/EditorTabView.h"
#include "ui/workspace/PageBar.h"
#include "ui/workspace/PageRowsArea.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QWebEngineView>

using nlohmann::json;

namespace {

// A page that is not a generated page.
const char* handWrittenPage = "<!doctype html><html><body><h1>Written by hand</h1><?php echo 1 + 1; ?></body></html>\n";

}  // namespace

// The content is decided by the first rule that holds, in this order: no project, then no surface,
// then the editor (only when the last two flags are both set), and otherwise the stopped preview.
// The cases suggest the flags run project, surface, running, address. For example, {true, true,
// false, true} has a project, a surface and an address, but the server is not running, so it falls
// through to previewStopped.
TEST(EditorTabLogic, FirstMatchingContentWins)
{
    using C = EditorTab::Content;
    // One row of the table: a name for SCOPED_TRACE, the four input flags, and the content the
    // rules must pick for them.
    struct Case {
        const char* name;
        EditorTab::Inputs inputs;
        C expected;
    };
    const Case cases[] = {
        {"no project, server stopped", {false, true, false, false}, C::noProject},
        {"no project, server running", {false, true, true, true}, C::noProject},
        {"no surface, server stopped", {true, false, false, false}, C::cannotConvert},
        {"no surface, server running", {true, false, true, true}, C::cannotConvert},
        {"surface, server running with an address", {true, true, true, true}, C::editor},
        {"surface, server running without an address", {true, true, true, false}, C::previewStopped},
        {"surface, an address but not running", {true, true, false, true}, C::previewStopped},
        {"surface, server stopped", {true, true, false, false}, C::previewStopped},
    };
    // The page bar depends on serverRunning alone, whatever content wins. So "no project, server
    // running" shows the bar above the no-project placeholder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorTab::content(c.inputs), c.expected);
        EXPECT_EQ(EditorTab::showsPageBar(c.inputs), c.inputs.serverRunning);
    }

    // The editor content has no placeholder, so only the three other contents have texts to check.
    struct Texts {
        C content;
        QString title;
        QString description;
    };
    const Texts texts[] = {
        {C::noProject, "No project selected", "Select a project to edit its pages visually."},
        {C::cannotConvert, "Page can’t be edited visually",
         "“about” couldn’t be converted to a generated page — edit it in the Source tab."},
        {C::previewStopped, "Preview is stopped", "The server couldn’t start — the status line below says why."},
    };
    for (const Texts& t : texts) {
        // The page name is passed for every content, but only the cannotConvert description quotes
        // it; every placeholder shares the pencil symbol.
        const TabContent::Placeholder placeholder = EditorTab::placeholder(t.content, QStringLiteral("about"));
        EXPECT_EQ(placeholder.title, t.title);
        EXPECT_EQ(placeholder.symbol, "pencil.and.outline");
        EXPECT_EQ(placeholder.description, t.description);
    }
}

// The steps below act on one live state and one live view, so each step starts from whatever the
// previous step left behind.
TEST_F(EditorTabTest, ContentFollowsProjectSurfaceAndServer)
{
    openDataProject();
    // A hand-written page whose earlier copy is still there: converting it
    // would overwrite that copy, so it is refused.
    for (const QString& path : {pagePath(project, QStringLiteral("contact")),
                                pagePath(project, QStringLiteral("contact")) + QStringLiteral(".pre-surface")}) {
        // WriteOnly | Truncate replaces any earlier content, so a longer old file leaves no tail
        // after the hand-written text.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(handWrittenPage);
    }
    // showEditorTab clicks the Editor tab the way a user would, and entering the tab is what
    // triggers converting the current page.
    EditorTabView* tab = showEditorTab();
    ASSERT_NE(tab, nullptr);
    // Entering the tab converted the home page.
    ASSERT_TRUE(state->editor().surface().has_value());

    using C = EditorTab::Content;
    // A null screenshot means no image is saved for that step; pageBar is also the expected
    // visibility of the page rows area.
    struct Step {
        const char* name;
        std::function<void()> act;
        C content;
        QString title;
        QString description;
        bool pageBar;
        const char* screenshot;
    };
    // The order matters. The server is started only while "contact" is still selected, so step
    // three can show cannotConvert with the bar. The server is stopped only after the project is
    // cleared, so the last two steps differ only in the page bar.
    const Step steps[] = {
        {"surface, server stopped",
         [&] { state->setStatusLine(QStringLiteral("php exited before it served a page.")); }, C::previewStopped,
         "Preview is stopped", "The server couldn’t start — the status line below says why.", false,
         "editor-stopped.png"},
        {"a page that cannot be converted, server stopped", [&] { state->selectPage(QStringLiteral("contact")); },
         C::cannotConvert, "Page can’t be edited visually",
         "“contact” couldn’t be converted to a generated page — edit it in the Source tab.", false, nullptr},
        {"the same page with the server running", [&] { startServer(); }, C::cannotConvert,
         "Page can’t be edited visually",
         "“contact” couldn’t be converted to a generated page — edit it in the Source tab.", true,
         "editor-cannot-convert.png"},
        {"a converted page with the server running", [&] { state->selectPage(QStringLiteral("about")); }, C::editor,
         {}, {}, true, nullptr},
        {"no project, server running", [&] { state->setActiveProject(std::nullopt); }, C::noProject,
         "No project selected", "Select a project to edit its pages visually.", true, nullptr},
        {"no project, server stopped", [&] { state->server().stop(); }, C::noProject, "No project selected",
         "Select a project to edit its pages visually.", false, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // settle lets the queued updates from the action reach the view before its content and
        // visibility are read.
        settle();
        EXPECT_EQ(tab->content(), step.content);
        EXPECT_EQ(tab->pageBar()->isVisible(), step.pageBar);
        EXPECT_EQ(tab->pageRowsArea()->isVisible(), step.pageBar);
        // The editor content has no placeholder to inspect; it only needs an editor widget to
        // exist.
        if (step.content == C::editor) {
            EXPECT_NE(tab->editor(), nullptr);
        } else {
            ContentUnavailableWidget* shown = placeholder(*tab);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->title(), step.title);
            EXPECT_EQ(shown->description(), step.description);
            EXPECT_EQ(shown->symbolName(), "pencil.and.outline");
            // Only the stopped preview carries the status line it speaks of.
            auto* status = shown->findChild<QLabel*>("statusLine");
            EXPECT_EQ(status != nullptr, step.content == C::previewStopped);
            if (status) {
                EXPECT_EQ(status->text(), "php exited before it served a page.");
            }
        }
        if (step.screenshot) {
            EXPECT_TRUE(GuiTest::saveScreenshot(*window, step.screenshot));
        }
    }
    // The refusal to convert "contact" in the second step wrote this status line, and none of the
    // later steps replaced it.
    EXPECT_TRUE(state->statusLine().startsWith("Couldn’t convert “contact”"))
        << state->statusLine().toStdString();
}

TEST_F(EditorTabTest, EditorReportsReachTheState)
{
    openDataProject();
    // The server is started before the tab is shown, so the tab opens straight on the editor, with
    // the home page already converted.
    startServer();
    EditorTabView* tab = showEditorTab();
    ASSERT_NE(tab, nullptr);
    SurfaceEditorView* editor = tab->editor();
    ASSERT_NE(editor, nullptr);
    // These inputs mirror the state: the home page's title, the server's preview address, the
    // converted surface, and no chrome components.
    EXPECT_EQ(editor->outlineWidth(), 280);
    EXPECT_EQ(editor->inputs().pageTitle, "index");
    EXPECT_EQ(editor->inputs().previewURL, *state->server().previewURL());
    EXPECT_EQ(editor->inputs().surface(), *state->editor().surface());
    EXPECT_FALSE(editor->inputs().chromeComponents.has_value());
    QWebEnginePage& page = *editor->preview()->webView()->page();
    // More than one tagged node means the preview has rendered the surface, so scripts run after
    // this point find nodes to pick.
    ASSERT_TRUE(WebPageTesting::waitFor(page, "document.querySelectorAll('[data-corva-id]').length > 1", 60000));

    // A pick in Select mode replaces the whole selection with that node.
    WorkspaceState& ws = window->workspaceState();
    // Two ids are placed in the selection first, so the test can see the pick replace the whole
    // set rather than add to it.
    ws.setEditorSelectedIds({QStringLiteral("one"), QStringLiteral("two")});
    auto* select = editor->findChild<QToolButton*>("selectButton");
    ASSERT_NE(select, nullptr);
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_TRUE(ws.editorSelecting());
    ASSERT_TRUE(WebPageTesting::waitFor(page, "document.body.classList.contains('corva-select-mode')", 30000));
    // The script clicks the last tagged node in the document and returns its id, so the test knows
    // which id the selection should become.
    const QString picked = WebPageTesting::evaluate(page,
        "(() => { const all = document.querySelectorAll('[data-corva-id]'); const node = all[all.length - 1];"
        " node.click(); return node.getAttribute('data-corva-id'); })()").toString();
    ASSERT_FALSE(picked.isEmpty());
    // Waits until the selection is exactly the picked id, with "one" and "two" gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.editorSelectedIds() == QSet<QString>{picked}; }, 30000))
        << ws.editorSelectedIds().values().join(',').toStdString();
    // Once the page is drawn, the window with it.
    WebPageTesting::grabDrawn(*editor->preview()->webView(), 200);
    EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-tab.png"));

    // An inline edit goes to the state, which writes it into the node and saves later.
    const json surface = *state->editor().surface();
    // The loop overwrites textNode each time it matches, so it ends holding the last outline row
    // whose node has a string "text".
    std::optional<QString> textNode;
    for (const SurfaceTree::OutlineRow& row : SurfaceTree::rows(surface))
        if (row.node.contains("text") && row.node["text"].is_string())
            textNode = row.id;
    ASSERT_TRUE(textNode.has_value());
    // Calls the callback directly, as the editor does when an inline edit finishes.
    editor->inputs().onInlineTextEdited(*textNode, QStringLiteral("Fresh words"));
    const json edited = *state->editor().surface();
    // The node's id must still resolve in the edited tree, so the edit changed the node in place
    // and did not rebuild it under a new id.
    const std::optional<SurfaceTree::Path> path = SurfaceTree::path(*textNode, edited);
    ASSERT_TRUE(path.has_value());
    bool found = false;
    for (const SurfaceTree::OutlineRow& row : SurfaceTree::rows(edited))
        if (row.id == *textNode) {
            found = true;
            EXPECT_EQ(row.node["text"], "Fresh words");
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(state->editor().hasScheduledSave());
    // waitForDebouncedSave lets the scheduled save run, so the next part starts with no pending
    // save.
    ASSERT_TRUE(waitForDebouncedSave());

    // Callbacks made for one page act on the page current when they run.
    const SurfaceEditorView::Inputs made = editor->inputs();
    // The address is built for "about" from the server's preview address. Following it switches
    // the current page, clears the selection and converts "about".
    made.onNavigate(*ServerFlow::pageURL(QStringLiteral("about"), state->server().previewURL()));
    settle();
    EXPECT_EQ(state->currentPage(), "about");
    EXPECT_TRUE(ws.editorSelectedIds().isEmpty());
    ASSERT_EQ(state->editor().surfacePage(), std::optional<QString>("about"));
    // The binding made through the copy from "index" is stored for "about", the current page.
    // "index" ends up with none.
    made.onBind(QStringLiteral("any-form"), QStringLiteral("customers"), {{QStringLiteral("name"), QStringLiteral("name")}});
    EXPECT_EQ(state->statusLine(), "Form bound to “customers” — new submissions save to it.");
    const std::optional<SurfacePage::Binding> bound = SurfacePage::readBinding(project, QStringLiteral("about"));
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(bound->table, "customers");
    EXPECT_EQ(bound->map, (QMap<QString, QString>{{"name", "name"}}));
    EXPECT_FALSE(SurfacePage::readBinding(project, QStringLiteral("index")).has_value());

    // A commit hands the stored document over; with none stored it does nothing.
    made.onCommit();
    EXPECT_TRUE(state->editor().hasScheduledSave());
    ASSERT_TRUE(waitForDebouncedSave());
    // Clearing the surface leaves commit with nothing to hand over. The "quiet" status line shows
    // that commit also writes no message.
    state->editor().setSurface(std::nullopt);
    state->setStatusLine(QStringLiteral("quiet"));
    made.onCommit();
    EXPECT_FALSE(state->editor().hasScheduledSave());
    EXPECT_EQ(state->statusLine(), "quiet");
}
