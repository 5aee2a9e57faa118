// The filter sheet of a page row: its derived values, the sheet as the user
// meets it in the workspace window, and what it stores through the real
// design state (and how php then serves the row).
#include "DataProjectFixture.h"
#include "SheetLooks.h"

#include "data/PageDesign.h"
#include "surface/SurfacePageReaders.h"
#include "ui/workspace/DialogAttachments.h"
#include "ui/workspace/FilterSheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using nlohmann::json;

namespace {

// The one refusal caption every unusable value gets, compared word for word.
const QString refusalText =
    QStringLiteral("This value can\u2019t be used: up to 64 letters, digits, spaces and . _ @ : / ( ) -.");

// Index 0 is titled "Filter component 1". Column choices always start with "None" carrying an
// empty column. Each column is then titled from its name, for example order_items becomes "Order
// Items". A column with the third flag set is still listed, and an empty column list still yields
// "None".
TEST(FilterSheetLogic, TitleAndColumnChoices)
{
    EXPECT_EQ(FilterSheet::title(0), QStringLiteral("Filter component 1"));
    EXPECT_EQ(FilterSheet::title(3), QStringLiteral("Filter component 4"));
    using FT = DatabaseSchema::FieldType;
    using C = FilterSheet::Choice;
    EXPECT_EQ(FilterSheet::columnChoices({{"order_items", FT::text, false}, {"status", FT::text, true}}),
              (QList<C>{{"None", ""}, {"Order Items", "order_items"}, {"Status", "status"}}));
    EXPECT_EQ(FilterSheet::columnChoices({}), (QList<C>{{"None", ""}}));
}

// trimmedValue strips only spaces and tabs at the ends, so a line break survives trimming and is
// then refused. The 64-character limit is counted after trimming: 2 spaces + 64 letters + 1 tab is
// 67 typed characters, and it still applies.
TEST(FilterSheetLogic, ValueIsTrimmedOfSpacesAndTabsAndMustBeUsable)
{
    struct Case {
        const char* name;
        QString typed;
        QString trimmed;
        bool applies;  // with a column chosen
        bool refused;  // the red caption shows
    };
    // "empty" is neither usable nor refused, so no caption shows for an untouched field. "only
    // spaces" trims to empty as well, but it is refused.
    const Case cases[] = {
        {"spaces and tabs around", QStringLiteral(" \tpaid\t "), QStringLiteral("paid"), true, false},
        {"space inside kept", QStringLiteral("a b"), QStringLiteral("a b"), true, false},
        {"punctuation of the rule", QStringLiteral("a_b.c@d:e/f(g)-h"), QStringLiteral("a_b.c@d:e/f(g)-h"), true, false},
        {"line break stays and is refused", QStringLiteral("paid\n"), QStringLiteral("paid\n"), false, true},
        {"line break before", QStringLiteral("\npaid"), QStringLiteral("\npaid"), false, true},
        {"empty", QString(), QString(), false, false},
        {"only spaces", QStringLiteral("  \t "), QString(), false, true},
        {"other punctuation", QStringLiteral("paid!"), QStringLiteral("paid!"), false, true},
        {"letters outside ASCII", QStringLiteral("café"), QStringLiteral("café"), false, true},
        {"64 characters", QString(64, u'a'), QString(64, u'a'), true, false},
        {"65 characters", QString(65, u'a'), QString(65, u'a'), false, true},
        {"64 after trimming", QStringLiteral("  ") + QString(64, u'a') + QStringLiteral("\t"), QString(64, u'a'), true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FilterSheet::trimmedValue(c.typed), c.trimmed);
        EXPECT_EQ(FilterSheet::canApply(QStringLiteral("status"), c.typed), c.applies);
        // With no column chosen nothing can be applied, whatever the value.
        EXPECT_FALSE(FilterSheet::canApply(QString(), c.typed));
        EXPECT_EQ(FilterSheet::valueRefusal(c.typed), c.refused ? refusalText : QString());
    }
}

// Remove depends only on a stored filter column. A stored value alone, a row limit, default
// options or no options at all leave it disabled.
TEST(FilterSheetLogic, RemoveNeedsAStoredFilterColumn)
{
    ViewOptions none;
    ViewOptions limitOnly;
    limitOnly.rowLimit = 50;
    ViewOptions valueOnly;
    valueOnly.filterValue = QStringLiteral("paid");
    ViewOptions filtered;
    filtered.filterColumn = QStringLiteral("status");
    EXPECT_FALSE(FilterSheet::canRemove(std::nullopt));
    EXPECT_FALSE(FilterSheet::canRemove(none));
    EXPECT_FALSE(FilterSheet::canRemove(limitOnly));
    EXPECT_FALSE(FilterSheet::canRemove(valueOnly));
    EXPECT_TRUE(FilterSheet::canRemove(filtered));
}

// Options carrying just a filter column and value, everything else at its default.
ViewOptions filterOn(const char* column, const char* value)
{
    ViewOptions options;
    options.filterColumn = QString::fromUtf8(column);
    options.filterValue = QString::fromUtf8(value);
    return options;
}

// Orders with two text columns, and a table of numbers only.
DatabaseSchema sheetSchema()
{
    using FT = DatabaseSchema::FieldType;
    DatabaseSchema schema;
    // "orders" has two text columns beside a number and a date, so the sheet should offer only
    // Customer and Status. "totals" has no text column, which the screenshot test uses for the
    // sheet without a column box.
    schema.tables = {
        {QStringLiteral("orders"),
         {{QStringLiteral("customer"), FT::text, false}, {QStringLiteral("status"), FT::text, false},
          {QStringLiteral("total"), FT::number, false}, {QStringLiteral("placed"), FT::date, false}},
         std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("totals"), {{QStringLiteral("amount"), FT::number, false}}, std::nullopt, std::nullopt,
         std::nullopt},
    };
    return schema;
}

class FilterSheetTest : public DataProjectTest {
protected:
    // The shop with the orders table on the home page's primary row.
    void openShop(const std::optional<ViewOptions>& options = std::nullopt)
    {
        openDataProject(sheetSchema());
        // Puts "orders" on row 0 of the home page with the given options. On failure, the status
        // line is streamed to explain why.
        ASSERT_TRUE(state->design().setRowDesign(project, QStringLiteral("index"), QStringLiteral("orders"),
                                                 QStringLiteral("table"), options, 0))
            << state->statusLine().toStdString();
    }

