/*
 * Drives the project sidebar of a shown workspace view with real clicks and key presses, and
 * checks both what it shows and which project operations it calls. Most tests first make projects,
 * copy the project list into the shared state, and only then show the view. An OperationRecorder
 * installed on the view's project operations records each call as text, such as
 * "makeProjectCurrent Shop". A test can therefore prove that a cancel or a refused sheet called
 * nothing. Rows, sheets and dialogs are reached by object name through the fixture helpers. The
 * last test keeps the real operations and waits on the state's status line and on the projects
 * folder instead.
 */
#include "ui/workspace/OperationRecorder.h"
#include "ui/workspace/SheetLooks.h"
#include "ui/workspace/WorkspaceFixture.h"

#include "project/PHPInstallation.h"
#include "state/ServerFlow.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/ShownText.h"
#include "ui/common/SymbolIcon.h"
#include "ui/sidebar/ProjectNameSheet.h"
#include "ui/sidebar/ProjectSidebar.h"
#include "ui/workspace/DialogAttachments.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace {

// These helpers return null rather than stop when a row, button, dialog or sheet is absent. Only
// rowButton and click record a failure for that.
class ProjectSidebarTest : public WorkspaceTest {
protected:
    // The cast result is dereferenced unchecked, so the view's sidebar widget must be a
    // ProjectSidebar.
    static ProjectSidebar& sidebarOf(WorkspaceView& view) { return *qobject_cast<ProjectSidebar*>(view.projectSidebar()); }
    // A missing row is recorded as a failure naming the project, but null is still returned, so
    // the caller's own assert decides whether the test stops.
    static QAbstractButton* rowButton(WorkspaceView& view, const QString& project, const char* name)
    {
        QWidget* row = sidebarOf(view).row(project);
        EXPECT_NE(row, nullptr) << project.toStdString();
        return row ? row->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    }
    // The tests read null from here as "not shown", as after a successful create. The presenter
    // for the name itself is dereferenced unchecked.
    static QDialog* dialogOf(WorkspaceView& view, const char* name)
    {
        return view.dialogs()->presenter(QString::fromLatin1(name))->dialog();
    }
    // The sheet is found by type among the dialog's children, so null means either no dialog or a
    // dialog without a name sheet.
    static ProjectNameSheet* sheetOf(WorkspaceView& view, const char* name)
    {
        QDialog* dialog = dialogOf(view, name);
        return dialog ? dialog->findChild<ProjectNameSheet*>() : nullptr;
    }
    static void click(QAbstractButton* button)
    {
        // ASSERT inside a void helper only returns from this helper, so the calling test goes on
        // after a null button. The settle afterwards lets the click's effects show before the next
        // check.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Selecting all and deleting before typing leaves exactly the given text. An empty text leaves
    // the field empty, which the blank-rename step relies on. Nothing is settled here.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The tests call this after making projects and before showing the view, so the sidebar starts
    // with those rows.
    void listProjects() { state->setProjects(ProjectManager::listProjects()); }
    // Captures the whole sidebar column, not only the list, and returns whether the file was
    // written.
    static bool saveSidebar(WorkspaceView& view, const QString& file)
    {
        return GuiTest::saveScreenshot(*view.sidebarColumn(), file);
    }
};

// With no projects, the count reads 0 and the empty-state widget carries its title, symbol and
// description. No rename button exists, and New project is the only action offered.
TEST_F(ProjectSidebarTest, WithoutProjectsShowsTheEmptyStateAndNoRows)
{
    WorkspaceView& view = showView({900, 600});
    ProjectSidebar& sidebar = sidebarOf(view);
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("0"));
    auto* empty = sidebar.findChild<ContentUnavailableWidget*>(QStringLiteral("noProjects"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), QStringLiteral("No projects yet"));
    EXPECT_EQ(empty->symbolName(), QStringLiteral("folder.badge.plus"));
    EXPECT_EQ(empty->description(), QStringLiteral("Create one below to begin."));
    EXPECT_EQ(sidebar.findChild<QAbstractButton*>(QStringLiteral("renameButton")), nullptr);
    EXPECT_EQ(sidebar.newProjectButton()->text(), QStringLiteral("New project"));
    EXPECT_EQ(SymbolIcon::symbolOf(sidebar.newProjectButton()), QStringLiteral("plus"));
    EXPECT_TRUE(saveSidebar(view, QStringLiteral("sidebar-empty.png")));
}

