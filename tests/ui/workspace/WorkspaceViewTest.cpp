/*
 * Checks the workspace window's frame and its tabs against a real application state. Each test
 * shows a view through the fixture, clicks tabs as a user would, changes the state and reads back
 * what the tab area holds. describe() turns a tab's content into a short string, so cases can
 * compare it and a failure can print it. formFrame() measures the width and centring of the form
 * inside the Design and Settings tabs. The tests cover the initial frame, which content each tab
 * shows per state, rebuilding on tab entry, the status line, the Editor's clearing order on a page
 * change, screenshots and saving a design edit.
 */
#include "WorkspaceFixture.h"

#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "support/TestSupport.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"
#include "ui/tabs/AISettingsView.h"
#include "ui/tabs/DatabaseView.h"
#include "ui/tabs/DesignSystemView.h"
#include "ui/tabs/SiteChromeView.h"
#include "ui/tabs/SourceBrowserView.h"
#include "ui/workspace/DatabaseTabView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>

namespace {

// What a tab's content is, in words a failure message can show.
QString describe(const QWidget* content)
{
    // A null content reads as "nothing", so a comparison fails with a readable message instead of
    // dereferencing null.
    if (!content)
        return QStringLiteral("nothing");
    // A placeholder is described by its title, symbol and description joined with " / ", the form
    // the cases below spell out.
    if (const auto* placeholder = qobject_cast<const ContentUnavailableWidget*>(content))
        return QStringLiteral("placeholder %1 / %2 / %3")
            .arg(placeholder->title(), placeholder->symbolName(), placeholder->description());
    // The site chrome view may be the content itself or nested inside it; both are checked, and
    // which() supplies the header or footer word.
    if (const auto* chrome = content->findChild<const SiteChromeView*>(); chrome || qobject_cast<const SiteChromeView*>(content)) {
        const auto* view = chrome ? chrome : qobject_cast<const SiteChromeView*>(content);
        return QStringLiteral("site chrome ") + view->which();
    }
    // The design form and AI settings are found as descendants because they sit inside the
    // content. The database and source views are matched as the content itself.
    if (content->findChild<const DesignSystemView*>())
        return QStringLiteral("design form");
    if (qobject_cast<const DatabaseTabView*>(content))
        return QStringLiteral("database view");
    if (content->findChild<const AISettingsView*>())
        return QStringLiteral("AI settings");
    if (qobject_cast<const SourceBrowserView*>(content))
        return QStringLiteral("source browser");
    // Anything else falls back to the content's object name, for example "section previewLayout".
    return QStringLiteral("section ") + content->objectName();
}

// The widest a tab's form gets, and whether it is centred in the area.
struct Frame {
    int width = 0;
    bool centred = false;
};
Frame formFrame(const QWidget* content, const QWidget* host)
{
    const QWidget* form = content->findChild<const DesignSystemView*>();
    if (!form)
        form = content->findChild<const AISettingsView*>();
    // Content that holds neither form yields the zero frame: width 0, not centred.
    if (!form)
        return {};
    // Climbs from the form to the widget directly under content. That box's width and position are
    // what get measured.
    const QWidget* box = form->parentWidget() == content ? form : form->parentWidget();
    while (box->parentWidget() != content)
        box = box->parentWidget();
    const int left = box->mapTo(host, QPoint(0, 0)).x();
    const int right = host->width() - (left + box->width());
    // Centred means the left and right margins inside host differ by at most one pixel, which
    // allows an odd leftover width. For example, a 680-wide box at left 360 in a 1401-wide host
    // leaves 361 on the right and still counts as centred.
    return {box->width(), qAbs(left - right) <= 1};
}

}  // namespace