    // Opens the row's sheet the way its Options menu does.
    FilterSheet* openSheet(WorkspaceView& view, int row)
    {
        // Setting the row in the workspace state is what opens the sheet; settle lets the
        // presenter build the dialog before it is looked up.
        view.workspaceState().setFilterSheetRow(row);
        settle();
        QDialog* dialog = view.dialogs()->presenter(QStringLiteral("filterSheet"))->dialog();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_NE(dialog, nullptr);
        return dialog ? dialog->findChild<FilterSheet*>() : nullptr;
    }
    static bool isOpen(WorkspaceView& view)
    {
        return view.dialogs()->presenter(QStringLiteral("filterSheet"))->dialog() != nullptr;
    }
    static QString headline(const FilterSheet& sheet)
    {
        return sheet.findChild<QLabel*>(QStringLiteral("sheetHeadline"))->text();
    }

    // Picks an entry of the column box with the arrow keys, as the keyboard does.
    static void chooseColumn(QComboBox* box, const QString& title)
    {
        const int target = box->findText(title);
        ASSERT_GE(target, 0) << title.toStdString();
        // Each key press moves one step toward the target. The loop is bounded by the item count,
        // so it ends even if a key fails to move the box, and the ASSERT after it catches that
        // case.
        for (int i = 0; i < box->count() && box->currentIndex() != target; ++i)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), target);
        settle();
    }
    // Replaces the field's text by typing.
    static void typeValue(QLineEdit* field, const QString& text)
    {
        // Select-all plus Backspace empties the field first. keyClicks then types each character,
        // so the state sees every intermediate edit as a user would produce it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        settle();
    }

    // The home page's options object in pages.json, or a null json when the entry has no
    // "options".
    json primaryOptions() const { return fileJson(QStringLiteral("assets/pages.json"))["index"].value("options", json()); }
};

