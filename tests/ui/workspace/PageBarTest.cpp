// The page bar over a real state: the switcher lists and selects pages, the
// warning follows the schema, and the two buttons open the new-page sheet
// and the delete confirmation through the workspace's flags.
#include "DataProjectFixture.h"
#include "ui/common/MenuClicks.h"
#include "ui/common/ShownText.h"

#include "ui/common/MenuLabelButton.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/PageBar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

// SetUp builds the workspace flags over the opened state; TearDown destroys the bar before the
// workspace, since the bar is constructed holding both.
class PageBarTest : public DataProjectTest {
protected:
    void SetUp() override
    {
        DataProjectTest::SetUp();
        workspace = std::make_unique<WorkspaceState>(*state);
    }
    void TearDown() override
    {
        bar.reset();
        workspace.reset();
        DataProjectTest::TearDown();
    }

    // Each call replaces any earlier bar; it is 760 px wide at its hinted height, and the call
    // waits until the window is exposed.
    PageBar& showBar()
    {
        bar = std::make_unique<PageBar>(*state, *workspace);
        bar->resize(760, bar->sizeHint().height());
        bar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        settle();
        return *bar;
    }

    std::unique_ptr<WorkspaceState> workspace;
    std::unique_ptr<PageBar> bar;
};

TEST_F(PageBarTest, SwitcherListsThePagesAndSelectsOne)
{
    openDataProject();
    PageBar& pageBar = showBar();
    EXPECT_EQ(pageBar.switcher()->labelText(), "index");
    EXPECT_EQ(pageBar.switcher()->toolTip(), "Switch page — every control below applies to the page shown here");
    EXPECT_EQ(SymbolIcon::symbolOf(pageBar.switcher()->leadingLabel()), "doc.text");
    EXPECT_EQ(SymbolIcon::symbolOf(pageBar.switcher()->chevronLabel()), "chevron.up.chevron.down");
    EXPECT_EQ(pageBar.findChild<QLabel*>("pageLabel")->text(), "Page");
    // "index" is the home page, so the delete button starts disabled and its tooltip says why.
    EXPECT_FALSE(pageBar.deletePageButton()->isEnabled());
    EXPECT_EQ(pageBar.deletePageButton()->toolTip(), "The home page cannot be deleted");

    QStringList titles;
    // The lambda runs while the menu is open, reading its titles and saving a picture, before
    // "about" is chosen; the home page is titled "index (home)".
    ASSERT_TRUE(MenuClicks::choose(pageBar.switcher(), "about", [&](QMenu& menu) {
        titles = MenuClicks::openMenuTitles();
        EXPECT_TRUE(MenuClicks::withMenu(pageBar, menu).save(GuiTest::artefactPath("page-switcher-menu.png")));
    }));
    EXPECT_EQ(titles, (QStringList{"index (home)", "about", "contact"}));
    EXPECT_EQ(state->currentPage(), "about");
    EXPECT_EQ(pageBar.switcher()->labelText(), "about");
    // Once a page other than home is current, delete is enabled.
    EXPECT_TRUE(pageBar.deletePageButton()->isEnabled());
    EXPECT_EQ(pageBar.deletePageButton()->toolTip(), "Delete this page");

    // A page deleted while the menu is open: choosing it changes nothing.
    ASSERT_TRUE(MenuClicks::choose(pageBar.switcher(), "contact", [&](QMenu&) {
        // The list changes while the menu still shows "contact"; choosing that stale entry leaves
        // the current page as it was.
        state->setPages({QStringLiteral("index"), QStringLiteral("about")});
    }));
    EXPECT_EQ(state->currentPage(), "about");
    // An empty choice only opens the menu to read it; the rebuilt list no longer holds "contact".
    ASSERT_TRUE(MenuClicks::choose(pageBar.switcher(), {}, [&](QMenu&) { titles = MenuClicks::openMenuTitles(); }));
    EXPECT_EQ(titles, (QStringList{"index (home)", "about"}));
}

// A page is any PHP file of the project's folder, so its name may hold an
// "&": the switcher shows it as it is, with no mnemonic made from it.
TEST_F(PageBarTest, SwitcherShowsAPageNameWithAnAmpersandAsItIs)
{
    openDataProject();
    state->setPages({QStringLiteral("index"), QStringLiteral("q&a"), QStringLiteral("r&&d")});
    PageBar& pageBar = showBar();
    QStringList shown;
    QStringList mnemonics;
    ASSERT_TRUE(MenuClicks::choose(pageBar.switcher(), {}, [&](QMenu& menu) {
        for (QAction* item : menu.actions()) {
            // QKeySequence::mnemonic finds a letter marked by a single "&"; an empty result for
            // every item means no name's "&" marks a letter in the action text.
            shown << ShownText::of(&menu, item);
            mnemonics << QKeySequence::mnemonic(item->text()).toString();
        }
    }));
    EXPECT_EQ(shown, (QStringList{"index (home)", "q&a", "r&&d"}));
    EXPECT_EQ(mnemonics, (QStringList{"", "", ""}));
}

