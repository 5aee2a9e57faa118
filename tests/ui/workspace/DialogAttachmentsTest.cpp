/*
 * Checks how each workspace window ties its modal dialogs to the state fields that ask for them:
 * setting a field makes the matching SheetPresenter open its dialog, and dismissing it by Escape
 * or window close resets the field. The presentations table lists seven dialogs in the order
 * view.dialogs() returns its presenters, each with a setter, a check, an expected width and a
 * frame title. An OperationRecorder installed on the window's project operations logs every call,
 * so the tests prove that dismissing or cancelling calls nothing while confirming a page deletion
 * calls deleteCurrentPage once. Other tests cover replacing the project under an open rename
 * sheet, confirmation texts, state being cleared before a confirmed project deletion runs, and how
 * SheetFilterHost::gather chooses the filter sheet's columns and preset choices.
 */
#include "OperationRecorder.h"
#include "WorkspaceFixture.h"

#include "data/PageDesign.h"
#include "state/DesignFlow.h"
#include "ui/sidebar/ProjectNameSheet.h"
#include "ui/workspace/DialogAttachments.h"
#include "ui/workspace/SheetFilterHost.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <functional>

namespace {

class DialogAttachmentsTest : public WorkspaceTest {
protected:
    // Yields null both when no presenter has that name, which also fails the test, and when the
    // presenter holds no dialog; callers treat null as "closed".
    static QDialog* dialogOf(WorkspaceView& view, const QString& name)
    {
        SheetPresenter* presenter = view.dialogs()->presenter(name);
        EXPECT_NE(presenter, nullptr) << name.toStdString();
        return presenter ? presenter->dialog() : nullptr;
    }
    // Tolerates a null dialog so a missing one gives a null button rather than a crash; buttons
    // are found by object name.
    static QPushButton* button(QDialog* dialog, const char* name)
    {
        return dialog ? dialog->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
};

// Each presenting state, how to set it, whether it is still set, the
// sheet's width (0 for a confirmation, whose size is the desktop's) and the
// title the window manager shows on its frame.
struct Presentation {
    const char* dialog;
    // Takes both states and a project so each row can use whichever it needs; rows that need no
    // project ignore it.
    std::function<void(WorkspaceState&, AppState&, const AppProject&)> set;
    std::function<bool(const WorkspaceState&, const AppState&)> isSet;
    int width;
    const char* title;
};

// Built once on first call and shared by every test; its order matches the presenter order checked
// in the first test.
const std::vector<Presentation>& presentations()
{
    // The filter row is set to 0 and titled "Filter component 1", so the title counts rows from 1.
    static const std::vector<Presentation> table = {
        {"deleteProjectDialog", [](WorkspaceState& ws, AppState&, const AppProject& p) { ws.setProjectToDelete(p); },
         [](const WorkspaceState& ws, const AppState&) { return ws.projectToDelete().has_value(); }, 0, "Delete project?"},
        {"renameSheet", [](WorkspaceState& ws, AppState&, const AppProject& p) { ws.setProjectToRename(p); },
         [](const WorkspaceState& ws, const AppState&) { return ws.projectToRename().has_value(); }, 340, "Rename project"},
        {"newProjectSheet", [](WorkspaceState& ws, AppState&, const AppProject&) { ws.setIsCreatingProject(true); },
         [](const WorkspaceState& ws, const AppState&) { return ws.isCreatingProject(); }, 340, "New project"},
        {"preservationQuestionSheet",
         [](WorkspaceState&, AppState& s, const AppProject&) { s.setPendingPreservationChoice(PreservationChoice{}); },
         [](const WorkspaceState&, const AppState& s) { return s.pendingPreservationChoice().has_value(); }, 440,
         "The model has a question"},
        {"newPageSheet", [](WorkspaceState& ws, AppState&, const AppProject&) { ws.setIsAddingPage(true); },
         [](const WorkspaceState& ws, const AppState&) { return ws.isAddingPage(); }, 360, "New page"},
        {"filterSheet", [](WorkspaceState& ws, AppState&, const AppProject&) { ws.setFilterSheetRow(0); },
         [](const WorkspaceState& ws, const AppState&) { return ws.filterSheetRow().has_value(); }, 380,
         "Filter component 1"},
        {"deletePageDialog", [](WorkspaceState& ws, AppState&, const AppProject&) { ws.setIsDeletingPage(true); },
         [](const WorkspaceState& ws, const AppState&) { return ws.isDeletingPage(); }, 0, "Delete page?"},
    };
    return table;
}

TEST_F(DialogAttachmentsTest, EachStateOpensItsDialogAndEveryWayOfClosingResetsIt)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    OperationRecorder recorder;
    recorder.install(view.projectOperations());
    WorkspaceState& ws = view.workspaceState();

