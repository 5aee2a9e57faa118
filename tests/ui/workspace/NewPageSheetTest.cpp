// The new-page sheet: the slug, path and warnings derived from the typed
// name, and the sheet opened from the page bar's plus, adding pages through
// the real state.
#include "SheetLooks.h"
#include "WorkspaceFixture.h"

#include "state/ServerFlow.h"
#include "surface/SurfacePageReaders.h"
#include "ui/workspace/DialogAttachments.h"
#include "ui/workspace/NewPageSheet.h"
#include "ui/workspace/PageBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Exact warning texts; each case names its expected warning by one of these, and a label must show
// only when its text is the one named, so an empty warning expects both labels hidden.
const QString takenText = QStringLiteral("A page with this name already exists.");
// The ranges use en dashes; the shown label may also hold invisible joiners, which the sheet test
// strips before comparing with this text.
const QString ruleText =
    QStringLiteral("A page name must start with a letter a\u2013z and use only a\u2013z, 0\u20139 and _.");

// What the sheet derives from one typed name, with the pages "index" and "about".
struct Derived {
    QString slug;
    QString path;
    // True when the slug equals an existing page, so "  About " is taken once it reduces to
    // "about".
    bool taken;
    // Empty for an empty slug, so a name of only separators shows no rule warning either.
    QString rule;
    bool canAdd;
    // Memberwise equality lets one EXPECT_EQ check all five results; the operator<< below lets
    // gtest print both sides of a mismatch.
    bool operator==(const Derived&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Derived& d)
{
    return out << "[" << d.slug.toStdString() << "] [" << d.path.toStdString() << "] taken " << d.taken << " ["
               << d.rule.toStdString() << "] add " << d.canAdd;
}

// The slug is computed once and handed to every other static function, the way the sheet combines
// them; the existing pages are fixed to "index" and "about" for every case.
Derived derive(const QString& name)
{
    const QStringList pages{QStringLiteral("index"), QStringLiteral("about")};
    const QString slug = NewPageSheet::slug(name);
    return {slug, NewPageSheet::servedPath(slug), NewPageSheet::isTaken(slug, pages),
            NewPageSheet::ruleRefusal(slug, pages), NewPageSheet::canAdd(slug, pages)};
}

TEST(NewPageSheetLogic, SlugPathWarningsAndWhetherItCanBeAdded)
{
    // Seven copies of ten letters make 70; the expected slug is the first 64 of them, and it can
    // still be added.
    const QString seventy = QStringLiteral("abcdefghij").repeated(7);
    struct Case {
        const char* name;
        QString typed;
        Derived expected;
    };
    // Traced: "Contact Us!" is lowercased, its space becomes "_" and the "!" goes, giving
    // "contact_us"; "--Pricing--" loses its outer separators; "2024 report" keeps its digits and
    // only the rule refuses it; "café" keeps the é, which the rule then refuses.
    const Case cases[] = {
        {"words and punctuation", QStringLiteral("Contact Us!"),
         {"contact_us", "Will be served at /contact_us", false, "", true}},
        {"separators around", QStringLiteral("--Pricing--"), {"pricing", "Will be served at /pricing", false, "", true}},
        {"nothing typed", QString(), {"", "", false, "", false}},
        {"only separators", QStringLiteral(" -!- "), {"", "", false, "", false}},
        {"the home page", QStringLiteral("index"), {"index", "Will be served at /index", true, "", false}},
        {"an existing page typed otherwise", QStringLiteral("  About "), {"about", "Will be served at /about", true, "", false}},
        {"leading digit", QStringLiteral("2024 report"),
         {"2024_report", "Will be served at /2024_report", false, ruleText, false}},
        {"letter outside a-z", QStringLiteral("café"), {"café", "Will be served at /café", false, ruleText, false}},
        {"70 letters", seventy, {seventy.left(64), "Will be served at /" + seventy.left(64), false, "", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(derive(c.typed), c.expected);
    }
}

class NewPageSheetTest : public WorkspaceTest {
protected:
    // Views are cleared before the server stops and the base fixture tears down; the null check
    // lets a test that never set up a state still tear down.
    void TearDown() override
    {
        views.clear();
        if (state)
            state->server().stop();
        WorkspaceTest::TearDown();
    }

    // The page bar shows while php serves the project.
    AppProject openServed(const QString& name)
    {
        // Waits up to 60 s for the start; these are EXPECTs, so a failed start is reported here
        // but does not stop the test.
        const AppProject project = open(name);
        QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
        EXPECT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
        EXPECT_TRUE(state->server().serverRunning());
        return project;
    }

    // Clicks the page bar's plus and returns the sheet it opens.
    NewPageSheet* openFromPageBar(WorkspaceView& view)
    {
        // The editor tab is selected so its bar shows; hidden bars are skipped, and of several
        // visible ones the last found is used.
        clickTab(view, RightTab::editor);
        PageBar* bar = nullptr;
        for (PageBar* candidate : view.findChildren<PageBar*>())
            if (candidate->isVisible())
                bar = candidate;
        EXPECT_NE(bar, nullptr);
        if (!bar)
            return nullptr;
        // settle gives the presenter time to show the dialog before it is looked up.
        QTest::mouseClick(bar->newPageButton(), Qt::LeftButton);
        settle();
        QDialog* dialog = dialogOf(view);
        EXPECT_NE(dialog, nullptr);
        return dialog ? dialog->findChild<NewPageSheet*>() : nullptr;
    }
    // Returns null while the sheet is closed, which the tests use to check that it closed.
    static QDialog* dialogOf(WorkspaceView& view)
    {
        return view.dialogs()->presenter(QStringLiteral("newPageSheet"))->dialog();
    }
    // Key by key; a letter without a key of its own comes as its text, the
    // way an input method delivers it.
    static void type(NewPageSheet& sheet, const QString& text)
    {
        // For "café" the c, a and f go as key clicks, and the é, at 0x80 or above, goes as a
        // Key_unknown event carrying its text.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(sheet.nameField(), c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, sheet.nameField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        settle();
    }
    static bool shows(const QLabel* label) { return label->isVisible(); }
};

TEST_F(NewPageSheetTest, NamesBecomePagesOrAreRefused)
{
    const AppProject shop = openServed(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    const QString seventy = QStringLiteral("abcdefghij").repeated(7);
    struct Case {
        const char* name;
        QString typed;
        QString path;     // empty: no line
        QString warning;  // empty: none
        QString added;    // empty: nothing added, the sheet stays
    };
    // A page is added only when its slug is free and passes the rule; "?!" reduces to nothing, so
    // it shows no path line, no warning and no enabled button.
    const Case cases[] = {
        {"a name with a space", QStringLiteral("Contact Us!"), QStringLiteral("Will be served at /contact_us"), {},
         QStringLiteral("contact_us")},
        {"separators around", QStringLiteral("--About--"), QStringLiteral("Will be served at /about"), {},
         QStringLiteral("about")},
        {"the home page", QStringLiteral("index"), QStringLiteral("Will be served at /index"), takenText, {}},
        {"leading digit", QStringLiteral("2024 report"), QStringLiteral("Will be served at /2024_report"), ruleText, {}},
        {"letter outside a-z", QStringLiteral("café"), QStringLiteral("Will be served at /café"), ruleText, {}},
        {"70 letters", seventy, QStringLiteral("Will be served at /") + seventy.left(64), {}, seventy.left(64)},
        {"nothing but punctuation", QStringLiteral("?!"), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the sheet afresh from the plus, which empties the name, so no typed text
        // leaks from the previous case.
        NewPageSheet* sheet = openFromPageBar(view);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->nameField()->text(), QString());  // every opening starts empty
        type(*sheet, c.typed);
        EXPECT_EQ(view.workspaceState().newPageName(), c.typed);
        EXPECT_EQ(shows(sheet->pathLabel()), !c.path.isEmpty());
        if (!c.path.isEmpty()) {
            EXPECT_EQ(sheet->pathLabel()->text(), c.path);
        }
        // Each label is tied to one text, so at most one warning shows per case.
        EXPECT_EQ(shows(sheet->takenLabel()), c.warning == takenText);
        EXPECT_EQ(shows(sheet->ruleLabel()), c.warning == ruleText);
        if (c.warning == ruleText) {
            // What the reader sees: the joiners that keep "0–9" on one line are invisible.
            EXPECT_EQ(sheet->ruleLabel()->text().remove(QChar(0x2060)), ruleText);
        }
        EXPECT_EQ(sheet->addButton()->isEnabled(), !c.added.isEmpty());

        // The pages, the current page and a marked status line are kept, so that any change made
        // by a refused attempt is caught.
        const QStringList pagesBefore = state->pages();
        const QString currentBefore = state->currentPage();
        state->setStatusLine(QStringLiteral("before"));
        if (c.added.isEmpty()) {
            // Neither the button nor Return does anything; the sheet stays.
            QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
            QTest::keyClick(sheet->nameField(), Qt::Key_Return);
            settle();
            ASSERT_NE(dialogOf(view), nullptr);
            EXPECT_TRUE(view.workspaceState().isAddingPage());
            EXPECT_EQ(state->pages(), pagesBefore);
            EXPECT_EQ(state->currentPage(), currentBefore);
            EXPECT_EQ(state->statusLine(), QStringLiteral("before"));
            // Cancel closes the sheet and lowers the adding flag.
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            settle();
            EXPECT_FALSE(view.workspaceState().isAddingPage());
            // The text stays until the plus empties it.
            EXPECT_EQ(view.workspaceState().newPageName(), c.typed);
        } else {
            // Return alone adds: the state's list then equals the pages read back from the project
            // folder, and the new page is current with its file on disk.
            QTest::keyClick(sheet->nameField(), Qt::Key_Return);
            settle();
            EXPECT_EQ(state->pages(), ProjectManager::pages(shop));
            EXPECT_TRUE(state->pages().contains(c.added));
            EXPECT_EQ(state->currentPage(), c.added);
            EXPECT_EQ(state->statusLine(), QStringLiteral("Added page \u201C") + c.added +
                                               QStringLiteral("\u201D. Describe it in the chat to build it."));
            EXPECT_TRUE(QFileInfo::exists(shop.path() + QLatin1Char('/') + SurfacePage::pageFileName(c.added)));
        }
        // Both branches leave the sheet closed, which the next case needs before its plus click.
        EXPECT_EQ(dialogOf(view), nullptr);
    }
}

// "Add Page" closes the sheet before the page exists; the page then is
// current and listed.
TEST_F(NewPageSheetTest, AddPageClosesFirstThenAdds)
{
    const AppProject shop = openServed(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    NewPageSheet* sheet = openFromPageBar(view);
    ASSERT_NE(sheet, nullptr);
    // Before typing: the headline, the placeholder, a 13-point monospaced field and an Add button
    // that is off while the field is empty.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetHeadline"))->text(), QStringLiteral("New page"));
    EXPECT_EQ(sheet->nameField()->placeholderText(), QStringLiteral("name (e.g. contact)"));
    EXPECT_EQ(sheet->nameField()->font().pointSize(), 13);
    EXPECT_TRUE(GuiTest::drawsMonospaced(sheet->nameField()->font()));
    EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Add Page"));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    type(*sheet, QStringLiteral("Blog"));

    // Stays empty until isAddingPageChanged fires, then records whether blog.php was already on
    // disk at that moment.
    std::optional<bool> existedWhenClosed;
    QObject::connect(&view.workspaceState(), &WorkspaceState::isAddingPageChanged, &view, [&] {
        existedWhenClosed = QFileInfo::exists(shop.path() + QStringLiteral("/blog.php"));
    });
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    // Checked before settle: the flag and its signal change inside the click itself, while the
    // file does not yet exist.
    ASSERT_TRUE(existedWhenClosed.has_value());
    EXPECT_FALSE(*existedWhenClosed);
    settle();
    EXPECT_EQ(dialogOf(view), nullptr);
    EXPECT_EQ(state->currentPage(), QStringLiteral("blog"));

    // The page now exists: the same name warns.
    sheet = openFromPageBar(view);
    ASSERT_NE(sheet, nullptr);
    type(*sheet, QStringLiteral("Blog"));
    EXPECT_TRUE(sheet->takenLabel()->isVisible());
    EXPECT_FALSE(sheet->addButton()->isEnabled());
}

TEST_F(NewPageSheetTest, Screenshots)
{
    openServed(QStringLiteral("Shop"));
    // Runs once per appearance with its file ending; the views are cleared so each run draws a
    // fresh view.
    inLightAndDark([&](const QString& ending) {
        views.clear();
        WorkspaceView& view = showView();
        // One name for each sheet state (addable, taken and refused), each saved as its own
        // picture.
        for (const auto& [typed, file] : {std::pair{QStringLiteral("Contact Us!"), QStringLiteral("sheet-new-page")},
                                          std::pair{QStringLiteral("index"), QStringLiteral("sheet-new-page-taken")},
                                          std::pair{QStringLiteral("2024 report"), QStringLiteral("sheet-new-page-rule")}}) {
            NewPageSheet* sheet = openFromPageBar(view);
            ASSERT_NE(sheet, nullptr);
            type(*sheet, typed);
            QDialog* dialog = dialogOf(view);
            EXPECT_EQ(dialog->width(), DialogAttachments::newPageFrame.width);
            EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, file + ending));
            // Escape closes the sheet and lowers the adding flag, so the next name opens from the
            // plus again.
            QTest::keyClick(dialog, Qt::Key_Escape);
            settle();
            EXPECT_FALSE(view.workspaceState().isAddingPage());
        }
    });
}

}  // namespace