// Three projects, one with a non-ASCII name, are checked once with Shop active and again after
// Blog is made active from the state.
TEST_F(ProjectSidebarTest, TheActiveMarkFollowsTheActiveProjectAndRowsCarryTheirTooltips)
{
    for (const char* name : {"Blog", "Café", "Shop"})
        makeProject(QString::fromUtf8(name));
    listProjects();
    state->setActiveProject(ProjectManager::project(QStringLiteral("Shop")));
    WorkspaceView& view = showView({900, 600});
    ProjectSidebar& sidebar = sidebarOf(view);
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("3"));

    // The active row is recognised by the palette's highlight colour name appearing in its style
    // sheet. Every other row must not contain it.
    const QColor accent = sidebar.palette().color(QPalette::Highlight);
    // For one active name, every row must show its name and stay enabled. Only the active row gets
    // the filled checkmark and the accent; the others show a folder.
    const auto expectMarked = [&](const QString& active) {
        for (const QString& name : {QStringLiteral("Blog"), QStringLiteral("Café"), QStringLiteral("Shop")}) {
            SCOPED_TRACE(name.toStdString());
            QAbstractButton* select = rowButton(view, name, "selectButton");
            ASSERT_NE(select, nullptr);
            EXPECT_EQ(select->text(), name);
            EXPECT_EQ(SymbolIcon::symbolOf(select), name == active ? "checkmark.circle.fill" : "folder");
            EXPECT_EQ(select->styleSheet().contains(accent.name()), name == active);
            EXPECT_TRUE(select->isEnabled());
        }
    };
    expectMarked(QStringLiteral("Shop"));
    EXPECT_EQ(rowButton(view, "Shop", "renameButton")->toolTip(), QStringLiteral("Rename Shop"));
    EXPECT_EQ(rowButton(view, "Shop", "deleteButton")->toolTip(), QStringLiteral("Delete Shop"));
    EXPECT_EQ(SymbolIcon::symbolOf(rowButton(view, "Shop", "renameButton")), QStringLiteral("pencil"));
    EXPECT_EQ(SymbolIcon::symbolOf(rowButton(view, "Shop", "deleteButton")), QStringLiteral("trash"));
    EXPECT_TRUE(saveSidebar(view, QStringLiteral("sidebar-projects.png")));

    // The mark must move when the state alone changes, with no click; settle lets the sidebar
    // catch up first.
    state->setActiveProject(ProjectManager::project(QStringLiteral("Blog")));
    settle();
    expectMarked(QStringLiteral("Blog"));

    // The trash only asks; nothing is deleted before the confirmation.
    OperationRecorder recorder;
    recorder.install(view.projectOperations());
    click(rowButton(view, "Café", "deleteButton"));
    // The trash click only records Café as the project to delete in the workspace state, and the
    // confirmation dialog is presented from that.
    ASSERT_TRUE(view.workspaceState().projectToDelete());
    EXPECT_EQ(view.workspaceState().projectToDelete()->name, QStringLiteral("Café"));
    QDialog* confirmation = dialogOf(view, "deleteProjectDialog");
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(GuiTest::saveScreenshot(*confirmation, QStringLiteral("dialog-delete-project.png")));
    EXPECT_TRUE(recorder.calls.isEmpty());
    click(confirmation->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    EXPECT_TRUE(recorder.calls.isEmpty());
    // After Cancel, the project's folder is still on disk.
    EXPECT_TRUE(QDir(ProjectManager::project(QStringLiteral("Café"))->path()).exists());
}