TEST_F(WorkspaceTest, ANewWindowOpensOnDatabaseWithItsFrame)
{
    WorkspaceView& view = showView({1280, 800});
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::database);
    // The tab bar: eight segments in declaration order, one checked.
    QStringList labels;
    // allCases() yields the declaration order, so the labels come out in the bar's order.
    for (RightTab tab : RightTabs::allCases())
        labels << view.tabButton(tab)->text();
    EXPECT_EQ(labels, (QStringList{"Database", "Design", "Preview", "Editor", "Header", "Footer", "Source", "Settings"}));
    EXPECT_TRUE(view.tabButton(RightTab::database)->isChecked());
    EXPECT_LE(view.tabBar()->width(), 680);
    const int barLeft = view.tabBar()->mapTo(view.detailColumn(), QPoint(0, 0)).x();
    // The bar is centred in the detail column: its left margin equals its right margin to within a
    // pixel.
    EXPECT_NEAR(barLeft, view.detailColumn()->width() - barLeft - view.tabBar()->width(), 1);
    EXPECT_EQ(view.tabBar()->mapTo(view.detailColumn(), QPoint(0, 0)).y(), 12);

    // Sidebar column: starts at 220, stays between 200 and 520, never collapses.
    EXPECT_EQ(view.sidebarColumn()->width(), 220);
    QSplitter* split = view.splitView();
    EXPECT_FALSE(split->childrenCollapsible());
    // Extreme sizes push against the column's bounds: 0 lands on the minimum 200, and 900 on the
    // maximum 520.
    split->setSizes({0, 2000});
    EXPECT_EQ(view.sidebarColumn()->width(), 200);
    split->setSizes({900, 100});
    EXPECT_EQ(view.sidebarColumn()->width(), 520);
    EXPECT_EQ(view.sidebarColumn()->palette().color(view.sidebarColumn()->backgroundRole()),
              view.palette().color(QPalette::Window));
    EXPECT_NE(view.projectSidebar(), nullptr);

    // Every field at its initial value (before a window shows: showing one
    // may make the application active, which flips the tick).
    const WorkspaceView fresh(*state);
    const WorkspaceState& ws = fresh.workspaceState();
    EXPECT_FALSE(ws.projectToRename() || ws.projectToDelete() || ws.filterSheetRow() || ws.editorHoveredId());
    EXPECT_TRUE(ws.renameText().isEmpty() && ws.chatInput().isEmpty() && ws.newProjectName().isEmpty()
                && ws.newPageName().isEmpty() && ws.filterColumnChoice().isEmpty() && ws.filterValueChoice().isEmpty());
    EXPECT_FALSE(ws.isCreatingProject() || ws.isStreaming() || ws.isAddingPage() || ws.isDeletingPage()
                 || ws.availabilityTick() || ws.editorSelecting() || ws.editorPaletteVisible());
    EXPECT_FALSE(ws.chatTask().has_value());
    EXPECT_TRUE(ws.editorSelectedIds().isEmpty());
    EXPECT_TRUE(ws.showChatAssistant());
}

TEST_F(WorkspaceTest, EachTabShowsItsContentForTheState)
{
    // The states a case is shown in: no active project, a project, a server marked running but
    // without a preview URL, a running server with a URL, and a project whose store lists one
    // source file.
    enum class Setup { noProject, project, serverWithoutURL, serving, listed };
    struct Case {
        RightTab tab;
        Setup setup;
        QString shown;
    };
    const QString noProject = QStringLiteral("placeholder No project selected / ");
    const Case cases[] = {
        {RightTab::database, Setup::noProject, noProject + "tablecells / Select a project to define its database."},
        {RightTab::database, Setup::project, "database view"},
        {RightTab::design, Setup::noProject, noProject + "paintpalette / Select a project to edit its design system."},
        {RightTab::design, Setup::project, "design form"},
        {RightTab::preview, Setup::noProject, "section previewPlaceholder"},
        {RightTab::preview, Setup::project, "section previewPlaceholder"},
        {RightTab::preview, Setup::serverWithoutURL, "section previewPlaceholder"},
        {RightTab::preview, Setup::serving, "section previewLayout"},
        {RightTab::editor, Setup::noProject, "section editorLayout"},
        {RightTab::editor, Setup::project, "section editorLayout"},
        {RightTab::header, Setup::noProject, "site chrome header"},
        {RightTab::header, Setup::project, "site chrome header"},
        {RightTab::footer, Setup::noProject, "site chrome footer"},
        {RightTab::footer, Setup::project, "site chrome footer"},
        {RightTab::source, Setup::noProject, noProject + "doc.text / Select a project to browse its source files."},
        {RightTab::source, Setup::project,
         "placeholder No source files loaded / doc.text / Start the project server to load its files."},
        {RightTab::source, Setup::listed, "source browser"},
        {RightTab::settings, Setup::noProject,
         noProject + "gearshape / Settings apply to the selected project, create or select one first."},
        {RightTab::settings, Setup::project, "AI settings"},
    };
    const AppProject project = makeProject(QStringLiteral("Shop"));
    for (const Case& c : cases) {
        SCOPED_TRACE((RightTabs::rawValue(c.tab) + QStringLiteral(" / ") + QString::number(int(c.setup))).toStdString());
        // Every case sets every part of the state, so nothing carries over from the case before;
        // the source list is set directly, not read from disk.
        state->setActiveProject(c.setup == Setup::noProject ? std::nullopt : std::optional<AppProject>(project));
        state->server().setServerRunning(c.setup == Setup::serverWithoutURL || c.setup == Setup::serving);
        state->server().setPreviewURL(c.setup == Setup::serving ? std::optional<QUrl>(QUrl("http://127.0.0.1:8961"))
                                                                : std::nullopt);
        state->sources().setSourceFiles(c.setup == Setup::listed ? QStringList{"index.php"} : QStringList{});
        // A fresh view per case; views.clear() at the end of the loop destroys it, so each case
        // builds its tab content from scratch.
        WorkspaceView& view = showView({1400, 800});
        clickTab(view, c.tab);
        EXPECT_EQ(describe(view.tabContent()), c.shown);
        // The design form and the settings are at most 680 wide, centred;
        // everything else fills the area.
        const Frame frame = formFrame(view.tabContent(), view.tabContent());
        if (c.shown == "design form" || c.shown == "AI settings") {
            EXPECT_EQ(frame.width, 680);
            EXPECT_TRUE(frame.centred);
        }
        // Every content fills its parent's width, forms included; the 680 limit applies only to
        // the box inside.
        EXPECT_EQ(view.tabContent()->width(), view.tabContent()->parentWidget()->width());
        if (const auto* placeholder = qobject_cast<const ContentUnavailableWidget*>(view.tabContent())) {
            // The placeholder's symbol label must show the same symbol the placeholder names.
            EXPECT_EQ(SymbolIcon::symbolOf(placeholder->findChild<QLabel*>(QStringLiteral("symbol"))),
                      placeholder->symbolName());
        }
        views.clear();
    }
}