TEST_F(FilterSheetTest, OpensWithTheRowsFilterOrWithNone)
{
    openShop(filterOn("status", "paid"));
    WorkspaceView& view = showView();

    FilterSheet* sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(headline(*sheet), QStringLiteral("Filter component 1"));
    QComboBox* box = sheet->columnBox();
    ASSERT_NE(box, nullptr);
    QStringList titles;
    for (int i = 0; i < box->count(); ++i)
        titles << box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
    // Only the text columns are listed: total (number) and placed (date) are left out.
    EXPECT_EQ(titles, (QStringList{"None=", "Customer=customer", "Status=status"}));
    EXPECT_EQ(box->currentText(), QStringLiteral("Status"));
    EXPECT_TRUE(sheet->valueField()->isVisible());
    EXPECT_EQ(sheet->valueField()->text(), QStringLiteral("paid"));
    EXPECT_EQ(sheet->valueField()->placeholderText(), QStringLiteral("Equals\u2026"));
    EXPECT_EQ(sheet->valueField()->toolTip(),
              QStringLiteral("Show only rows where this column equals the value (letters, digits, spaces and basic "
                             "punctuation)"));
    EXPECT_FALSE(sheet->refusalLabel()->isVisible());
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    EXPECT_TRUE(sheet->removeButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("filterNote"))->text(),
              QStringLiteral("Exact match on the column's value. Letters, digits, spaces and basic punctuation."));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(isOpen(view));

    // Without a filter: "None", no field, neither button.
    ASSERT_TRUE(state->design().setRowDesign(project, QStringLiteral("index"), std::nullopt, std::nullopt, ViewOptions{}, 0));
    sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    box = sheet->columnBox();
    EXPECT_EQ(box->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(sheet->valueField()->isVisible());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    EXPECT_FALSE(sheet->removeButton()->isEnabled());

    // A column shows the field; a value makes Apply possible; "None" hides
    // the field and Apply goes again.
    chooseColumn(box, QStringLiteral("Customer"));
    EXPECT_EQ(view.workspaceState().filterColumnChoice(), QStringLiteral("customer"));
    EXPECT_TRUE(sheet->valueField()->isVisible());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());  // nothing typed yet
    EXPECT_FALSE(sheet->refusalLabel()->isVisible());
    typeValue(sheet->valueField(), QStringLiteral("Ada"));
    EXPECT_EQ(view.workspaceState().filterValueChoice(), QStringLiteral("Ada"));
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    chooseColumn(box, QStringLiteral("None"));
    EXPECT_EQ(view.workspaceState().filterColumnChoice(), QString());
    EXPECT_FALSE(sheet->valueField()->isVisible());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
}