// Covers a spaced single ampersand, a bare one in "R&D" and a doubled "&&". Each name must read as
// typed, with no mnemonic, both in its row and in the confirmation's destructive button.
TEST_F(ProjectSidebarTest, AnAmpersandInANameShowsAsTypedAndMakesNoMnemonic)
{
    const QStringList names{QStringLiteral("Acme Bakery & Café"), QStringLiteral("R&D"), QStringLiteral("Tom && Jerry")};
    for (const QString& name : names)
        makeProject(name);
    listProjects();
    state->setActiveProject(ProjectManager::project(QStringLiteral("R&D")));
    WorkspaceView& view = showView({900, 600});
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QAbstractButton* select = rowButton(view, name, "selectButton");
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(ShownText::of(select), name);
        // QKeySequence::mnemonic finds a single & followed by a character. For "R&D" taken raw it
        // would give Alt+D, so an empty result means no shortcut is made from the name.
        EXPECT_TRUE(QKeySequence::mnemonic(select->text()).isEmpty()) << select->text().toStdString();

        // The delete confirmation's button names the project as typed too.
        click(rowButton(view, name, "deleteButton"));
        QDialog* confirmation = dialogOf(view, "deleteProjectDialog");
        ASSERT_NE(confirmation, nullptr);
        auto* destructive = confirmation->findChild<QPushButton*>(QStringLiteral("destructiveButton"));
        ASSERT_NE(destructive, nullptr);
        // For "R&D" the expected text is Delete “R&D”: the unaltered name between curly quotes.
        EXPECT_EQ(ShownText::of(destructive), QStringLiteral("Delete \u201C") + name + QStringLiteral("\u201D"));
        EXPECT_TRUE(QKeySequence::mnemonic(destructive->text()).isEmpty()) << destructive->text().toStdString();
        // Only the first name's confirmation is captured.
        if (name == names.first()) {
            EXPECT_TRUE(GuiTest::saveScreenshot(*confirmation, QStringLiteral("dialog-delete-ampersand.png")));
        }
        // Cancelling each time closes the confirmation, so the next delete click presents a new
        // one.
        click(confirmation->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    }
    EXPECT_TRUE(saveSidebar(view, QStringLiteral("sidebar-ampersand.png")));
    {
        // The dark palette object lives only for this block. settle lets the sidebar repaint in it
        // before the capture.
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        settle();
        EXPECT_TRUE(saveSidebar(view, QStringLiteral("sidebar-ampersand-dark.png")));
    }
}

// Each click on a row calls makeProjectCurrent once, in click order. Shop is already active and is
// still made current again.
TEST_F(ProjectSidebarTest, SelectingRunsActivateOpenServeEvenForTheActiveProject)
{
    makeProject(QStringLiteral("Shop"));
    makeProject(QStringLiteral("Blog"));
    listProjects();
    state->setActiveProject(ProjectManager::project(QStringLiteral("Shop")));
    WorkspaceView& view = showView({900, 600});
    OperationRecorder recorder;
    recorder.install(view.projectOperations());
    click(rowButton(view, "Shop", "selectButton"));
    click(rowButton(view, "Blog", "selectButton"));
    EXPECT_EQ(recorder.calls, QStringList({"makeProjectCurrent Shop", "makeProjectCurrent Blog"}));
}

// Checks the rename and new-project sheets against the recorder: what the field opens with, when
// the action button is enabled, what text reaches the operation, and that Cancel and a blank
// Return call nothing.
TEST_F(ProjectSidebarTest, SheetsSubmitByTheirRulesAndCancelCallsNothing)
{
    makeProject(QStringLiteral("Shop"));
    listProjects();
    WorkspaceView& view = showView({900, 600});
    WorkspaceState& ws = view.workspaceState();
    OperationRecorder recorder;
    recorder.install(view.projectOperations());

    // Rename: opens with the name; blank disables the button; Cancel calls nothing.
    click(rowButton(view, "Shop", "renameButton"));
    ProjectNameSheet* rename = sheetOf(view, "renameSheet");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->field()->text(), QStringLiteral("Shop"));
    EXPECT_EQ(rename->field()->placeholderText(), QStringLiteral("Project name"));
    EXPECT_TRUE(rename->actionButton()->isEnabled());
    EXPECT_TRUE(GuiTest::saveScreenshot(*dialogOf(view, "renameSheet"), QStringLiteral("sheet-rename.png")));
    // Spaces alone count as blank, so three spaces disable Rename.
    typeInto(rename->field(), QStringLiteral("   "));
    EXPECT_FALSE(rename->actionButton()->isEnabled());
    click(rename->cancelButton());
    // Cancel clears the pending rename in the workspace state.
    EXPECT_FALSE(ws.projectToRename());
    EXPECT_TRUE(recorder.calls.isEmpty());

    // The text goes as typed.
    click(rowButton(view, "Shop", "renameButton"));
    rename = sheetOf(view, "renameSheet");
    // The brackets in the recorded call show that the leading and trailing spaces reach
    // renameProject untrimmed.
    typeInto(rename->field(), QStringLiteral("  Shop 2  "));
    click(rename->actionButton());
    EXPECT_FALSE(ws.projectToRename());
    EXPECT_EQ(recorder.calls, QStringList({"renameProject Shop [  Shop 2  ]"}));
    recorder.calls.clear();

    // New project: always empty; blank Create and Return do nothing.
    ws.setNewProjectName(QStringLiteral("left over"));
    click(sidebarOf(view).newProjectButton());
    ProjectNameSheet* create = sheetOf(view, "newProjectSheet");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->field()->text(), QString());
    EXPECT_FALSE(create->actionButton()->isEnabled());
    EXPECT_TRUE(GuiTest::saveScreenshot(*dialogOf(view, "newProjectSheet"), QStringLiteral("sheet-new-project.png")));
    // Two spaces and then Return leave the sheet open. The state still reports a project being
    // created, and no call is made.
    QTest::keyClicks(create->field(), QStringLiteral("  "));
    QTest::keyClick(create->field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(ws.isCreatingProject());
    EXPECT_NE(dialogOf(view, "newProjectSheet"), nullptr);
    click(create->cancelButton());
    EXPECT_FALSE(ws.isCreatingProject());
    EXPECT_TRUE(recorder.calls.isEmpty());

    // The field is emptied before the state is asked.
    QString fieldWhenAsked = QStringLiteral("unset");
    // Replaces the recorder's createProject hook so it also reads the state's new-project name at
    // call time. An empty value there proves the name was cleared before the operation ran.
    view.projectOperations().createProject = [&](const QString& name) {
        recorder.calls << QStringLiteral("createProject [%1]").arg(name);
        fieldWhenAsked = ws.newProjectName();
    };
    click(sidebarOf(view).newProjectButton());
    create = sheetOf(view, "newProjectSheet");
    QTest::keyClicks(create->field(), QStringLiteral("  Blog  "));
    click(create->actionButton());
    EXPECT_FALSE(ws.isCreatingProject());
    // A successful create closes the sheet, so its presenter no longer has a dialog.
    EXPECT_EQ(dialogOf(view, "newProjectSheet"), nullptr);
    EXPECT_EQ(recorder.calls, QStringList({"createProject [  Blog  ]"}));
    EXPECT_EQ(fieldWhenAsked, QString());
}

