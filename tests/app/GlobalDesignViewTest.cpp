/*
 * Tests the settings window's editor for the global default design system, which is opened through
 * the main window's File menu. Edits to the accent field and to pickers are stored in user
 * defaults under "designSystemDefaults" and read back with loadGlobalDefaults. An open project's
 * design file stays unchanged, while a project created afterwards takes the new accent. Other
 * tests check that the view reads the defaults only when it is made, stores typed text as it
 * stands, lets the wheel scroll the form unless a combo box has focus, and closes on Escape.
 */
#include "ShellFixture.h"

#include "app/GlobalDesignView.h"
#include "app/MainWindow.h"
#include "ui/common/WheelInput.h"
#include "ui/tabs/DesignColorRow.h"
#include "ui/tabs/DesignSystemView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class GlobalDesignViewTest : public ShellTest {
protected:
    // Found by object name; a null result is asserted by every caller.
    QLineEdit* accentField(QWidget* settings) const
    {
        return settings->findChild<QLineEdit*>(QStringLiteral("AccentField"));
    }

    // Select-all then Backspace clears the old text, so the typed text replaces it instead of
    // being inserted into it.
    static void retype(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
};

}  // namespace

TEST_F(GlobalDesignViewTest, AccentEditIsStoredAsTheDefaultsAndReachesOnlyNewProjects)
{
    const AppProject blog = makeProject(QStringLiteral("Blog"));
    // The Blog project's design file, snapshotted once the server runs and compared byte for byte
    // later.
    const QString blogDesign = blog.path() + QStringLiteral("/assets/design-system.json");
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    const QByteArray blogBefore = TestSupport::readFile(blogDesign);
    // The file must exist with content; an empty read would make the later byte comparisons pass
    // trivially.
    ASSERT_FALSE(blogBefore.isEmpty());

    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Settings…")));
    QWidget* settings = app->settingsWindow();
    {
        SCOPED_TRACE("the window is as large as its form asks, so the second section shows whole");
        auto* form = settings->findChild<DesignSystemView*>();
        ASSERT_NE(form, nullptr);
        QLabel* footer = form->footer(QStringLiteral("Look & feel"));
        ASSERT_NE(footer, nullptr);
        auto* area = form->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        // Lets the layout settle before the footer's position is mapped into the viewport.
        QCoreApplication::processEvents();
        // The footer's rectangle in viewport coordinates; being contained means the whole "Look &
        // feel" section shows without scrolling.
        const QRect shown(footer->mapTo(area->viewport(), QPoint(0, 0)), footer->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown))
            << "footer at " << shown.y() << "+" << shown.height() << " in a viewport " << area->viewport()->height() << " tall";
    }
    QLineEdit* field = accentField(settings);
    ASSERT_NE(field, nullptr);
    // With nothing stored, the field shows the built-in accent #5b5cf0.
    EXPECT_EQ(field->text(), QStringLiteral("#5b5cf0"));
    const QLabel* title = nullptr;
    for (const QLabel* label : settings->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Default Design System"))
            title = label;
    EXPECT_NE(title, nullptr);

    retype(field, QStringLiteral("#112233"));
    // Return ends the edit, which is what stores the text in the defaults.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(DesignSystem::loadGlobalDefaults().accent, QStringLiteral("#112233"));
    EXPECT_TRUE(Platform::userDefaults()->contains(QStringLiteral("designSystemDefaults")));
    auto* form = settings->findChild<DesignSystemView*>();
    ASSERT_NE(form, nullptr);
    // A picker is stored as well.
    QTest::mouseClick(form->option(QStringLiteral("Appearance"), QStringLiteral("Dark")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(DesignSystem::loadGlobalDefaults().appearance, DesignSystem::Appearance::dark);
    // The accent survives the picker's write, so storing one choice keeps the earlier edit.
    EXPECT_EQ(DesignSystem::loadGlobalDefaults().accent, QStringLiteral("#112233"));
    screenshot(*settings, QStringLiteral("shell-settings.png"));
    screenshot(*settings, QStringLiteral("design-global.png"));

    // The open project keeps its file byte for byte; a new one starts with the colour.
    EXPECT_EQ(TestSupport::readFile(blogDesign), blogBefore);
    // createProject runs in the background; the test waits up to 60 s for its future to finish.
    QFuture<void> created = state->createProject(QStringLiteral("Next"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return created.isFinished(); }, 60000));
    ASSERT_TRUE(state->activeProject().has_value());
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Next"));
    // The new project's design takes the edited default accent, while Blog's bytes, checked next,
    // are untouched.
    EXPECT_EQ(DesignSystem::loadProjectDesign(*state->activeProject()).accent, QStringLiteral("#112233"));
    EXPECT_EQ(TestSupport::readFile(blogDesign), blogBefore);
}

TEST_F(GlobalDesignViewTest, TypedTextIsStoredUnchangedWhenEditingEnds)
{
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Settings…")));
    QWidget* settings = app->settingsWindow();
    QLineEdit* field = accentField(settings);
    ASSERT_NE(field, nullptr);
    QCoreApplication::processEvents();

    // The defaults are stored as they stand: the form validates nothing.
    for (const char* typed : {"#12345g", "red", "#A0b1C2"}) {
        SCOPED_TRACE(typed);
        retype(field, QString::fromUtf8(typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(DesignSystem::loadGlobalDefaults().accent, QString::fromUtf8(typed));
    }
}

TEST_F(GlobalDesignViewTest, DefaultsAreReadOnceWhenTheViewIsMade)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        const char* shown;
    };
    DesignSystem teal;
    teal.accent = QStringLiteral("#008080");
    // Saving through the real path produces the exact bytes a stored default has, reused below as
    // the "stored" case.
    DesignSystem::saveGlobalDefaults(teal);
    const QByteArray tealData = Platform::userDefaults()->value(QStringLiteral("designSystemDefaults")).toByteArray();
    const Case cases[] = {
        {"absent", std::nullopt, "#5b5cf0"},
        {"stored", tealData, "#008080"},
        {"undecodable", QByteArray("{not json"), "#5b5cf0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or removes the stored value before its view is made, which also undoes
        // the previous case's save of #abcdef.
        if (c.stored)
            Platform::userDefaults()->setValue(QStringLiteral("designSystemDefaults"), *c.stored);
        else
            Platform::userDefaults()->remove(QStringLiteral("designSystemDefaults"));
        GlobalDesignView view;
        QLineEdit* field = view.findChild<QLineEdit*>(QStringLiteral("AccentField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
        // Changed behind its back, the view keeps what it read.
        DesignSystem other;
        other.accent = QStringLiteral("#abcdef");
        // Saved after the view was made: design() must still return what was read at construction,
        // not #abcdef.
        DesignSystem::saveGlobalDefaults(other);
        EXPECT_EQ(view.design().accent, QString::fromUtf8(c.shown));
    }
}

TEST_F(GlobalDesignViewTest, TheWheelScrollsTheFormAndMovesAChoiceOnlyWithFocus)
{
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Settings…")));
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // Shorter than its form, as on a small screen: the form scrolls.
    settings->resize(settings->width(), 360);
    auto* form = settings->findChild<DesignSystemView*>();
    ASSERT_NE(form, nullptr);
    auto* area = form->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    // A fresh settings object reads the file again.
    const auto onDisk = [] {
        QCoreApplication::processEvents();
        return Platform::userDefaults()->value(QStringLiteral("designSystemDefaults")).toByteArray();
    };

    struct Case {
        const char* name;
        QComboBox* combo;
        // The stored design once the focused wheel moved the choice one down.
        std::function<bool(const DesignSystem&)> moved;
    };
    // Each case pairs a combo box with a test of the stored design after a focused wheel turn
    // moved it one entry down.
    const Case cases[] = {
        {"border of the secondary button", form->colorRow(QStringLiteral("Secondary button"), QStringLiteral("Border"))->choice(),
         [](const DesignSystem& d) { return d.secondaryButton.border == QStringLiteral("none"); }},
        {"corners of the secondary button", form->buttonCorners(QStringLiteral("Secondary button")),
         [](const DesignSystem& d) { return d.secondaryButton.corners == ButtonDesign::Corners::small; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.combo, nullptr);
        // Focus goes to the form so that the combo box starts without it.
        form->setFocus();
        // A margin of half the viewport keeps the combo box away from the edge and the page
        // scrolled down, so the wheel turn below has room to move it up.
        area->ensureWidgetVisible(c.combo, 0, area->viewport()->height() / 2);
        QCoreApplication::processEvents();
        ASSERT_FALSE(c.combo->hasFocus());
        const QByteArray stored = onDisk();
        const int index = c.combo->currentIndex();
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 0);

        // Passing under the pointer while the user scrolls: the page moves, the choice does not.
        WheelInput::turn(c.combo, 1);
        EXPECT_EQ(c.combo->currentIndex(), index);
        EXPECT_FALSE(c.combo->hasFocus());
        EXPECT_LT(bar->value(), scrolled);
        EXPECT_EQ(onDisk(), stored);

        // Given focus (Tab or a click), the wheel is the choice's own.
        area->ensureWidgetVisible(c.combo);
        c.combo->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.combo->hasFocus());
        const int before = bar->value();
        // With focus, a turn of -1 moves the choice one entry down and the page stays put.
        WheelInput::turn(c.combo, -1);
        EXPECT_EQ(c.combo->currentIndex(), index + 1);
        EXPECT_EQ(bar->value(), before);
        // Waits up to 5 s for the change to reach the stored defaults, then checks that the raw
        // bytes changed too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.moved(DesignSystem::loadGlobalDefaults()); }, 5000));
        EXPECT_NE(onDisk(), stored);
    }
}

TEST_F(GlobalDesignViewTest, EscapeClosesTheSettingsWindow)
{
    MainWindow* window = app->openMainWindow();
    // Escape is tried from a line edit and from a combo box; each round reopens the window from
    // the menu.
    for (const char* focused : {"AccentField", "corners:Primary button"}) {
        SCOPED_TRACE(focused);
        ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Settings…")));
        QWidget* settings = app->settingsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        auto* target = settings->findChild<QWidget*>(QString::fromLatin1(focused));
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(settings->isVisible());
    }
}