TEST_F(WorkspaceTest, ContentFollowsTheStateWhileItsTabIsShown)
{
    WorkspaceView& view = showView();
    // Before any project is open the Database tab shows a placeholder; 11 is the length of
    // "placeholder".
    ASSERT_EQ(describe(view.tabContent()).left(11), QStringLiteral("placeholder"));
    const AppProject project = open(QStringLiteral("Shop"));
    settle();
    EXPECT_EQ(describe(view.tabContent()), QStringLiteral("database view"));

    clickTab(view, RightTab::preview);
    EXPECT_EQ(describe(view.tabContent()), QStringLiteral("section previewPlaceholder"));
    state->server().setServerRunning(true);
    state->server().setPreviewURL(QUrl("http://127.0.0.1:8961"));
    settle();
    EXPECT_EQ(describe(view.tabContent()), QStringLiteral("section previewLayout"));
    state->server().setServerRunning(false);
    settle();
    // The preview layout needs both a running server and a preview URL; stopping the server alone
    // brings back the placeholder.
    EXPECT_EQ(describe(view.tabContent()), QStringLiteral("section previewPlaceholder"));

    // A changed schema reaches the database view, which keeps its own state.
    clickTab(view, RightTab::database);
    // A QPointer turns null if its widget is deleted, so the later comparison shows the same
    // DatabaseView was kept rather than rebuilt.
    const QPointer<DatabaseView> before = view.tabContent()->findChild<DatabaseView*>();
    ASSERT_FALSE(before.isNull());
    state->setMysqlSource(MySQLConnectionConfig{QStringLiteral("127.0.0.1"), 3306, QStringLiteral("app"),
                                                QStringLiteral("pw"), QStringLiteral("shop")});
    DatabaseSchema schema;
    schema.tables = {DatabaseSchema::Table{QStringLiteral("orders"), {{QStringLiteral("total"), DatabaseSchema::FieldType::number}}}};
    state->design().setProjectDatabase(schema);
    settle();
    EXPECT_EQ(view.tabContent()->findChild<DatabaseView*>(), before.data());
    // The new table appears as a child named "table:" followed by the table name.
    EXPECT_NE(view.tabContent()->findChild<QWidget*>(QStringLiteral("table:orders")), nullptr);
}