// The rename sheet opens with the old name selected, so typing replaces it,
// and a name another project has is refused in the sheet itself: the warning
// shows, "Rename" and Return do nothing, and the sheet stays open.
TEST_F(ProjectSidebarTest, RenameSelectsTheOldNameAndRefusesATakenOneInTheSheet)
{
    makeProject(QStringLiteral("Shop"));
    makeProject(QStringLiteral("Blog"));
    listProjects();
    WorkspaceView& view = showView({900, 600});
    WorkspaceState& ws = view.workspaceState();
    OperationRecorder recorder;
    recorder.install(view.projectOperations());

    click(rowButton(view, "Shop", "renameButton"));
    ProjectNameSheet* rename = sheetOf(view, "renameSheet");
    ASSERT_NE(rename, nullptr);
    // Only the old name is selected, so the typed "Blog" replaces it and the field reads Blog, not
    // ShopBlog.
    EXPECT_EQ(rename->field()->selectedText(), QStringLiteral("Shop"));
    QTest::keyClicks(rename->field(), QStringLiteral("Blog"));
    EXPECT_EQ(rename->field()->text(), QStringLiteral("Blog"));

    auto* warning = rename->findChild<QLabel*>(QStringLiteral("nameTakenWarning"));
    ASSERT_NE(warning, nullptr);
    // Each case types a name and expects either a warning text or none. Rename is enabled exactly
    // when no warning is expected.
    struct Case {
        const char* typed;
        QString warning;  // empty: none shown
    };
    // The comparison trims spaces: "  Blog " is refused and quoted as Blog. The project's own name
    // and a merely similar name pass.
    const Case cases[] = {
        {"Blog", QStringLiteral("A project named \u201CBlog\u201D already exists.")},
        {"  Blog ", QStringLiteral("A project named \u201CBlog\u201D already exists.")},
        {"Shop", QString()},  // its own name: nothing to refuse
        {"Blog 2", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(rename->field(), QString::fromUtf8(c.typed));
        settle();
        EXPECT_EQ(warning->isVisible(), !c.warning.isEmpty());
        if (!c.warning.isEmpty()) {
            EXPECT_EQ(warning->text(), c.warning);
        }
        EXPECT_EQ(rename->actionButton()->isEnabled(), c.warning.isEmpty());
    }

    typeInto(rename->field(), QStringLiteral("Blog"));
    settle();
    // Return and a click on the disabled button are both tried. Neither calls rename or closes the
    // sheet, and the same sheet object is still presented.
    QTest::keyClick(rename->field(), Qt::Key_Return);
    click(rename->actionButton());
    settle();
    EXPECT_TRUE(ws.projectToRename());
    EXPECT_EQ(sheetOf(view, "renameSheet"), rename);
    EXPECT_TRUE(recorder.calls.isEmpty()) << recorder.calls.join(", ").toStdString();

    // A free name submitted through Return clears the pending rename, and renameProject receives
    // Blog 2.
    typeInto(rename->field(), QStringLiteral("Blog 2"));
    QTest::keyClick(rename->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(ws.projectToRename());
    EXPECT_EQ(recorder.calls, QStringList({"renameProject Shop [Blog 2]"}));

    // Each pass clears the shown views and shows a new one. It then types the taken name into a
    // fresh rename sheet and saves the capture with the pass's file ending.
    inLightAndDark([&](const QString& ending) {
        views.clear();
        WorkspaceView& shown = showView({900, 600});
        click(rowButton(shown, "Shop", "renameButton"));
        ProjectNameSheet* sheet = sheetOf(shown, "renameSheet");
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->field(), QStringLiteral("Blog"));
        settle();
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialogOf(shown, "renameSheet"), QStringLiteral("sheet-rename-taken") + ending));
    });
}

