#include "ShellFixture.h"

#include "app/GlobalDesignView.h"
#include "app/MainWindow.h"
#include "ui/tabs/DesignSystemView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace {

class GlobalDesignViewTest : public ShellTest {
protected:
    QLineEdit* accentField(QWidget* settings) const
    {
        return settings->findChild<QLineEdit*>(QStringLiteral("AccentField"));
    }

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
    const QString blogDesign = blog.path() + QStringLiteral("/assets/design-system.json");
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    const QByteArray blogBefore = TestSupport::readFile(blogDesign);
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
        QCoreApplication::processEvents();
        const QRect shown(footer->mapTo(area->viewport(), QPoint(0, 0)), footer->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown))
            << "footer at " << shown.y() << "+" << shown.height() << " in a viewport " << area->viewport()->height() << " tall";
    }
    QLineEdit* field = accentField(settings);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("#5b5cf0"));
    const QLabel* title = nullptr;
    for (const QLabel* label : settings->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Default Design System"))
            title = label;
    EXPECT_NE(title, nullptr);

    retype(field, QStringLiteral("#112233"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(DesignSystem::loadGlobalDefaults().accent, QStringLiteral("#112233"));
    EXPECT_TRUE(Platform::userDefaults()->contains(QStringLiteral("designSystemDefaults")));
    auto* form = settings->findChild<DesignSystemView*>();
    ASSERT_NE(form, nullptr);
    // A picker is stored as well.
    QTest::mouseClick(form->option(QStringLiteral("Appearance"), QStringLiteral("Dark")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(DesignSystem::loadGlobalDefaults().appearance, DesignSystem::Appearance::dark);
    EXPECT_EQ(DesignSystem::loadGlobalDefaults().accent, QStringLiteral("#112233"));
    screenshot(*settings, QStringLiteral("shell-settings.png"));
    screenshot(*settings, QStringLiteral("design-global.png"));

    // The open project keeps its file byte for byte; a new one starts with the colour.
    EXPECT_EQ(TestSupport::readFile(blogDesign), blogBefore);
    QFuture<void> created = state->createProject(QStringLiteral("Next"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return created.isFinished(); }, 60000));
    ASSERT_TRUE(state->activeProject().has_value());
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Next"));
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
    DesignSystem::saveGlobalDefaults(teal);
    const QByteArray tealData = Platform::userDefaults()->value(QStringLiteral("designSystemDefaults")).toByteArray();
    const Case cases[] = {
        {"absent", std::nullopt, "#5b5cf0"},
        {"stored", tealData, "#008080"},
        {"undecodable", QByteArray("{not json"), "#5b5cf0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        DesignSystem::saveGlobalDefaults(other);
        EXPECT_EQ(view.design().accent, QString::fromUtf8(c.shown));
    }
}
