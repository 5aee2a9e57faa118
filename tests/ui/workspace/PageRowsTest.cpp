// The dynamic content rows of the current page: what each row shows, what
// its controls write through the real design state, and that drawing them
// never writes anything.
#include "DataProjectFixture.h"
#include "ui/common/MenuClicks.h"

#include "ui/common/Divider.h"
#include "ui/common/MenuLabelButton.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/PageBar.h"
#include "ui/workspace/PageRows.h"
#include "ui/workspace/PageRowsArea.h"
#include "ui/workspace/PageRowsView.h"

#include "data/PageDesign.h"
#include "state/PreviewSession.h"
#include "surface/SurfacePageReaders.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using nlohmann::json;

namespace {

// Builds a design from a table and a view type only, leaving the last two members unset; tests
// that need a chart mark or options set them afterwards.
PageDesign design(const char* table, const char* viewType)
{
    return PageDesign{QString::fromLatin1(table), QString::fromLatin1(viewType), std::nullopt, std::nullopt};
}

// One row as the logic decides it, flattened for comparison.
struct RowFacts {
    // Position among all rows, with the primary at 0.
    int index;
    QString title;
    // The name the style menu shows; it reads "None" without a table and for a view type it does
    // not know.
    QString styleTitle;
    bool hasTable;
    // Whether the row gets an options menu: only with a table, even when its view type is not
    // known.
    bool showsOptions;
    // True only for the last row, the one that carries the add button.
    bool isLast;
    QString titleTip;
    QString styleTip;
    QString removeTip;
    bool operator==(const RowFacts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RowFacts& r)
{
    return out << r.index << " " << r.title.toStdString() << " [" << r.styleTitle.toStdString() << "] table "
               << r.hasTable << " options " << r.showsOptions << " last " << r.isLast << " / "
               << r.titleTip.toStdString() << " / " << r.styleTip.toStdString() << " / " << r.removeTip.toStdString();
}

// Expected tooltips: the title tip tells the primary row from added ones, the style tip depends on
// whether a table is chosen and which row it is, and the remove tip depends on whether the row is
// the primary.
const QString primaryTip = QStringLiteral("The page's primary view — cannot be removed");
const QString extraTip = QStringLiteral("Added dynamic content");
const QString chooseFirst = QStringLiteral("Choose a table first");
const QString kindTip = QStringLiteral("The kind of view");
const QString addedTip = QStringLiteral("Added views show charts or a table");
const QString keepPrimary = QStringLiteral("The primary view cannot be removed — pick another table or style instead");
const QString removeTip = QStringLiteral("Remove this row");

// Flattens each row of PageRows::rows together with its three tooltips, so one comparison covers
// the logic for a whole page.
QList<RowFacts> facts(const std::optional<PageDesign>& primary, const QList<PageDesign>& extras)
{
    QList<RowFacts> result;
    for (const PageRows::Row& row : PageRows::rows(primary, extras))
        result << RowFacts{row.index,          PageRows::title(row),        row.styleTitle,
                           row.hasTable,       row.showsOptions,            row.isLast,
                           PageRows::titleToolTip(row), PageRows::styleToolTip(row), PageRows::removeToolTip(row)};
    return result;
}

}  // namespace

TEST(PageRowsLogic, RowsFollowTheStoredDesigns)
{
    struct Case {
        const char* name;
        std::optional<PageDesign> primary;
        QList<PageDesign> extras;
        QList<RowFacts> expected;
    };
    // A primary row always comes first, even with no design stored; without a table its style
    // reads "None" and shows no options whatever view type is stored; extras count on from 1, and
    // only the final row is marked last.
    const Case cases[] = {
        {"no design yet", std::nullopt, {},
         {{0, "Component 1", "None", false, false, true, primaryTip, chooseFirst, keepPrimary}}},
        {"table chosen, no style", design("orders", "none"), {},
         {{0, "Component 1", "None", true, false, true, primaryTip, kindTip, keepPrimary}}},
        {"a style without a table", design("", "dashboard"), {},
         {{0, "Component 1", "None", false, false, true, primaryTip, chooseFirst, keepPrimary}}},
        {"every view type",
         design("orders", "dashboard"),
         {design("", "none"), design("customers", "table"), design("orders", "editor"), design("orders", "charts"),
          design("orders", "gallery")},
         {{0, "Component 1", "Dashboard", true, true, false, primaryTip, kindTip, keepPrimary},
          {1, "Component 2", "None", false, false, false, extraTip, chooseFirst, removeTip},
          {2, "Component 3", "Table", true, true, false, extraTip, addedTip, removeTip},
          {3, "Component 4", "Editor", true, true, false, extraTip, addedTip, removeTip},
          {4, "Component 5", "Charts", true, true, false, extraTip, addedTip, removeTip},
          // An unknown view reads "None" but still has its options.
          {5, "Component 6", "None", true, true, true, extraTip, addedTip, removeTip}}},
        {"extra rows without a primary design", std::nullopt, {design("customers", "charts")},
         {{0, "Component 1", "None", false, false, false, primaryTip, chooseFirst, keepPrimary},
          {1, "Component 2", "Charts", true, true, true, extraTip, addedTip, removeTip}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(facts(c.primary, c.extras), c.expected);
    }
}

TEST(PageRowsLogic, TableAndStyleChoices)
{
    using FT = DatabaseSchema::FieldType;
    // Only orders and "Customers 2" qualify: "archive" has its third member false and "drafts" has
    // no fields, so both are left out, while a missing third member counts as offered.
    DatabaseSchema schema;
    schema.tables = {
        {"orders", {{"total", FT::number, false}}, std::nullopt, std::nullopt, std::nullopt},
        {"archive", {{"title", FT::text, false}}, false, std::nullopt, std::nullopt},
        {"drafts", {}, true, std::nullopt, std::nullopt},
        {"Customers 2", {{"name", FT::text, false}}, true, std::nullopt, std::nullopt},
    };
    using C = PageRows::Choice;
    // "None" with an empty value comes first, and names stay as stored, spaces and capitals
    // included.
    EXPECT_EQ(PageRows::tableChoices(schema), (QList<C>{{"None", ""}, {"orders", "orders"}, {"Customers 2", "Customers 2"}}));
    EXPECT_EQ(PageRows::tableChoices(DatabaseSchema::empty()), (QList<C>{{"None", ""}}));
    // true gives the four kinds the primary row's menu offers, false the two an added row offers.
    EXPECT_EQ(PageRows::styleChoices(true),
              (QList<C>{{"None", "none"}, {"Dashboard", "dashboard"}, {"Charts", "charts"}, {"Table", "table"}}));
    EXPECT_EQ(PageRows::styleChoices(false), (QList<C>{{"Charts", "charts"}, {"Table", "table"}}));
}

// The rows drawn under a page bar, as both tabs show them, over a real state.
class PageRowsTest : public DataProjectTest {
protected:
    void SetUp() override
    {
        DataProjectTest::SetUp();
        workspace = std::make_unique<WorkspaceState>(*state);
    }
    void TearDown() override
    {
        host.reset();
        workspace.reset();
        DataProjectTest::TearDown();
    }

    // Stacks bar, divider, rows area and divider over a stretch, as a tab shows them; the layout
    // gives area to host, so resetting host in TearDown deletes it and leaves area dangling.
    void showRows()
    {
        host = std::make_unique<QWidget>();
        host->setObjectName(QStringLiteral("rowsHost"));
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new PageBar(*state, *workspace));
        column->addWidget(makeDivider());
        area = new PageRowsArea(*state, *workspace);
        column->addWidget(area);
        column->addWidget(makeDivider());
        column->addStretch(1);
        host->resize(900, 260);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        settle();
    }

    // The row widgets may be replaced on a redraw, so the tests look a row up again after each
    // change instead of keeping it.
    PageRowsView& rows() const { return *area->pageRows(); }
    const PageRowsView::RowWidgets& row(int index) const { return rows().rowWidgets().at(index); }
    QStringList titles() const
    {
        QStringList result;
        for (const PageRowsView::RowWidgets& r : rows().rowWidgets())
            result << static_cast<QLabel*>(r.title)->text();
        return result;
    }
    // Indices of the rows that carry an add button; every check expects only the last one.
    QList<int> rowsWithAddButton() const
    {
        QList<int> result;
        for (qsizetype i = 0; i < rows().rowWidgets().size(); ++i)
            if (rows().rowWidgets().at(i).addButton)
                result << int(i);
        return result;
    }
    // currentText is empty when the stored table is not among the entries.
    static QString pickerText(const PageRowsView::RowWidgets& r) { return r.tablePicker->currentText(); }
    static QStringList pickerEntries(const PageRowsView::RowWidgets& r)
    {
        QStringList entries;
        for (int i = 0; i < r.tablePicker->count(); ++i)
            entries << r.tablePicker->itemText(i);
        return entries;
    }

    // An ASSERT inside a void helper returns from the helper only, so the calling test goes on
    // after a failed choice; settle lets the change finish before anything is read.
    void chooseTable(int index, const QString& table)
    {
        ASSERT_TRUE(MenuClicks::choose(row(index).tablePicker, table)) << table.toStdString();
        settle();
    }
    void chooseStyle(int index, const QString& style)
    {
        ASSERT_TRUE(MenuClicks::choose(row(index).styleMenu, style)) << style.toStdString();
        settle();
    }
    void click(QToolButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    std::unique_ptr<WorkspaceState> workspace;
    std::unique_ptr<QWidget> host;
    PageRowsArea* area = nullptr;
};

TEST_F(PageRowsTest, APageWithoutADesignOffersItsTablesAndWaitsForOne)
{
    openDataProject();
    showRows();
    // With no stored design the page still has its one primary row.
    ASSERT_EQ(rows().rowWidgets().size(), 1);
    const PageRowsView::RowWidgets& first = row(0);
    EXPECT_EQ(static_cast<QLabel*>(first.title)->text(), "Component 1");
    EXPECT_EQ(first.title->toolTip(), primaryTip);
    EXPECT_EQ(pickerText(first), "None");
    // The excluded table and the one without fields are not offered.
    EXPECT_EQ(pickerEntries(first), (QStringList{"None", "orders", "customers"}));
    EXPECT_EQ(first.tablePicker->width(), PageRowsView::tablePickerWidth);
    EXPECT_EQ(first.tablePicker->toolTip(), "Which table this row reads live");
    EXPECT_EQ(first.styleMenu->labelText(), "None");
    EXPECT_EQ(SymbolIcon::symbolOf(first.styleMenu->chevronLabel()), "chevron.up.chevron.down");
    // Without a table the style menu is off, and so is the primary row's remove button; only the
    // picker and the add button are active.
    EXPECT_FALSE(first.styleMenu->isEnabled());
    EXPECT_EQ(first.styleMenu->toolTip(), chooseFirst);
    EXPECT_FALSE(first.removeButton->isEnabled());
    EXPECT_EQ(first.removeButton->toolTip(), keepPrimary);
    EXPECT_EQ(SymbolIcon::symbolOf(first.removeButton), "trash");
    ASSERT_NE(first.addButton, nullptr);
    EXPECT_EQ(SymbolIcon::symbolOf(first.addButton), "plus.circle");
    EXPECT_EQ(first.addButton->toolTip(), PageRows::addToolTip);
    // No options menu while the row has no table.
    EXPECT_EQ(first.optionsMenu, nullptr);
    // Showing the rows writes nothing; the design file appears only with the first choice.
    EXPECT_FALSE(QFileInfo::exists(projectFile("assets/pages.json")));

    // A table: stored with no view yet; the style opens up but stays "None".
    chooseTable(0, "orders");
    EXPECT_EQ(fileJson("assets/pages.json"), json::parse(R"({"index": {"table": "orders", "viewType": "none"}})"));
    EXPECT_EQ(pickerText(row(0)), "orders");
    EXPECT_TRUE(row(0).styleMenu->isEnabled());
    EXPECT_EQ(row(0).styleMenu->labelText(), "None");
    EXPECT_EQ(row(0).styleMenu->toolTip(), kindTip);
    EXPECT_EQ(row(0).optionsMenu, nullptr);

    // The primary row's style menu offers four kinds; "Charts" generates the page.
    const QByteArray blank = fileBytes(SurfacePage::pageFileName("index"));
    QStringList offered;
    ASSERT_TRUE(MenuClicks::choose(row(0).styleMenu, {}, [&](QMenu&) { offered = MenuClicks::openMenuTitles(); }));
    EXPECT_EQ(offered, (QStringList{"None", "Dashboard", "Charts", "Table"}));
    chooseStyle(0, "Charts");
    EXPECT_EQ(fileJson("assets/pages.json"), json::parse(R"({"index": {"table": "orders", "viewType": "charts"}})"));
    EXPECT_EQ(row(0).styleMenu->labelText(), "Charts");
    EXPECT_NE(fileBytes(SurfacePage::pageFileName("index")), blank);
    EXPECT_TRUE(fileBytes(SurfacePage::pageFileName("index")).contains("Chart"));

    // "None" in the picker takes the view away with the table.
    chooseTable(0, "None");
    // The picker's "None" stores an empty table with the "none" view, and the status line says the
    // page went blank.
    EXPECT_EQ(fileJson("assets/pages.json"), json::parse(R"({"index": {"table": "", "viewType": "none"}})"));
    EXPECT_EQ(state->statusLine(), "Reset “index” to a blank page.");
    EXPECT_FALSE(row(0).styleMenu->isEnabled());
}

TEST_F(PageRowsTest, ExtraRowsAreNumberedByPositionAndCappedAtSix)
{
    openDataProject();
    showRows();
    // Three clicks on the add button of whichever row is last give four rows; the button moves to
    // the new last row each time.
    for (int i = 0; i < 3; ++i)
        click(row(int(rows().rowWidgets().size()) - 1).addButton);
    EXPECT_EQ(titles(), (QStringList{"Component 1", "Component 2", "Component 3", "Component 4"}));
    EXPECT_EQ(rowsWithAddButton(), QList<int>{3});
    // A divider stands between each two rows.
    const QList<QFrame*> frames = rows().findChildren<QFrame*>();
    // Dividers are counted inside the rows view only, so the two in the host are left out: four
    // rows, three lines.
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](QFrame* f) { return f->frameShape() == QFrame::HLine; }), 3);
    const json unset = json::parse(R"({"table": "", "viewType": "none"})");
    // The primary is stored in pages.json; only the three extras land in page-rows.json, each
    // stored unset.
    EXPECT_EQ(fileJson("assets/page-rows.json"), (json{{"index", json::array({unset, unset, unset})}}));
    EXPECT_EQ(row(1).title->toolTip(), extraTip);
    // Added rows' titles use the placeholder role, the primary's the normal text role.
    EXPECT_EQ(row(1).title->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(row(0).title->foregroundRole(), QPalette::WindowText);
    EXPECT_TRUE(row(1).removeButton->isEnabled());
    EXPECT_EQ(row(1).removeButton->toolTip(), removeTip);

    // Different tables tell the rows apart; an extra row offers two kinds.
    chooseTable(1, "orders");
    chooseTable(2, "customers");
    chooseTable(3, "orders");
    QStringList offered;
    ASSERT_TRUE(MenuClicks::choose(row(2).styleMenu, {}, [&](QMenu&) { offered = MenuClicks::openMenuTitles(); }));
    EXPECT_EQ(offered, (QStringList{"Charts", "Table"}));
    EXPECT_EQ(row(2).styleMenu->toolTip(), addedTip);
    // Row 3 is the third extra, so its record sits at index 2 of the page's array.
    chooseStyle(3, "Table");
    // Choosing a table on an extra row keeps its view type.
    chooseTable(3, "customers");
    EXPECT_EQ(fileJson("assets/page-rows.json")["index"][2], json::parse(R"({"table": "customers", "viewType": "table"})"));
    EXPECT_EQ(row(3).styleMenu->labelText(), "Table");

    // Removing Component 3 of four: the fourth becomes the third.
    click(row(2).removeButton);
    EXPECT_EQ(titles(), (QStringList{"Component 1", "Component 2", "Component 3"}));
    EXPECT_EQ(pickerText(row(2)), "customers");
    EXPECT_EQ(row(2).styleMenu->labelText(), "Table");
    EXPECT_EQ(rowsWithAddButton(), QList<int>{2});
    EXPECT_EQ(fileJson("assets/page-rows.json"),
              json::parse(R"({"index": [{"table": "orders", "viewType": "none"},
                                        {"table": "customers", "viewType": "table"}]})"));