    QStringList order;
    for (SheetPresenter* presenter : view.dialogs()->presenters())
        order << presenter->objectName();
    EXPECT_EQ(order, QStringList({"deleteProjectDialog", "renameSheet", "newProjectSheet", "preservationQuestionSheet",
                                  "newPageSheet", "filterSheet", "deletePageDialog"}));

    for (const Presentation& row : presentations()) {
        SCOPED_TRACE(row.dialog);
        // Every dialog is opened twice, once dismissed by Escape and once by closing its window.
        for (const bool byEscape : {true, false}) {
            SCOPED_TRACE(byEscape ? "Escape" : "window close");
            // A known status is planted so any message written while dismissing would show in the
            // check below.
            state->setStatusLine(QStringLiteral("before"));
            // Also proves the previous round's dismissal left the dialog closed.
            EXPECT_EQ(dialogOf(view, row.dialog), nullptr);
            row.set(ws, *state, shop);
            settle();
            QDialog* dialog = dialogOf(view, row.dialog);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            // Window modal and parented to the top-level window, so it blocks only this window.
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            EXPECT_EQ(dialog->parentWidget(), view.window());
            // A dialog of its own on the desktop: its title, a close button,
            // nothing to minimise or maximise.
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(row.title));
            EXPECT_EQ(dialog->windowType(), Qt::Dialog);
            EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
            EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
            EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            // The native handle may not exist, so its title is checked only when it does.
            if (QWindow* handle = dialog->windowHandle()) {
                EXPECT_EQ(handle->title(), QString::fromUtf8(row.title));
            }
            // A width of 0 marks a confirmation box, whose size is left to the desktop.
            if (row.width > 0) {
                EXPECT_EQ(dialog->width(), row.width);
            }
            if (byEscape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            settle();
            EXPECT_FALSE(row.isSet(ws, *state));
            EXPECT_EQ(dialogOf(view, row.dialog), nullptr);
            // Dismissing drops a proposal without a word and calls nothing.
            EXPECT_EQ(state->statusLine(), QStringLiteral("before"));
        }
    }
    // One check over all fourteen dismissals: none of them reached a project operation.
    EXPECT_TRUE(recorder.calls.isEmpty()) << recorder.calls.join(", ").toStdString();
}

TEST_F(DialogAttachmentsTest, ClearingTheStateClosesAndReplacingTheProjectRebuildsTheSheet)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    const AppProject cafe = makeProject(QStringLiteral("Café"));
    WorkspaceView& view = showView();
    WorkspaceState& ws = view.workspaceState();

    // Rename text is set before each project; the second pair replaces the open sheet, whose line
    // edit must then show "Café".
    ws.setRenameText(QStringLiteral("Shop"));
    ws.setProjectToRename(shop);
    settle();
    ws.setRenameText(QStringLiteral("Café"));
    ws.setProjectToRename(cafe);
    settle();
    QDialog* dialog = dialogOf(view, QStringLiteral("renameSheet"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), QStringLiteral("Café"));
    // Replacing is not closing: the new project stays asked for.
    ASSERT_TRUE(ws.projectToRename());
    EXPECT_EQ(ws.projectToRename()->name, QStringLiteral("Café"));

    // Clearing the field, rather than a user dismissal, must close the rename sheet too.
    ws.setProjectToRename(std::nullopt);
    settle();
    EXPECT_EQ(dialogOf(view, QStringLiteral("renameSheet")), nullptr);
    EXPECT_FALSE(dialog && dialog->isVisible());
    // While filterSheetRow is none there is no filter sheet.
    EXPECT_EQ(dialogOf(view, QStringLiteral("filterSheet")), nullptr);
}