// PHP is set as found and marked checked so that creating a project can start the real server.
// Every step is then confirmed through the state, the projects folder on disk and the sidebar.
TEST_F(ProjectSidebarTest, RoundTripOnTheRealState)
{
    state->server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
    state->server().setPhpChecked(true);
    WorkspaceView& view = showView({900, 600});
    WorkspaceState& ws = view.workspaceState();

    click(sidebarOf(view).newProjectButton());
    QTest::keyClicks(sheetOf(view, "newProjectSheet")->field(), QStringLiteral("  Shop  "));
    QTest::keyClick(sheetOf(view, "newProjectSheet")->field(), Qt::Key_Return);
    settle();
    // The wait allows up to 30 seconds for the server to run. The name was typed as "  Shop  ",
    // yet the row, the active project and the folder are all Shop, so the real state trims it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().serverRunning(); }, 30000)) << state->statusLine().toStdString();
    ASSERT_NE(sidebarOf(view).row(QStringLiteral("Shop")), nullptr);
    ASSERT_TRUE(state->activeProject());
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    EXPECT_TRUE(QDir(ProjectManager::projectsRoot() + QStringLiteral("/Shop")).exists());
    settle();
    EXPECT_EQ(SymbolIcon::symbolOf(rowButton(view, "Shop", "selectButton")), QStringLiteral("checkmark.circle.fill"));

    // A blank name through Return is the state's to refuse.
    click(rowButton(view, "Shop", "renameButton"));
    typeInto(sheetOf(view, "renameSheet")->field(), QString());
    QTest::keyClick(sheetOf(view, "renameSheet")->field(), Qt::Key_Return);
    settle();
    // The pending rename is cleared even though the state then refuses the empty name on its
    // status line.
    EXPECT_FALSE(ws.projectToRename());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->statusLine() == QStringLiteral("Project name cannot be empty."); }, 20000))
        << state->statusLine().toStdString();

    click(rowButton(view, "Shop", "renameButton"));
    typeInto(sheetOf(view, "renameSheet")->field(), QStringLiteral("Shop 2"));
    click(sheetOf(view, "renameSheet")->actionButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->statusLine() == QStringLiteral("Renamed to \u201CShop 2\u201D."); }, 30000))
        << state->statusLine().toStdString();
    // The rename moves the folder: "Shop 2" exists and "Shop" is gone.
    EXPECT_TRUE(QDir(ProjectManager::projectsRoot() + QStringLiteral("/Shop 2")).exists());
    EXPECT_FALSE(QDir(ProjectManager::projectsRoot() + QStringLiteral("/Shop")).exists());
    settle();

    click(rowButton(view, "Shop 2", "deleteButton"));
    click(dialogOf(view, "deleteProjectDialog")->findChild<QPushButton*>(QStringLiteral("destructiveButton")));
    // Confirming through the destructive button empties the project list. The folder is removed,
    // and the empty state and a count of 0 return.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->projects().isEmpty(); }, 30000));
    settle();
    EXPECT_FALSE(QDir(ProjectManager::projectsRoot() + QStringLiteral("/Shop 2")).exists());
    EXPECT_NE(sidebarOf(view).findChild<ContentUnavailableWidget*>(QStringLiteral("noProjects")), nullptr);
    EXPECT_EQ(sidebarOf(view).countLabel()->text(), QStringLiteral("0"));
}

}  // namespace