    // Up to six extra rows; the add button stays, the state refuses the seventh.
    while (rows().rowWidgets().size() < 7)
        click(row(int(rows().rowWidgets().size()) - 1).addButton);
    const QByteArray six = fileBytes("assets/page-rows.json");
    // The refusal leaves the row count at seven and the file byte for byte as it was, with only a
    // status line.
    click(row(6).addButton);
    EXPECT_EQ(state->statusLine(), "A page keeps up to 6 dynamic content rows.");
    EXPECT_EQ(rows().rowWidgets().size(), 7);
    EXPECT_EQ(fileBytes("assets/page-rows.json"), six);
}

TEST_F(PageRowsTest, StoredDesignsShowAsStored)
{
    openDataProject();
    ViewOptions options;
    options.rowLimit = 25;
    PageDesign primary = design("orders", "editor");
    primary.chartMark = QStringLiteral("bar");
    primary.options = options;
    state->design().setPageDesigns({{"index", primary}});
    state->design().setPageExtraDesigns({{"index", {design("archive", "table"), design("gone", "charts")}}});
    showRows();
    EXPECT_EQ(row(0).styleMenu->labelText(), "Editor");
    EXPECT_EQ(pickerText(row(0)), "orders");
    // Tables that are not offered keep their row but show no entry.
    EXPECT_EQ(row(1).tablePicker->currentIndex(), -1);
    EXPECT_EQ(pickerText(row(1)), "");
    EXPECT_EQ(row(1).styleMenu->labelText(), "Table");
    EXPECT_EQ(row(2).tablePicker->currentIndex(), -1);

    // A style keeps the table, the chart mark and the options.
    chooseStyle(0, "Dashboard");
    const json stored = fileJson("assets/pages.json")["index"];
    EXPECT_EQ(stored["table"], "orders");
    EXPECT_EQ(stored["viewType"], "dashboard");
    EXPECT_EQ(stored["chartMark"], "bar");
    EXPECT_EQ(stored["options"], options.toJson());
    // So does the picker's "None" (only table and view change).
    chooseTable(0, "None");
    const json cleared = fileJson("assets/pages.json")["index"];
    EXPECT_EQ(cleared["viewType"], "none");
    EXPECT_EQ(cleared["chartMark"], "bar");
    EXPECT_EQ(cleared["options"], options.toJson());
}

