/*
 * Exercises a workspace window's database tab together with the shared AppState: the preview
 * action that state hands out through showPreviewInWorkspace, the row menu of the database view,
 * regenerate requests and the connect form. openShop builds a project with a table "orders", a
 * page of the same name and a MySQL source, so row menu entries have a page to act on. The action
 * exists only while a project is open; running it moves the window that last showed its database
 * view to the preview tab. Other tests check that a closed or destroyed window ignores the action
 * and that one DatabaseView instance survives schema and source changes.
 */
#include "WorkspaceFixture.h"

#include "state/DesignFlow.h"
#include "ui/tabs/DatabaseView.h"
#include "ui/tabs/DatabaseViewFixture.h"

#include <QPushButton>
#include <QSignalSpy>

namespace {

class DatabaseTabTest : public WorkspaceTest {
protected:
    // A project with a table "orders" and a page of the same name.
    AppProject openShop()
    {
        // The page carries the table's name so "Open in Preview tab" has a page "orders" to
        // select.
        const AppProject project = open(QStringLiteral("Shop"));
        addPage(project, QStringLiteral("orders"));
        DatabaseSchema schema;
        schema.tables = {DatabaseSchema::Table{QStringLiteral("orders"),
                                               {{QStringLiteral("total"), DatabaseSchema::FieldType::number}}}};
        state->design().setProjectDatabase(schema);
        // With a source set the view shows table rows; TheViewFollowsTheSchemaAndKeepsItsForm
        // clears it to reach the connect form instead.
        state->setMysqlSource(MySQLConnectionConfig{QStringLiteral("127.0.0.1"), 3306, QStringLiteral("app"),
                                                    QStringLiteral("pw"), QStringLiteral("shop")});
        return project;
    }
};

}  // namespace

TEST_F(DatabaseTabTest, WithoutAProjectNoPreviewActionIsInstalled)
{
    WorkspaceView& view = showView();
    // Without a project the tab holds only a placeholder and state holds no preview action.
    ASSERT_EQ(view.tabContentKind(), TabContent::Kind::databasePlaceholder);
    EXPECT_FALSE(state->showPreviewInWorkspace());
    EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("workspace-database-empty.png")));
    {
        // The dark palette applies only inside this block, to the narrow window's screenshot.
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        WorkspaceView& narrow = showView({900, 600});
        EXPECT_TRUE(GuiTest::saveScreenshot(narrow, QStringLiteral("workspace-database-empty-dark-narrow.png")));
    }
}

TEST_F(DatabaseTabTest, ThePreviewActionBringsPreviewForward)
{
    openShop();
    WorkspaceView& view = showView();
    ASSERT_TRUE(state->showPreviewInWorkspace());

    clickTab(view, RightTab::design);
    // Runs the std::function handed out by state directly, as a menu entry would.
    state->showPreviewInWorkspace()();
    settle();
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::preview);
    EXPECT_TRUE(view.tabButton(RightTab::preview)->isChecked());
    EXPECT_EQ(view.tabContentKind(), TabContent::Kind::previewPlaceholder);

    // The window that showed its database view last is the one brought forward.
    WorkspaceView& second = showView();
    // The second window moves to source; the first then shows its database view and leaves it, so
    // it stays the last one to have shown it and is the one switched to preview.
    clickTab(second, RightTab::source);
    clickTab(view, RightTab::database);
    clickTab(view, RightTab::editor);
    state->showPreviewInWorkspace()();
    settle();
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::preview);
    EXPECT_EQ(second.workspaceState().rightTab(), RightTab::source);
}

TEST_F(DatabaseTabTest, OpenInPreviewTabSelectsThePageAndSwitches)
{
    openShop();
    WorkspaceView& view = showView();
    ASSERT_TRUE(DatabaseViewFixture::chooseFromRowMenu(*view.tabContent(), QStringLiteral("orders"),
                                                       QStringLiteral("Open in Preview tab")));
    settle();
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders"));
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::preview);
    EXPECT_EQ(view.tabContentKind(), TabContent::Kind::previewPlaceholder);
}

TEST_F(DatabaseTabTest, RegenerateGoesToTheOpenProjectOnly)
{
    const AppProject project = openShop();
    WorkspaceView& view = showView();
    ASSERT_TRUE(DatabaseViewFixture::chooseFromRowMenu(*view.tabContent(), QStringLiteral("orders"),
                                                       QStringLiteral("Regenerate")));
    // No page design is assigned for "orders", so the request ends in this status message instead
    // of a regeneration.
    EXPECT_EQ(state->statusLine(), QStringLiteral("No view assigned for “orders” — assign one in the Preview section."));

    // Without a project the request writes nothing, not even a status.
    state->setStatusLine({});
    QSignalSpy status(state.get(), &AppState::statusLineChanged);
    state->setActiveProject(std::nullopt);
    view.controller().regenerate(QStringLiteral("orders"), true);
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(state->statusLine(), QString());
}

TEST_F(DatabaseTabTest, AClosedWindowIgnoresItsAction)
{
    openShop();
    WorkspaceView& view = showView();
    const std::function<void()> action = state->showPreviewInWorkspace();
    ASSERT_TRUE(action);
    clickTab(view, RightTab::design);
    // Closing keeps the object alive, so its unchanged design tab shows the action was ignored.
    view.close();
    action();
    settle();
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::design);

    // Gone altogether: still nothing, and no crash.
    views.clear();
    action();
    state->showPreviewInWorkspace()();
    settle();
}

// The connect form's texts live in the tab's view: a new schema (an import,
// an include switch) reaches the same view rather than a new one.
TEST_F(DatabaseTabTest, TheViewFollowsTheSchemaAndKeepsItsForm)
{
    openShop();
    // Without a source the tab offers the connect button.
    state->setMysqlSource(std::nullopt);
    WorkspaceView& view = showView();
    auto* database = view.tabContent()->findChild<DatabaseView*>();
    ASSERT_NE(database, nullptr);
    QTest::mouseClick(view.tabContent()->findChild<QPushButton*>(QStringLiteral("connectMySQLButton")),
                      Qt::LeftButton);
    ASSERT_NE(database->connectSheet(), nullptr);
    QTest::keyClicks(database->connectSheet()->field(QStringLiteral("database")), QStringLiteral("shop"));

    DatabaseSchema imported;
    imported.tables = {DatabaseSchema::Table{QStringLiteral("invoices"), {{QStringLiteral("id")}}}};
    // Replacing the schema must leave the same DatabaseView in place with the typed database name
    // kept in its sheet.
    state->design().setProjectDatabase(imported);
    settle();
    EXPECT_EQ(view.tabContent()->findChild<DatabaseView*>(), database);
    ASSERT_NE(database->connectSheet(), nullptr);
    EXPECT_EQ(database->connectSheet()->field(QStringLiteral("database"))->text(), QStringLiteral("shop"));

    // Once a source is set the sheet closes, the imported table is listed and the connect fields
    // still hold "shop".
    state->setMysqlSource(MySQLConnectionConfig{QStringLiteral("127.0.0.1"), 3306, QStringLiteral("app"),
                                                QStringLiteral("pw"), QStringLiteral("shop")});
    settle();
    EXPECT_EQ(database->connectSheet(), nullptr);
    EXPECT_EQ(DatabaseViewFixture::rows(*database, QStringLiteral("table:")), QStringList{QStringLiteral("invoices")});
    EXPECT_EQ(database->connectFields().database, QStringLiteral("shop"));
}