TEST_F(DialogAttachmentsTest, ConfirmationsShowTheirTextsAndCancelCallsNothing)
{
    struct Case {
        QString project;
        QString button;
    };
    // The destructive button reads "Delete" plus the project name in curly quotes, e.g. Delete
    // “Shop”.
    const std::vector<Case> cases = {{"Shop", "Delete \u201CShop\u201D"}, {"Café", "Delete \u201CCafé\u201D"}};
    WorkspaceView& view = showView();
    OperationRecorder recorder;
    recorder.install(view.projectOperations());
    WorkspaceState& ws = view.workspaceState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project.toStdString());
        // The project to delete need not be the open one; makeProject builds it on the spot.
        ws.setProjectToDelete(makeProject(c.project));
        settle();
        auto* box = qobject_cast<QMessageBox*>(dialogOf(view, QStringLiteral("deleteProjectDialog")));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("Delete project?")));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("Everything stored on this computer is removed: pages, assets, the database mirror, "
                                 "site header and footer, and saved MySQL credentials. External MySQL servers are "
                                 "not touched."));
        QPushButton* destructive = button(box, "destructiveButton");
        ASSERT_NE(destructive, nullptr);
        EXPECT_EQ(destructive->text(), c.button);
        EXPECT_EQ(box->buttonRole(destructive), QMessageBox::DestructiveRole);
        EXPECT_EQ(box->buttonRole(button(box, "cancelButton")), QMessageBox::RejectRole);
        QTest::mouseClick(button(box, "cancelButton"), Qt::LeftButton);
        settle();
        EXPECT_FALSE(ws.projectToDelete());
    }

    open(QStringLiteral("Blog"));
    addPage(*state->activeProject(), QStringLiteral("about"));
    state->setCurrentPage(QStringLiteral("about"));
    ws.setIsDeletingPage(true);
    settle();
    auto* page = qobject_cast<QMessageBox*>(dialogOf(view, QStringLiteral("deletePageDialog")));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->text().contains(QStringLiteral("Delete page?")));
    // The page file named in the text is the current page's name with ".php" appended.
    EXPECT_EQ(page->informativeText(), QStringLiteral("The page file \u201Cabout.php\u201D will be permanently deleted."));
    EXPECT_EQ(button(page, "destructiveButton")->text(), QStringLiteral("Delete \u201C" "about" "\u201D"));
    EXPECT_EQ(page->buttonRole(button(page, "destructiveButton")), QMessageBox::DestructiveRole);
    QTest::mouseClick(button(page, "cancelButton"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ws.isDeletingPage());
    EXPECT_TRUE(recorder.calls.isEmpty()) << recorder.calls.join(", ").toStdString();

    // Confirming this time records exactly deleteCurrentPage and still resets the state.
    ws.setIsDeletingPage(true);
    settle();
    QTest::mouseClick(button(dialogOf(view, QStringLiteral("deletePageDialog")), "destructiveButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(recorder.calls, QStringList({"deleteCurrentPage"}));
    EXPECT_FALSE(ws.isDeletingPage());
}

TEST_F(DialogAttachmentsTest, ConfirmedDeletionClosesAtOnceWhileTheStateDeletes)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    state->setProjects(ProjectManager::listProjects());
    WorkspaceView& view = showView();
    WorkspaceState& ws = view.workspaceState();
    std::optional<bool> askedWhileSet;
    QFuture<void> deletion;
    // Replaces the delete operation to record whether the state was still set when it ran and to
    // start the real deletion through state.
    view.projectOperations().deleteProject = [&](const AppProject& project) {
        askedWhileSet = ws.projectToDelete().has_value();
        deletion = state->deleteProject(project);
    };

    ws.setProjectToDelete(shop);
    settle();
    QDialog* box = dialogOf(view, QStringLiteral("deleteProjectDialog"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(button(box, "destructiveButton"), Qt::LeftButton);
    ASSERT_TRUE(askedWhileSet.has_value());
    // The state is cleared before the operation runs, so the dialog closes at once while deletion
    // continues.
    EXPECT_FALSE(*askedWhileSet);
    EXPECT_FALSE(ws.projectToDelete());
    settle();
    EXPECT_EQ(dialogOf(view, QStringLiteral("deleteProjectDialog")), nullptr);
    // Deletion runs as a QFuture, so the test waits up to 20 s for it before checking the folder
    // and the project list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return deletion.isFinished(); }, 20000));
    EXPECT_FALSE(QDir(shop.path()).exists());
    EXPECT_TRUE(state->projects().isEmpty());
}

TEST_F(DialogAttachmentsTest, FilterSheetInputsComeFromTheRowDesignAndItsTable)
{
    open(QStringLiteral("Shop"));
    state->setCurrentPage(QStringLiteral("index"));
    using FT = DatabaseSchema::FieldType;
    DatabaseSchema schema;
    // Only the text fields title and city are expected as columns; price, a number, never appears
    // in any case.
    schema.tables = {
        {QStringLiteral("listings"),
         {{QStringLiteral("title"), FT::text, true}, {QStringLiteral("price"), FT::number, false},
          {QStringLiteral("city"), FT::text, false}},
         {}, {}, {}},
    };
    state->design().setProjectDatabase(schema);
    ViewOptions filtered;
    filtered.filterColumn = QStringLiteral("city");
    filtered.filterValue = QStringLiteral("Lyon");
    const PageDesign listings{QStringLiteral("listings"), QStringLiteral("table"), {}, filtered};
    const PageDesign missingTable{QStringLiteral("gone"), QStringLiteral("table"), {}, {}};
    const PageDesign plain{QStringLiteral("listings"), QStringLiteral("table"), {}, {}};

    struct Case {
        const char* name;
        QMap<QString, PageDesign> primary;
        QList<PageDesign> extras;
        int row;
        QStringList columns;
        QString column;
        QString value;
    };
    // Row 0 reads the primary design of the current page "index"; row n > 0 reads extras[n - 1],
    // so row 1 gets plain (columns, no choices), row 2 gets listings (city, Lyon) and row 3 finds
    // nothing.
    const std::vector<Case> cases = {
        {"no design", {}, {}, 0, {}, {}, {}},
        {"primary with filter", {{"index", listings}}, {}, 0, {"title", "city"}, "city", "Lyon"},
        {"extra without options", {}, {plain, listings}, 1, {"title", "city"}, {}, {}},
        {"second extra", {}, {plain, listings}, 2, {"title", "city"}, "city", "Lyon"},
        {"row past the extras", {}, {plain, listings}, 3, {}, {}, {}},
        {"missing table", {{"index", missingTable}}, {}, 0, {}, {}, {}},
    };
    WorkspaceView& view = showView();
    WorkspaceState& ws = view.workspaceState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->design().setPageDesigns(c.primary);
        // Extras are stored under "index" only when a case has some, leaving the map empty
        // otherwise.
        state->design().setPageExtraDesigns(c.extras.isEmpty() ? QMap<QString, QList<PageDesign>>{}
                                                               : QMap<QString, QList<PageDesign>>{{"index", c.extras}});
        const SheetFilterHost host = SheetFilterHost::gather(*state, c.row);
        QStringList names;
        for (const DatabaseSchema::Field& field : host.columns)
            names << field.name;
        EXPECT_EQ(host.row, c.row);
        EXPECT_EQ(names, c.columns);

        // Shown through the window: choices left from before are replaced.
        ws.setFilterColumnChoice(QStringLiteral("stale"));
        ws.setFilterValueChoice(QStringLiteral("stale"));
        ws.setFilterSheetRow(c.row);
        settle();
        // The sheet opens for every row, even when gather found no columns.
        EXPECT_NE(dialogOf(view, QStringLiteral("filterSheet")), nullptr);
        EXPECT_EQ(ws.filterColumnChoice(), c.column);
        EXPECT_EQ(ws.filterValueChoice(), c.value);
        ws.setFilterSheetRow(std::nullopt);
        settle();
    }
}

}  // namespace