TEST_F(PageRowsTest, DrawingTheRowsRunsNoOperation)
{
    openDataProject();
    ViewOptions options;
    options.rowLimit = 10;
    // The designs are set through the state before any spy exists, so only what drawing does is
    // counted.
    state->design().setRowDesign(project, "index", QStringLiteral("orders"), QStringLiteral("charts"), options, 0);
    state->design().addRow(project, "index");
    state->design().setRowDesign(project, "index", QStringLiteral("customers"), QStringLiteral("table"), std::nullopt, 1);
    state->setStatusLine(QStringLiteral("untouched"));
    // Snapshots of the file tree and of the three files the design touches, compared byte for byte
    // at the end.
    const QStringList files = tree(project.path());
    const QByteArray designs = fileBytes("assets/pages.json");
    const QByteArray extras = fileBytes("assets/page-rows.json");
    const QByteArray page = fileBytes(SurfacePage::pageFileName("index"));

    QSignalSpy designSpy(&state->design(), &DesignFlow::pageDesignsChanged);
    QSignalSpy extraSpy(&state->design(), &DesignFlow::pageExtraDesignsChanged);
    QSignalSpy statusSpy(state.get(), &AppState::statusLineChanged);
    QSignalSpy reloads(&state->preview(), &PreviewSession::reloadIDChanged);
    showRows();
    // The count after the first draw, so the schema change below can be shown to redraw exactly
    // once.
    const int drawn = rows().drawCount();
    // Redraws: the schema changes, then the page changes away and back.
    DatabaseSchema wider = fixtureSchema();
    // A new table with a date field, which the picker then offers fourth.
    wider.tables.append({QStringLiteral("visits"), {field("day", FT::date)}, std::nullopt, std::nullopt, std::nullopt});
    state->design().setProjectDatabase(wider);
    EXPECT_EQ(rows().drawCount(), drawn + 1);
    // Switching away and back must bring the stored tables back into the pickers without writing
    // anything.
    state->setCurrentPage(QStringLiteral("about"));
    state->setCurrentPage(QStringLiteral("index"));
    settle();
    EXPECT_EQ(pickerText(row(0)), "orders");
    EXPECT_EQ(pickerText(row(1)), "customers");
    EXPECT_EQ(pickerEntries(row(0)), (QStringList{"None", "orders", "customers", "visits"}));

    // No design signal, status change or preview reload fired, so drawing ran no operation.
    EXPECT_EQ(designSpy.size(), 0);
    EXPECT_EQ(extraSpy.size(), 0);
    EXPECT_EQ(statusSpy.size(), 0);
    EXPECT_EQ(reloads.size(), 0);
    EXPECT_EQ(state->statusLine(), "untouched");
    EXPECT_EQ(tree(project.path()), files);
    EXPECT_EQ(fileBytes("assets/pages.json"), designs);
    EXPECT_EQ(fileBytes("assets/page-rows.json"), extras);
    EXPECT_EQ(fileBytes(SurfacePage::pageFileName("index")), page);
}