// The desktop switching between light and dark while the bar is shown: the
// page's name takes the new text colour.
TEST_F(PageBarTest, TheSwitcherFollowsAChangeOfPalette)
{
    openDataProject();
    PageBar& pageBar = showBar();
    const auto* name = pageBar.switcher()->findChild<QLabel*>(QStringLiteral("labelText"));
    ASSERT_NE(name, nullptr);
    // The dark palette holds for the rest of the test; after settle the name label must carry the
    // dark WindowText colour.
    const GuiTest::PaletteScope dark(GuiTest::darkPalette());
    settle();
    EXPECT_EQ(name->palette().color(QPalette::WindowText), GuiTest::darkPalette().color(QPalette::WindowText));
    EXPECT_TRUE(GuiTest::saveScreenshot(pageBar, QStringLiteral("page-bar-dark.png")));
}

TEST_F(PageBarTest, WarningOnlyWhileTheSchemaHasNoTables)
{
    DatabaseSchema excludedOnly;
    // A table whose third member is false still silences the warning, so only a schema with no
    // tables at all warns.
    excludedOnly.tables = {{QStringLiteral("archive"), {field("title", FT::text)}, false, std::nullopt, std::nullopt}};
    openDataProject(DatabaseSchema::empty());
    PageBar& pageBar = showBar();
    struct Case {
        const char* name;
        DatabaseSchema schema;
        bool warns;
    };
    // The last case returns to no tables, so the warning must come back after going away, not just
    // go away once.
    const Case cases[] = {
        {"no tables", DatabaseSchema::empty(), true},
        {"only an excluded table", excludedOnly, false},
        {"tables", fixtureSchema(), false},
        {"no tables again", DatabaseSchema::empty(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->design().setProjectDatabase(c.schema);
        settle();
        EXPECT_EQ(pageBar.databaseWarning()->isVisible(), c.warns);
        // The static rule agrees with the shown widget for each schema.
        EXPECT_EQ(PageBar::showsDatabaseWarning(c.schema), c.warns);
    }
    QWidget* warning = pageBar.databaseWarning();
    EXPECT_EQ(warning->toolTip(), "Open the Database tab to connect MySQL or create tables");
    EXPECT_EQ(warning->findChild<QLabel*>("warningText")->text(), "Connect a database to add your data");
    EXPECT_EQ(SymbolIcon::symbolOf(warning->findChild<QLabel*>("warningSymbol")), "exclamationmark.triangle.fill");
    EXPECT_TRUE(GuiTest::saveScreenshot(pageBar, "page-bar-no-tables.png"));
}

TEST_F(PageBarTest, ButtonsOpenTheSheetAndTheConfirmation)
{
    openDataProject();
    // A page other than home is made current so the delete button is enabled and can be clicked.
    state->setCurrentPage(QStringLiteral("contact"));
    PageBar& pageBar = showBar();
    EXPECT_EQ(pageBar.newPageButton()->toolTip(), "New page");
    EXPECT_EQ(SymbolIcon::symbolOf(pageBar.newPageButton()), "plus");
    EXPECT_EQ(SymbolIcon::symbolOf(pageBar.deletePageButton()), "trash");

    // A cancelled attempt left a name behind; the next one starts empty.
    workspace->setNewPageName(QStringLiteral("blog"));
    QStringList order;
    // Both signals are logged in order: the plus empties the name first and only then raises the
    // adding flag, so the sheet opens on an empty field.
    QObject::connect(workspace.get(), &WorkspaceState::newPageNameChanged, [&] { order << "name " + workspace->newPageName(); });
    QObject::connect(workspace.get(), &WorkspaceState::isAddingPageChanged, [&] { order << "adding"; });
    QTest::mouseClick(pageBar.newPageButton(), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"name ", "adding"}));
    EXPECT_TRUE(workspace->isAddingPage());
    EXPECT_EQ(workspace->newPageName(), "");

    EXPECT_FALSE(workspace->isDeletingPage());
    QTest::mouseClick(pageBar.deletePageButton(), Qt::LeftButton);
    EXPECT_TRUE(workspace->isDeletingPage());
    // The button only asks; the page is still there.
    EXPECT_EQ(state->pages(), (QStringList{"index", "about", "contact"}));
}
