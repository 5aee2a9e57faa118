/*
 * Checks that the per-table rows of DatabaseView act on the editor state. "Open in Preview tab"
 * selects the page named like the table when one exists, and runs the state's preview action when
 * one is installed. "Regenerate" hands the table name, with force false, to the generation
 * callback. The fixture makes sure a Qt application exists before the editor state is set up.
 * Buttons are looked up inside the row widget named "table:" plus the table name.
 */
#include "state/EditorStateFixture.h"
#include "ui/common/GuiTest.h"
#include "ui/tabs/DatabaseView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

class TabStandIns : public EditorStateTest {
protected:
    void SetUp() override
    {
        // DatabaseView is a QWidget, so a QApplication must exist before any view is built.
        GuiTest::ensureApplication("test_ui_tabs");
        EditorStateTest::SetUp();
    }

    static QPushButton* button(QWidget& view, const QString& table, const QString& text)
    {
        // Finds the row first, so that two tables whose buttons share a label are told apart.
        QWidget* row = view.findChild<QWidget*>(QStringLiteral("table:") + table);
        if (!row)
            return nullptr;
        // findChildren searches the whole row, so the first button whose text matches exactly is
        // returned, at any depth.
        for (QPushButton* candidate : row->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
};

}  // namespace

TEST_F(TabStandIns, DatabaseRowsOpenTheTablePageAndRegenerate)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    addPage(shop, QStringLiteral("orders"));
    DatabaseSchema schema = DatabaseSchema::empty();
    schema.tables.append(DatabaseSchema::Table{QStringLiteral("orders"), {}, {}, {}, {}});
    schema.tables.append(DatabaseSchema::Table{QStringLiteral("stock"), {}, {}, {}, {}});
    QList<std::pair<QString, bool>> generated;
    // Each call of the generation callback is recorded as a (table, force) pair, in order.
    DatabaseView view(*state, schema, [&](const QString& table, bool force) { generated.append({table, force}); });
    view.show();

    // No preview action installed yet: the page is selected all the same.
    QTest::mouseClick(button(view, QStringLiteral("orders"), QStringLiteral("Open in Preview tab")), Qt::LeftButton);
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders"));

    int previewShown = 0;
    state->setShowPreviewInWorkspace([&] { ++previewShown; });
    state->selectPage(QStringLiteral("index"));
    QTest::mouseClick(button(view, QStringLiteral("stock"), QStringLiteral("Open in Preview tab")), Qt::LeftButton);
    // There is no "stock" page, so the selection stays on "index", yet the preview action still
    // runs.
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));  // no "stock" page
    EXPECT_EQ(previewShown, 1);
    QTest::mouseClick(button(view, QStringLiteral("orders"), QStringLiteral("Open in Preview tab")), Qt::LeftButton);
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders"));
    EXPECT_EQ(previewShown, 2);

    QTest::mouseClick(button(view, QStringLiteral("stock"), QStringLiteral("Regenerate")), Qt::LeftButton);
    // A single pair with force false proves that Regenerate asks once and does not force.
    EXPECT_EQ(generated, (QList<std::pair<QString, bool>>{{QStringLiteral("stock"), false}}));
}