TEST_F(PageRowsTest, WithoutAProjectNothingIsWritten)
{
    openDataProject();
    state->design().setPageExtraDesigns({{"index", {design("orders", "charts")}}});
    showRows();
    // With no active project the controls still respond, but every choice must be dropped.
    state->setActiveProject(std::nullopt);
    settle();
    const QStringList files = tree(project.path());
    chooseTable(0, "customers");
    chooseTable(1, "customers");
    chooseStyle(1, "Table");
    click(row(1).addButton);
    click(row(1).removeButton);
    EXPECT_EQ(tree(project.path()), files);
    EXPECT_FALSE(QFileInfo::exists(projectFile("assets/pages.json")));
    // The design held in memory stays as set, not only the files.
    EXPECT_EQ(state->design().pageExtraDesigns().value("index"), QList<PageDesign>{design("orders", "charts")});
    // The controls still show what is stored.
    EXPECT_EQ(rows().rowWidgets().size(), 2);
    EXPECT_EQ(pickerText(row(1)), "orders");
}

TEST_F(PageRowsTest, DisabledControlsExplainThemselvesAlsoInAnInactiveWindow)
{
    openDataProject();
    showRows();
    QWidget other;
    other.resize(200, 100);
    other.show();
    // Another window takes focus, so the host is inactive while its disabled controls are hovered.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(host->isActiveWindow());

    struct Case {
        const char* name;
        QWidget* control;
        QString tip;
    };
    const Case cases[] = {
        {"style menu without a table", row(0).styleMenu, chooseFirst},
        {"primary row's remove button", row(0).removeButton, keepPrimary},
        {"the home page's delete button", host->findChild<QToolButton*>("deletePageButton"),
         "The home page cannot be deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.control->isEnabled());
        // Any earlier tip is hidden first, so the wait sees the tip for this control and not one
        // left from the previous case.
        QToolTip::hideText();
        const QPoint at = c.control->mapTo(host.get(), c.control->rect().center());
        // Starting one pixel to the left gives a real move onto the control's centre, not a move
        // to where the pointer already is.
        QTest::mouseMove(host->windowHandle(), at - QPoint(1, 0));
        QTest::mouseMove(host->windowHandle(), at);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == c.tip; }, 5000))
            << QToolTip::text().toStdString();
    }
    QToolTip::hideText();
}

