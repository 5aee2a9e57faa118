#include "WorkspaceFixture.h"

#include "state/DesignFlow.h"
#include "ui/tabs/DatabaseView.h"

#include <QPushButton>
#include <QSignalSpy>

namespace {

class DatabaseTabTest : public WorkspaceTest {
protected:
    // A project with a table "orders" and a page of the same name.
    AppProject openShop()
    {
        const AppProject project = open(QStringLiteral("Shop"));
        addPage(project, QStringLiteral("orders"));
        DatabaseSchema schema;
        schema.tables = {DatabaseSchema::Table{QStringLiteral("orders"),
                                               {{QStringLiteral("total"), DatabaseSchema::FieldType::number}}}};
        state->design().setProjectDatabase(schema);
        return project;
    }

    static QPushButton* tableButton(WorkspaceView& view, const QString& table, const QString& text)
    {
        auto* row = view.tabContent()->findChild<QWidget*>(QStringLiteral("table:") + table);
        if (!row)
            return nullptr;
        for (QPushButton* button : row->findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
};

}  // namespace

TEST_F(DatabaseTabTest, WithoutAProjectNoPreviewActionIsInstalled)
{
    WorkspaceView& view = showView();
    ASSERT_EQ(view.tabContentKind(), TabContent::Kind::databasePlaceholder);
    EXPECT_FALSE(state->showPreviewInWorkspace());
    EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("workspace-database-empty.png")));
    {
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
    state->showPreviewInWorkspace()();
    settle();
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::preview);
    EXPECT_TRUE(view.tabButton(RightTab::preview)->isChecked());
    EXPECT_EQ(view.tabContentKind(), TabContent::Kind::previewPlaceholder);

    // The window that showed its database view last is the one brought forward.
    WorkspaceView& second = showView();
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
    QPushButton* open = tableButton(view, QStringLiteral("orders"), QStringLiteral("Open in Preview tab"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    settle();
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders"));
    EXPECT_EQ(view.workspaceState().rightTab(), RightTab::preview);
    EXPECT_EQ(view.tabContentKind(), TabContent::Kind::previewPlaceholder);
}

TEST_F(DatabaseTabTest, RegenerateGoesToTheOpenProjectOnly)
{
    const AppProject project = openShop();
    WorkspaceView& view = showView();
    QPushButton* regenerate = tableButton(view, QStringLiteral("orders"), QStringLiteral("Regenerate"));
    ASSERT_NE(regenerate, nullptr);
    QTest::mouseClick(regenerate, Qt::LeftButton);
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
