// The export's folder dialog: it opens in the Documents folder, proposes a
// new folder there, and makes the folder the user names when they confirm.
#include "project/ProjectStoreFixture.h"
#include "ui/common/GuiTest.h"
#include "ui/tabs/FolderChooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class FolderChooserTest : public ProjectStoreTest {
protected:
    void SetUp() override
    {
        // The shared GUI application has to exist before the project-store setup runs and before
        // any widget below is made.
        GuiTest::ensureApplication("test_ui_tabs");
        ProjectStoreTest::SetUp();
    }
};

TEST_F(FolderChooserTest, OpensInDocumentsAndMakesTheNewFolderTheUserNames)
{
    const QString documents = Platform::documentsDirectory();
    // A folder named "Shop HTML" already exists, so the dialog has to propose the next free name,
    // "Shop HTML 2", as the selectedFiles check shows.
    QDir().mkpath(documents + QStringLiteral("/Shop HTML"));  // taken: the proposal moves on
    // The whole flow runs once per palette. The suffix names the screenshot and also changes the
    // typed folder name, so the dark pass does not meet the folder the light pass made.
    const std::pair<QPalette, const char*> themes[] = {{GuiTest::lightPalette(), ""},
                                                       {GuiTest::darkPalette(), "-dark"}};
    for (const auto& [palette, suffix] : themes) {
        SCOPED_TRACE(suffix);
        GuiTest::PaletteScope scope(palette);
        QWidget window;
        window.resize(900, 600);
        window.show();
        FolderChooser chooser;
        std::optional<QString> chosen;
        // Counts callback calls, so the wait after the click can tell that exactly one answer has
        // arrived.
        int answers = 0;
        chooser.chooseFolder(&window, QStringLiteral("Shop HTML"), [&](const std::optional<QString>& folder) {
            chosen = folder;
            ++answers;
        });
        // The lookup is by object name under window, so chooseFolder must parent the dialog to the
        // given widget and name it "exportFolderDialog".
        auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("exportFolderDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_EQ(dialog->directory().canonicalPath(), QDir(documents).canonicalPath());
        EXPECT_EQ(dialog->selectedFiles(), QStringList{documents + QStringLiteral("/Shop HTML 2")});
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* choose = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(choose, nullptr);
        // Enabling can lag behind showing the dialog, so the button is polled for up to 5 seconds
        // rather than checked once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return choose->isEnabled(); }, 5000)) << "the proposed new folder can be chosen";
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, QStringLiteral("export-folder-dialog%1.png").arg(QLatin1String(suffix))));

        // The user types a name of their own and clicks Choose.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        const QString own = QStringLiteral("My site%1").arg(QLatin1String(suffix));
        // Selecting all first makes the typed keys replace the proposed name; otherwise "My site"
        // would be appended to "Shop HTML 2".
        name->selectAll();
        QTest::keyClicks(name, own);
        ASSERT_TRUE(QTest::qWaitFor([&] { return choose->isEnabled(); }, 5000));
        QTest::mouseClick(choose, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 10000));
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, documents + QLatin1Char('/') + own);
        // The folder passed to the callback already exists and is empty, so chooseFolder creates
        // the named folder before it answers.
        EXPECT_TRUE(QFileInfo(*chosen).isDir());
        EXPECT_TRUE(QDir(*chosen).isEmpty());
    }

    // Closing without a folder makes nothing.
    QWidget window;
    window.show();
    FolderChooser chooser;
    // Starts with a value so that the wait below can tell a std::nullopt answer apart from no
    // answer at all.
    std::optional<QString> chosen = QStringLiteral("unset");
    chooser.chooseFolder(&window, QStringLiteral("Closed"), [&](const std::optional<QString>& folder) { chosen = folder; });
    auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("exportFolderDialog"));
    ASSERT_NE(dialog, nullptr);
    // reject() closes the dialog the way Cancel would.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.has_value(); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/Closed")));
}

}  // namespace