TEST_F(PageRowsTest, Screenshot)
{
    openDataProject();
    state->design().setRowDesign(project, "index", QStringLiteral("orders"), QStringLiteral("dashboard"), std::nullopt, 0);
    // The primary is set through setRowDesign and two extras directly, one charted and one unset,
    // for three rows in the picture.
    state->design().setPageExtraDesigns({{"index", {design("customers", "charts"), design("", "none")}}});
    showRows();
    host->resize(900, 150);
    settle();
    ASSERT_EQ(rows().rowWidgets().size(), 3);
    EXPECT_TRUE(GuiTest::saveScreenshot(*host, "page-bar-rows.png"));
}

TEST_F(PageRowsTest, OptionsMenuStoresEachRowsOwnOptions)
{
    openDataProject();
    // Three rows: orders/table as the primary, then customers/charts and orders/table as extras,
    // each with a table so each has its own options menu.
    state->design().setRowDesign(project, "index", QStringLiteral("orders"), QStringLiteral("table"), std::nullopt, 0);
    state->design().addRow(project, "index");
    state->design().addRow(project, "index");
    state->design().setRowDesign(project, "index", QStringLiteral("customers"), QStringLiteral("charts"), std::nullopt, 1);
    state->design().setRowDesign(project, "index", QStringLiteral("orders"), QStringLiteral("table"), std::nullopt, 2);
    showRows();
    ASSERT_NE(row(0).optionsMenu, nullptr);
    EXPECT_EQ(row(0).optionsMenu->labelText(), "Options");
    EXPECT_EQ(row(0).optionsMenu->toolTip(), "Optional view tweaks for this table");
    EXPECT_EQ(SymbolIcon::symbolOf(row(0).optionsMenu->leadingLabel()), "slider.horizontal.3");

    // "All time" on a row without options stores an empty record: nothing counted.
    ASSERT_TRUE(MenuClicks::choosePath(row(0).optionsMenu, {"Time range", "✓ All time"}));
    settle();
    EXPECT_EQ(fileJson("assets/pages.json")["index"]["options"], json::object());
    EXPECT_EQ(row(0).optionsMenu->labelText(), "Options");
    QStringList marked;
    // The lambda reads the submenu before the choice: "All time" still carries the mark, so the
    // empty record reads as no range.
    ASSERT_TRUE(MenuClicks::choosePath(row(0).optionsMenu, {"Time range", "Last 30 days"},
                                       [&](QMenu&) { marked = MenuClicks::openMenuTitles(); }));
    settle();
    EXPECT_EQ(marked, (QStringList{"✓ All time", "Last 7 days", "Last 30 days", "Last 90 days", "Last 365 days"}));
    EXPECT_EQ(fileJson("assets/pages.json")["index"]["options"], json::parse(R"({"timeRange": 30})"));
    // The label counts the options set; one time range gives "•1".
    EXPECT_EQ(row(0).optionsMenu->labelText(), "Options •1");

    // Row 2, the second extra row: only its options change, and the page is made again.
    const QByteArray page = fileBytes(SurfacePage::pageFileName("index"));
    const json extrasBefore = fileJson("assets/page-rows.json");
    // Row 2 is the second extra, so its record is index 1 of the array; the first extra and the
    // primary's options stay as they were.
    ASSERT_TRUE(MenuClicks::choosePath(row(2).optionsMenu, {"Rows", "50 rows"}));
    settle();
    json expected = extrasBefore;
    expected["index"][1]["options"] = json::parse(R"({"rowLimit": 50})");
    EXPECT_EQ(fileJson("assets/page-rows.json"), expected);
    EXPECT_EQ(fileJson("assets/pages.json")["index"]["options"], json::parse(R"({"timeRange": 30})"));
    EXPECT_NE(fileBytes(SurfacePage::pageFileName("index")), page);
    EXPECT_EQ(row(2).optionsMenu->labelText(), "Options •1");
    EXPECT_EQ(row(1).optionsMenu->labelText(), "Options");

    // The filter item opens the row's filter sheet and stores nothing.
    const QByteArray designs = fileBytes("assets/pages.json");
    ASSERT_TRUE(MenuClicks::choosePath(row(0).optionsMenu, {"Filter…"}));
    // The filter item only records row 0 as the row whose filter sheet is open.
    EXPECT_EQ(workspace->filterSheetRow(), std::optional<int>(0));
    EXPECT_EQ(fileBytes("assets/pages.json"), designs);

    // Without a project a choice is dropped.
    state->setActiveProject(std::nullopt);
    settle();
    const QStringList files = tree(project.path());
    const QByteArray extras = fileBytes("assets/page-rows.json");
    // Both the primary and an extra row are tried, and neither writes.
    ASSERT_TRUE(MenuClicks::choosePath(row(0).optionsMenu, {"Rows", "100 rows"}));
    ASSERT_TRUE(MenuClicks::choosePath(row(2).optionsMenu, {"Rows", "250 rows"}));
    settle();
    EXPECT_EQ(tree(project.path()), files);
    EXPECT_EQ(fileBytes("assets/pages.json"), designs);
    EXPECT_EQ(fileBytes("assets/page-rows.json"), extras);
}