TEST_F(WorkspaceTest, LeavingATabDiscardsItsContentAndEnteringRunsItsHandlerAgain)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->sources().reload(project);
    WorkspaceView& view = showView();

    // Editor: every entry converts the current page, so an editor emptied
    // meanwhile holds the page again.
    int loads = 0;
    // Counts conversions of "index", the current page after open().
    QObject::connect(&state->editor(), &EditorSession::surfacePageChanged, [&] {
        if (state->editor().surfacePage() == QStringLiteral("index"))
            ++loads;
    });
    QPointer<QWidget> previous;
    for (int entry = 1; entry <= 2; ++entry) {
        SCOPED_TRACE(entry);
        // reset() empties the editor before each entry, so a load can only come from entering the
        // tab.
        state->editor().reset();
        clickTab(view, RightTab::editor);
        EXPECT_EQ(loads, entry);
        EXPECT_EQ(state->editor().surfacePage(), QStringLiteral("index"));
        EXPECT_NE(view.tabContent(), previous.data());
        previous = view.tabContent();
        clickTab(view, RightTab::database);
        // The QPointer turning null shows that leaving the tab deleted its content.
        EXPECT_TRUE(previous.isNull());
    }

    // Source: every entry re-reads the current page's file when it is shown.
    state->openSourceFile(QStringLiteral("index.php"));
    for (int entry = 1; entry <= 2; ++entry) {
        SCOPED_TRACE(entry);
        const QByteArray text = "<?php echo 'entry " + QByteArray::number(entry) + "';\n";
        // The page file is rewritten directly between entries, so only a re-read on entering the
        // tab can show the new text.
        QFile file(pagePath(project, QStringLiteral("index")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        clickTab(view, RightTab::source);
        auto* browser = qobject_cast<SourceBrowserView*>(view.tabContent());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(state->sources().sourceContent(), QString::fromUtf8(text));
        EXPECT_EQ(browser->viewer()->toPlainText(), QString::fromUtf8(text));
        previous = browser;
        clickTab(view, RightTab::settings);
        EXPECT_TRUE(previous.isNull());
    }
}

// The shared status line is left behind with the tab whose work it reports:
// the Settings tab does not show the Editor's "Added page" beside its export
// rows. A stopped server's reason stays, for the placeholders that point at it.
TEST_F(WorkspaceTest, AnotherTabStartsWithoutTheLastOutcome)
{
    const AppProject project = open(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
    // Starts a real PHP server and waits up to 60 seconds for the start to finish; the test needs
    // a running server before the tab switches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
    ASSERT_TRUE(state->server().serverRunning());
    clickTab(view, RightTab::editor);
    state->addPage(QStringLiteral("sales"));
    EXPECT_EQ(state->statusLine(), QStringLiteral("Added page “sales”. Describe it in the chat to build it."));
    clickTab(view, RightTab::settings);
    auto* line = view.tabContent()->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible()) << line->text().toStdString();
    // The switch both hides the Settings tab's status label and empties the state's status line.
    EXPECT_EQ(state->statusLine(), QString());

    state->server().stop();
    // After the server is stopped, a reason set on the state survives the next tab switch and
    // shows on the Editor's status line.
    state->setStatusLine(QStringLiteral("The server couldn't start — port 1 is taken."));
    clickTab(view, RightTab::editor);
    auto* reason = view.tabContent()->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), QStringLiteral("The server couldn't start — port 1 is taken."));
}

TEST_F(WorkspaceTest, APageChangeInTheEditorClearsSelectionThenHoverThenConverts)
{
    const AppProject project = open(QStringLiteral("Shop"));
    addPage(project, QStringLiteral("about"));
    WorkspaceView& view = showView();
    WorkspaceState& ws = view.workspaceState();
    clickTab(view, RightTab::editor);
    ws.setEditorSelecting(true);
    ws.setEditorPaletteVisible(true);
    ws.setEditorSelectedIds({QStringLiteral("hero"), QStringLiteral("title")});
    ws.setEditorHoveredId(QStringLiteral("hero"));

    // Records each signal in arrival order, so the check below sees the sequence and not just the
    // final state.
    QStringList order;
    QObject::connect(&ws, &WorkspaceState::editorSelectedIdsChanged, [&] {
        order << (ws.editorSelectedIds().isEmpty() ? QStringLiteral("selection cleared") : QStringLiteral("selection"));
    });
    QObject::connect(&ws, &WorkspaceState::editorHoveredIdChanged,
                     [&] { order << (ws.editorHoveredId() ? QStringLiteral("hover") : QStringLiteral("hover cleared")); });
    QObject::connect(&state->editor(), &EditorSession::surfacePageChanged,
                     [&] { order << QStringLiteral("loaded ") + state->editor().surfacePage().value_or(QString()); });

    state->setCurrentPage(QStringLiteral("about"));
    settle();
    // The selecting and palette modes stay on; only the selection and the hover are cleared.
    EXPECT_EQ(order, (QStringList{"selection cleared", "hover cleared", "loaded about"}));
    EXPECT_TRUE(ws.editorSelecting());
    EXPECT_TRUE(ws.editorPaletteVisible());

    // Away from the Editor a page change leaves the editor's selection alone.
    ws.setEditorSelectedIds({QStringLiteral("hero")});
    clickTab(view, RightTab::preview);
    order.clear();
    state->setCurrentPage(QStringLiteral("index"));
    settle();
    // On the Preview tab the same page change emits none of the three recorded signals.
    EXPECT_EQ(order, QStringList());
    EXPECT_EQ(ws.editorSelectedIds(), QSet<QString>{QStringLiteral("hero")});
    // Both modes survive tab switches too.
    clickTab(view, RightTab::editor);
    EXPECT_TRUE(ws.editorSelecting());
    EXPECT_TRUE(ws.editorPaletteVisible());
}