// Apply stores the trimmed value on the row it was opened for and php then
// serves only the matching records; Cancel stores nothing; Remove clears both
// fields.
TEST_F(FilterSheetTest, ApplyCancelAndRemoveThroughTheState)
{
    openShop();
    // A separate php server over the project directory, used to check what the page actually
    // serves once the filter is stored.
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    // The first request makes the tables; then two orders of different status.
    ASSERT_EQ(TestSupport::httpGet(server.port(), QStringLiteral("/")).status, 200);
    // php inserts the two orders into the project database; $argv[1] is the path given after the
    // script.
    const auto inserted = TestSupport::run(
        TestSupport::phpPath(),
        {QStringLiteral("-r"),
         QStringLiteral("$p = new PDO('sqlite:' . $argv[1]);"
                        "$p->exec(\"INSERT INTO orders (customer, status, total) VALUES ('Adaline', 'paid', 20), "
                        "('Bertrand', 'open', 10)\");"),
         projectFile(QStringLiteral("data/project.sqlite"))});
    ASSERT_EQ(inserted.exitCode, 0) << inserted.err.toStdString();
    const auto served = [&] { return TestSupport::httpGet(server.port(), QStringLiteral("/")).body; };
    // Before any filter is stored, both customers are served.
    ASSERT_TRUE(served().contains("Bertrand"));

    WorkspaceView& view = showView();
    // Every file an apply could write: the primary rows in pages.json, the extra rows in
    // page-rows.json, and the home page's surface file.
    const QStringList files = {QStringLiteral("assets/pages.json"), QStringLiteral("assets/page-rows.json"),
                               SurfacePage::pageFileName(QStringLiteral("index"))};
    const auto snapshot = [&] {
        QList<QByteArray> bytes;
        for (const QString& file : files)
            bytes << fileBytes(file);
        return bytes;
    };

    // Cancel after edits leaves every file as it was.
    const QList<QByteArray> before = snapshot();
    FilterSheet* sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    chooseColumn(sheet->columnBox(), QStringLiteral("Status"));
    typeValue(sheet->valueField(), QStringLiteral("paid"));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(isOpen(view));
    EXPECT_EQ(snapshot(), before);

    // Apply: the value as pasted, spaces and tabs around it.
    sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->columnBox()->currentText(), QStringLiteral("None"));  // nothing was stored
    chooseColumn(sheet->columnBox(), QStringLiteral("Status"));
    sheet->valueField()->selectAll();
    // insert puts the whole pasted string in at once, tabs included, the way a paste would.
    sheet->valueField()->insert(QStringLiteral(" \tpaid\t "));
    settle();
    // The workspace state keeps the raw text; trimming happens only when the filter is stored.
    EXPECT_EQ(view.workspaceState().filterValueChoice(), QStringLiteral(" \tpaid\t "));
    ASSERT_TRUE(sheet->applyButton()->isEnabled());
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(isOpen(view));
    EXPECT_FALSE(view.workspaceState().filterSheetRow());
    EXPECT_EQ(primaryOptions(), json::parse(R"({"filterColumn": "status", "filterValue": "paid"})"));
    const QByteArray filtered = served();
    EXPECT_TRUE(filtered.contains("Adaline")) << filtered.left(3000).toStdString();
    EXPECT_FALSE(filtered.contains("Bertrand"));

    // Opened again: the stored filter; Remove clears column and value.
    sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->columnBox()->currentText(), QStringLiteral("Status"));
    EXPECT_EQ(sheet->valueField()->text(), QStringLiteral("paid"));
    QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(isOpen(view));
    // Remove leaves an empty options object, with no empty filter keys left behind.
    EXPECT_EQ(primaryOptions(), json::object());
    EXPECT_TRUE(served().contains("Bertrand"));
    sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->columnBox()->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
}

// The fourth component is the third extra row: only that row gets the filter.
TEST_F(FilterSheetTest, AnExtraRowGetsItsOwnFilter)
{
    openShop();
    // Three extra rows after the primary one make row 3 the fourth component.
    for (int i = 0; i < 3; ++i)
        state->design().addRow(project, QStringLiteral("index"));
    for (int row = 1; row <= 3; ++row)
        ASSERT_TRUE(state->design().setRowDesign(project, QStringLiteral("index"), QStringLiteral("orders"),
                                                 QStringLiteral("table"), std::nullopt, row));
    const json primaryBefore = fileJson(QStringLiteral("assets/pages.json"));
    json expected = fileJson(QStringLiteral("assets/page-rows.json"));
    WorkspaceView& view = showView();

    FilterSheet* sheet = openSheet(view, 3);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(headline(*sheet), QStringLiteral("Filter component 4"));
    chooseColumn(sheet->columnBox(), QStringLiteral("Customer"));
    typeValue(sheet->valueField(), QStringLiteral("Ada Lovelace"));
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    settle();

    // page-rows.json lists only the extra rows, starting at row 1, so row 3 is element 2 of the
    // home page's array.
    expected["index"][2]["options"] = json::parse(R"({"filterColumn": "customer", "filterValue": "Ada Lovelace"})");
    EXPECT_EQ(fileJson(QStringLiteral("assets/page-rows.json")), expected);
    EXPECT_EQ(fileJson(QStringLiteral("assets/pages.json")), primaryBefore);
}