TEST_F(PageRowsTest, OptionsScreenshots)
{
    openDataProject();
    ViewOptions two;
    two.kpiMode = QStringLiteral("count");
    two.kpiMeasure = QStringLiteral("sum:total");
    state->design().setRowDesign(project, "index", QStringLiteral("orders"), QStringLiteral("dashboard"), two, 0);
    showRows();
    host->resize(900, 120);
    settle();
    ASSERT_NE(row(0).optionsMenu, nullptr);
    // Two options set give "•2".
    EXPECT_EQ(row(0).optionsMenu->labelText(), "Options •2");
    EXPECT_TRUE(GuiTest::saveScreenshot(*host, "options-label.png"));

    ASSERT_TRUE(MenuClicks::choose(row(0).optionsMenu, {}, [&](QMenu& menu) {
        EXPECT_TRUE(MenuClicks::withMenu(*host, menu).save(GuiTest::artefactPath("options-menu-dashboard.png")));
    }));
    QStringList marks;
    ASSERT_TRUE(MenuClicks::choosePath(row(0).optionsMenu, {"Chart type", "Line"}, [&](QMenu& menu) {
        marks = MenuClicks::openMenuTitles();
        EXPECT_TRUE(MenuClicks::withMenu(*host, menu).save(GuiTest::artefactPath("options-menu-chart-type.png")));
    }));
    // With no chart type stored, "Default" carries the mark.
    EXPECT_EQ(marks, (QStringList{"✓ Default", "Area", "Line", "Bars", "Sparkline", "Stacked bars"}));
    settle();
    // "Line" is stored as timeMark beside the two earlier options, so the label counts three.
    EXPECT_EQ(fileJson("assets/pages.json")["index"]["options"],
              json::parse(R"({"kpiMode": "count", "kpiMeasure": "sum:total", "timeMark": "line"})"));
    EXPECT_EQ(row(0).optionsMenu->labelText(), "Options •3");
}