TEST_F(WorkspaceTest, Screenshots)
{
    // No project: the Settings placeholder, light and dark.
    {
        WorkspaceView& view = showView({1280, 800});
        clickTab(view, RightTab::settings);
        EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("workspace-settings-placeholder.png")));
    }
    {
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        WorkspaceView& view = showView({900, 600});
        clickTab(view, RightTab::settings);
        EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("workspace-settings-placeholder-dark-narrow.png")));
    }

    // With the model: a 300-wide chat column beside a 1200-wide main area.
    setSystemModel(true);
    open(QStringLiteral("Shop"));
    {
        WorkspaceView& view = showView({1000, 800});
        // Widens the window by whatever the main area lacks of 1200, so the other columns do not
        // matter. For example, a 700-wide main area in the 1000-wide window leads to a resize to
        // 1500.
        view.resize(view.width() + 1200 - view.mainArea()->width(), 800);
        settle();
        EXPECT_EQ(view.chatPanel()->width(), 300);
        EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("workspace-chat-column.png")));
    }
    setSystemModel(false);

    // The design form, centred and at most 680 wide.
    for (const bool dark : {false, true}) {
        GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        WorkspaceView& view = showView(dark ? QSize(900, 600) : QSize(1400, 800));
        clickTab(view, RightTab::design);
        EXPECT_TRUE(GuiTest::saveScreenshot(view, dark ? QStringLiteral("workspace-design-dark-narrow.png")
                                                       : QStringLiteral("workspace-design.png")));
    }
}

TEST_F(WorkspaceTest, ADesignEditIsStoredThenSaved)
{
    const AppProject project = open(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    clickTab(view, RightTab::design);
    auto* form = view.tabContent()->findChild<DesignSystemView*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->mode(), DesignSystemView::Mode::project);

    QStringList order;
    // Records each stored accent and each scheduled reload; the first entry must be the store and
    // the last the reload.
    QObject::connect(state.get(), &AppState::projectDesignChanged, [&] { order << QStringLiteral("stored ") + state->projectDesign().accent; });
    QObject::connect(state.get(), &AppState::designReloadTaskChanged, [&] {
        if (state->hasDesignReloadTask())
            order << QStringLiteral("reload scheduled");
    });
    // selectAll makes the typed text replace the field's contents instead of adding to them.
    form->accentField()->selectAll();
    QTest::keyClicks(form->accentField(), QStringLiteral("#12ab34"));
    // A typed accent is sent when editing ends.
    QTest::keyClick(form->accentField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(order.first(), QStringLiteral("stored #12ab34"));
    EXPECT_EQ(order.last(), QStringLiteral("reload scheduled"));
    EXPECT_EQ(state->projectDesign().accent, QStringLiteral("#12ab34"));
    // The accent has also reached the project's design-system.json on disk.
    EXPECT_TRUE(TestSupport::readFile(project.path() + QStringLiteral("/assets/design-system.json")).contains("#12ab34"));
    // The form was not rebuilt under the user's hands.
    EXPECT_EQ(view.tabContent()->findChild<DesignSystemView*>(), form);

    // A record changed elsewhere shows in the form.
    DesignSystem changed = state->projectDesign();
    changed.accent = QStringLiteral("#aa0000");
    // The design is set on the state from outside the form; whichever form is found afterwards
    // must display the new accent.
    state->setProjectDesign(changed);
    settle();
    auto* rebuilt = view.tabContent()->findChild<DesignSystemView*>();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->accentField()->text(), QStringLiteral("#aa0000"));
}