// A value the page would not filter by cannot be applied, and says why;
// a stored one is shown as it is.
TEST_F(FilterSheetTest, AnUnusableValueIsRefusedInWords)
{
    openShop();
    WorkspaceView& view = showView();
    const QByteArray designs = fileBytes(QStringLiteral("assets/pages.json"));

    FilterSheet* sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    chooseColumn(sheet->columnBox(), QStringLiteral("Status"));
    typeValue(sheet->valueField(), QStringLiteral("paid!"));
    EXPECT_TRUE(sheet->refusalLabel()->isVisible());
    EXPECT_EQ(sheet->refusalLabel()->text(), refusalText);
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    // Neither clicking the disabled Apply nor pressing Return in the field stores the refused
    // value or closes the sheet.
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    QTest::keyClick(sheet->valueField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(fileBytes(QStringLiteral("assets/pages.json")), designs);
    ASSERT_TRUE(isOpen(view));

    // Mended by typing: the caption goes, Apply comes back.
    QTest::keyClick(sheet->valueField(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(sheet->refusalLabel()->isVisible());
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();

    // A value stored elsewhere that the page ignores: read as it is, removable.
    ASSERT_TRUE(state->design().setRowDesign(project, QStringLiteral("index"), std::nullopt, std::nullopt,
                                             filterOn("status", "paid; open"), 0));
    sheet = openSheet(view, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->valueField()->text(), QStringLiteral("paid; open"));
    EXPECT_TRUE(sheet->refusalLabel()->isVisible());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    EXPECT_TRUE(sheet->removeButton()->isEnabled());
}

// Without an open project the buttons only close the sheet.
TEST_F(FilterSheetTest, WithoutAProjectApplyAndRemoveOnlyClose)
{
    openShop(filterOn("status", "paid"));
    WorkspaceView& view = showView();
    // A listing of every path, so the test can show that no file is added or removed, not just
    // that pages.json is unchanged.
    const QStringList files = tree(project.path());
    const QByteArray designs = fileBytes(QStringLiteral("assets/pages.json"));
    state->setActiveProject(std::nullopt);
    settle();

    for (const char* button : {"applyButton", "removeButton"}) {
        SCOPED_TRACE(button);
        FilterSheet* sheet = openSheet(view, 0);
        ASSERT_NE(sheet, nullptr);
        typeValue(sheet->valueField(), QStringLiteral("open"));
        auto* pressed = sheet->findChild<QPushButton*>(QString::fromLatin1(button));
        // Apply is enabled because the stored column plus "open" is a usable filter; only the
        // missing project keeps anything from being stored.
        ASSERT_TRUE(pressed->isEnabled());
        QTest::mouseClick(pressed, Qt::LeftButton);
        settle();
        EXPECT_FALSE(isOpen(view));
        EXPECT_EQ(tree(project.path()), files);
        EXPECT_EQ(fileBytes(QStringLiteral("assets/pages.json")), designs);
    }
}

TEST_F(FilterSheetTest, Screenshots)
{
    openShop(filterOn("customer", "Ada"));  // so "Remove filter" shows enabled
    // Row 1 shows "totals", which has no text column, for the no-columns screenshot.
    state->design().addRow(project, QStringLiteral("index"));
    ASSERT_TRUE(state->design().setRowDesign(project, QStringLiteral("index"), QStringLiteral("totals"),
                                             QStringLiteral("table"), std::nullopt, 1));
    inLightAndDark([&](const QString& ending) {
        // The view is rebuilt on each pass, so the window picks up the current light or dark
        // appearance.
        views.clear();
        WorkspaceView& view = showView();

        FilterSheet* sheet = openSheet(view, 0);
        ASSERT_NE(sheet, nullptr);
        chooseColumn(sheet->columnBox(), QStringLiteral("Status"));
        typeValue(sheet->valueField(), QStringLiteral("paid"));
        QDialog* dialog = view.dialogs()->presenter(QStringLiteral("filterSheet"))->dialog();
        EXPECT_EQ(dialog->width(), DialogAttachments::filterFrame.width);
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, QStringLiteral("sheet-filter") + ending));
        // "&" is not among the allowed punctuation, so this screenshot shows the refusal caption.
        typeValue(sheet->valueField(), QStringLiteral("paid & open"));
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, QStringLiteral("sheet-filter-refused") + ending));
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        settle();

        sheet = openSheet(view, 1);
        ASSERT_NE(sheet, nullptr);
        // With no text columns there is no column box and no buttons at all. Escape is then the
        // only way out, and it clears the sheet's row in the workspace state.
        EXPECT_EQ(sheet->columnBox(), nullptr);
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("noColumnsText"))->text(),
                  QStringLiteral("This table has no text columns to filter."));
        EXPECT_TRUE(sheet->findChildren<QPushButton*>().isEmpty());
        dialog = view.dialogs()->presenter(QStringLiteral("filterSheet"))->dialog();
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, QStringLiteral("sheet-filter-no-columns") + ending));
        QTest::keyClick(dialog, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(view.workspaceState().filterSheetRow());
    });
}

}  // namespace
