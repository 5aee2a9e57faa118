/*
 * Drives the real DatabaseView over an EditorStateTest project: it shows the tab through the
 * fixture, reads its labels, rows, icons and tooltips, clicks include boxes and row menus, and
 * walks the MySQL connect sheet. Each test saves a schema to the project and also sets it on
 * DesignFlow, then sets a source, since the live page appears only with one; the fixture's
 * connection keeps the view's schema in step with projectDatabaseChanged. Actions go through
 * AppState or the widgets, and flushEvents runs before checks so rebuilt rows and deferred
 * deletions settle. Screenshots in light and dark palettes at several sizes are saved along the
 * way.
 */
#include "DatabaseViewFixture.h"

#include "state/EditorStateFixture.h"
#include "support/QtPrinters.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"
#include "ui/tabs/ContextMenu.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

using namespace DatabaseViewFixture;

namespace {

// The application is ensured before the base SetUp, so one exists by the time the state is built
// and the tests create widgets.
class DatabaseViewTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_tabs");
        EditorStateTest::SetUp();
    }

    // Columns here carry a text field type; the flag defaults to unset, which the view treats as
    // included when the table has fields.
    static DatabaseSchema::Table table(const QString& name, int fields, std::optional<bool> included = std::nullopt)
    {
        DatabaseSchema::Table result;
        result.name = name;
        for (int i = 0; i < fields; ++i)
            result.fields.append({QStringLiteral("c%1").arg(i), DatabaseSchema::FieldType::text});
        result.included = included;
        return result;
    }

    // A project whose saved and loaded schema holds `tables`, with a live source set.
    AppProject openWithTables(const QList<DatabaseSchema::Table>& tables)
    {
        // The schema is saved to the project so savedFlag can read flags back from disk, and set
        // on DesignFlow so the view shows it without a load.
        const AppProject project = open(QStringLiteral("Shop"));
        DatabaseSchema schema;
        schema.tables = tables;
        schema.save(project);
        state->design().setProjectDatabase(schema);
        // With a source set the tab shows the live page instead of the connect placeholder.
        state->setMysqlSource(source);
        return project;
    }

    // Reads from disk rather than memory, so a passing check proves the include switch was
    // persisted. A missing table records a failure and returns nullopt, which alone would equal an
    // expected unset flag.
    std::optional<bool> savedFlag(const AppProject& project, const QString& name) const
    {
        for (const DatabaseSchema::Table& entry : DatabaseSchema::load(project).schema.tables)
            if (entry.name == name)
                return entry.included;
        ADD_FAILURE() << "no table " << name.toStdString();
        return std::nullopt;
    }

    // The password here is what the scan of shown texts below must never find.
    const MySQLConnectionConfig source{QStringLiteral("db.example.org"), 3307, QStringLiteral("reader"),
                                       QStringLiteral("s3cret"), QStringLiteral("shop")};
};

}  // namespace

TEST_F(DatabaseViewTest, LivePageListsEveryTableOnceUnderItsHeading)
{
    openWithTables({table("orders", 3), table("audit", 0, true), table("customers", 2, true),
                    table("legacy", 1, false), table("notes", 0)});
    state->setMysqlTestResult(QStringLiteral("Connected — 5 table(s) ready."));
    const auto view = showView(*state);

    // rows keeps only visible rows, matched by object-name prefix; audit and notes have no fields,
    // so they sit under "Not included" despite a true and an unset flag.
    EXPECT_EQ(rows(*view, "table:"), (QStringList{"orders", "customers"}));
    EXPECT_EQ(rows(*view, "excluded:"), (QStringList{"audit", "legacy", "notes"}));
    for (const char* name : {"orders", "customers"}) {
        SCOPED_TRACE(name);
        QCheckBox* included = box(*view, "table:", name);
        ASSERT_NE(included, nullptr);
        EXPECT_TRUE(included->isChecked());
        // Included boxes show no text, only a tooltip; the not-included boxes below are unticked
        // and carry none.
        EXPECT_TRUE(included->text().isEmpty());
        EXPECT_EQ(included->toolTip(), QStringLiteral("Include this table in the dashboard"));
    }
    EXPECT_EQ(row(*view, "table:", "orders")->findChild<QLabel*>("fieldCount")->text(),
              QStringLiteral("3 fields · reads live data"));
    for (const char* name : {"audit", "legacy", "notes"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(box(*view, "excluded:", name)->isChecked());
        EXPECT_TRUE(box(*view, "excluded:", name)->toolTip().isEmpty());
    }

    EXPECT_EQ(label(*view, "sourceTitle")->text(), QStringLiteral("MySQL — live"));
    EXPECT_EQ(label(*view, "connectionLine")->text(), QStringLiteral("reader@db.example.org:3307/shop"));
    EXPECT_EQ(label(*view, "notIncludedHeading")->text(), QStringLiteral("Not included"));
    EXPECT_EQ(label(*view, "resultText")->text(), QStringLiteral("Connected — 5 table(s) ready."));
    EXPECT_TRUE(label(*view, "resultText")->isVisible());
    EXPECT_EQ(label(*view, "noTables"), nullptr);
    EXPECT_EQ(button(*view, "refreshButton")->toolTip(), QStringLiteral("Refresh the source's tables and dashboards"));
    EXPECT_EQ(SymbolIcon::symbolOf(button(*view, "refreshButton")), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(button(*view, "disconnectButton")->toolTip(), QStringLiteral("Disconnect this database"));
    EXPECT_EQ(SymbolIcon::symbolOf(button(*view, "disconnectButton")), QStringLiteral("bolt.slash"));
    // Every tooltip, label, button text, field text and placeholder under the view is searched for
    // the password.
    for (const QString& text : shownTexts(*view))
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();

    // The column: at most 720 wide, centred, inset 20.
    QWidget* column = page(*view)->findChild<QWidget*>("liveColumn");
    // The column takes min(page width, pageMaxWidth) and is centred, allowing one pixel for an odd
    // remainder; a page 800 wide gives a 720 column at x 40.
    const int free = page(*view)->width();
    EXPECT_EQ(column->width(), std::min(free, DatabaseView::pageMaxWidth));
    EXPECT_LE(std::abs(column->x() - (free - column->width()) / 2), 1);
    EXPECT_EQ(page(*view)->findChild<QWidget*>("sourceHeader")->geometry().topLeft(), QPoint(20, 20));

    EXPECT_TRUE(GuiTest::saveScreenshot(*view, "database-live.png"));
    {
        // PaletteScope holds the dark palette until the brace closes, where the two extra views
        // are destroyed too.
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        const auto narrow = showView(*state, {460, 560});
        EXPECT_TRUE(GuiTest::saveScreenshot(*narrow, "database-live-dark-narrow.png"));
        const auto wide = showView(*state, {1200, 640});
        EXPECT_TRUE(GuiTest::saveScreenshot(*wide, "database-live-dark-wide.png"));
    }

    // A source without tables: the header and one line only.
    state->design().setProjectDatabase(DatabaseSchema::empty());
    state->setMysqlTestResult(std::nullopt);
    flushEvents();
    EXPECT_EQ(label(*view, "noTables")->text(), QStringLiteral("No tables in this source."));
    EXPECT_EQ(page(*view)->findChild<QWidget*>("includedList"), nullptr);
    EXPECT_EQ(label(*view, "notIncludedHeading"), nullptr);
    EXPECT_FALSE(label(*view, "resultText")->isVisible());
    EXPECT_EQ(rows(*view, "table:") + rows(*view, "excluded:"), QStringList());
}

// The box, the menu's exclude and the not-included box all go through the
// include switch, whose effect shows in the lists at once.
TEST_F(DatabaseViewTest, BoxesAndExcludeMoveTablesBetweenTheLists)
{
    const AppProject project =
        openWithTables({table("orders", 2), table("customers", 1, true), table("legacy", 1, false), table("notes", 0)});
    const auto view = showView(*state);
    // The spy starts after the view is shown, so only signals from the cases below are counted.
    QSignalSpy changes(&state->design(), &DesignFlow::projectDatabaseChanged);

    struct Case {
        const char* name;
        std::function<void()> act;
        QString table;
        std::optional<bool> stored;
        QStringList included;
        QStringList notIncluded;
    };
    // The cases run in sequence on shared state, each expecting the lists left by the one before;
    // notes stores true yet stays not-included because it has no fields.
    const Case cases[] = {
        {"unticking an included box",
         [&] { QTest::mouseClick(box(*view, "table:", "orders"), Qt::LeftButton); },
         "orders", false, {"customers"}, {"orders", "legacy", "notes"}},
        {"exclude from the row menu",
         [&] { EXPECT_TRUE(chooseFromRowMenu(*view, "customers", "Exclude from dashboard")); },
         "customers", false, {}, {"orders", "customers", "legacy", "notes"}},
        {"ticking a not-included table",
         [&] { QTest::mouseClick(box(*view, "excluded:", "legacy"), Qt::LeftButton); },
         "legacy", true, {"legacy"}, {"orders", "customers", "notes"}},
        {"ticking a table without fields stores true and keeps it there",
         [&] { QTest::mouseClick(box(*view, "excluded:", "notes"), Qt::LeftButton); },
         "notes", true, {"legacy"}, {"orders", "customers", "notes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        c.act();
        flushEvents();
        // Each action must emit projectDatabaseChanged exactly once.
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(savedFlag(project, c.table), c.stored);
        EXPECT_EQ(rows(*view, "table:"), c.included);
        EXPECT_EQ(rows(*view, "excluded:"), c.notIncluded);
    }
    // After each rebuild every not-included box shows unticked, notes included, whose stored flag
    // is true.
    for (const QString& name : rows(*view, "excluded:"))
        EXPECT_FALSE(box(*view, "excluded:", name)->isChecked()) << name.toStdString();

    // The untick direction of a not-included box does nothing.
    changes.clear();
    // Passing false from the not-included side changes nothing: no signal, and the saved flag
    // stays false.
    view->model().includeFromNotIncluded("orders", false);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(savedFlag(project, "orders"), false);

    // Without a project nothing happens, and the box still shows ticked.
    state->setActiveProject(std::nullopt);
    QTest::mouseClick(box(*view, "table:", "legacy"), Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(box(*view, "table:", "legacy")->isChecked());
    EXPECT_EQ(savedFlag(project, "legacy"), true);
}

TEST_F(DatabaseViewTest, RowMenuOpensThePageAndRegenerates)
{
    const AppProject shop = openWithTables({table("orders", 2), table("stock", 1)});
    // Only orders gets a page, so stock has nothing to open or regenerate.
    addPage(shop, QStringLiteral("orders"));
    const auto view = showView(*state);

    // The menu as a right click shows it: two items, a separator and the red exclude.
    QMenu* menu = view->makeRowMenu(table("orders", 2), view.get());
    QStringList items;
    for (const QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{"Open in Preview tab", "Regenerate", "—", "Exclude from dashboard"}));
    EXPECT_TRUE(ContextMenu::isDestructive(menu->actions().last()));
    EXPECT_FALSE(ContextMenu::isDestructive(menu->actions().first()));
    delete menu;

    // No preview action installed yet: the page is selected all the same.
    ASSERT_TRUE(chooseFromRowMenu(*view, "orders", "Open in Preview tab"));
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders"));

    int previewShown = 0;
    // The callback counts calls: stock runs it but leaves the current page at index because no
    // stock page exists.
    state->setShowPreviewInWorkspace([&] { ++previewShown; });
    state->selectPage(QStringLiteral("index"));
    ASSERT_TRUE(chooseFromRowMenu(*view, "stock", "Open in Preview tab"));
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));  // no "stock" page
    EXPECT_EQ(previewShown, 1);
    ASSERT_TRUE(chooseFromRowMenu(*view, "orders", "Open in Preview tab"));
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders"));
    EXPECT_EQ(previewShown, 2);

    // Regenerate on a table with no assigned view reports this in the status line, naming the
    // table.
    ASSERT_TRUE(chooseFromRowMenu(*view, "stock", "Regenerate"));
    EXPECT_EQ(state->statusLine(), QStringLiteral("No view assigned for “stock” — assign one in the Preview section."));

    // Without a project: nothing, silently.
    state->setStatusLine({});
    // The menu still offers Regenerate, so chooseFromRowMenu succeeds, but without a project the
    // status line stays empty.
    state->setActiveProject(std::nullopt);
    ASSERT_TRUE(chooseFromRowMenu(*view, "orders", "Regenerate"));
    EXPECT_EQ(state->statusLine(), QString());
}

TEST_F(DatabaseViewTest, PlaceholderOpensTheSheetWithTheTypedValues)
{
    openWithTables({table("orders", 2)});
    // The source is cleared after opening, so the schema keeps its table while the tab shows the
    // placeholder.
    state->setMysqlSource(std::nullopt);
    state->setMysqlTestResult(QStringLiteral("MySQL source disconnected."));
    const auto view = showView(*state);

    // The schema keeps its tables, yet without a source the tab invites a connect.
    EXPECT_EQ(rows(*view, "table:"), QStringList());
    auto* placeholder = page(*view)->findChild<ContentUnavailableWidget*>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->title(), QStringLiteral("No database connected"));
    EXPECT_EQ(placeholder->symbolName(), QStringLiteral("cylinder"));
    EXPECT_EQ(placeholder->description(), QStringLiteral("Connect any MySQL database, local or remote, dashboards "
                                                         "are generated from it and read it live."));
    auto* connectButton = button<QPushButton>(*view, "connectMySQLButton");
    ASSERT_NE(connectButton, nullptr);
    EXPECT_EQ(connectButton->text(), QStringLiteral("Connect MySQL…"));
    EXPECT_EQ(SymbolIcon::symbolOf(connectButton), QStringLiteral("cylinder.fill"));
    EXPECT_EQ(label(*view, "resultText")->text(), QStringLiteral("MySQL source disconnected."));
    EXPECT_TRUE(GuiTest::saveScreenshot(*view, "database-empty.png"));
    {
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        const auto narrow = showView(*state, {420, 520});
        EXPECT_TRUE(GuiTest::saveScreenshot(*narrow, "database-empty-dark-narrow.png"));
    }

    // Clicking connect clears the earlier result text in the state.
    QTest::mouseClick(connectButton, Qt::LeftButton);
    EXPECT_EQ(state->mysqlTestResult(), std::nullopt);
    MySQLConnectSheet* sheet = view->connectSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet sits in a window-modal dialog of the sheet's fixed width.
    QDialog* dialog = view->connectDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->width(), MySQLConnectSheet::width);

    struct Field {
        const char* name;
        QString text;
        QString placeholder;
    };
    // Host and port start filled with the same texts as their placeholders; the other three start
    // empty.
    const Field fields[] = {{"host", "127.0.0.1", "127.0.0.1"}, {"port", "3306", "3306"}, {"database", "", "name"},
                            {"user", "", "user"}, {"password", "", "••••••••"}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        QLineEdit* field = sheet->field(f.name);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), f.text);
        EXPECT_EQ(field->placeholderText(), f.placeholder);
        EXPECT_EQ(field->width(), MySQLConnectSheet::fieldWidth);
    }
    EXPECT_EQ(sheet->field("password")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(sheet->connectingRow()->isVisible());
    EXPECT_FALSE(sheet->resultLabel()->isVisible());

    // The buttons follow the form as the user types.
    struct Typing {
        const char* name;
        const char* field;
        const char* text;
        bool enabled;
    };
    // Typing accumulates across cases. The port goes "3306" to "3306 ", then three backspaces
    // leave "33" and "a6" makes "33a6", then four backspaces empty it before "+3306", which
    // parses.
    const Typing typing[] = {
        {"database and user still empty", "password", "pw", false},
        {"user still empty", "database", "shop", false},
        {"complete", "user", "app", true},
        {"port with a trailing blank", "port", " ", false},
        {"port with a letter", "port", "\b\b\ba6", false},
        {"port fixed", "port", "\b\b\b\b+3306", true},
        {"blank host counts as filled in", "host", "", true},
    };
    for (const Typing& t : typing) {
        SCOPED_TRACE(t.name);
        QLineEdit* field = sheet->field(t.field);
        // Selecting all and typing a blank replaces the host with " "; the case's text is empty,
        // so the loop adds nothing.
        if (QString::fromLatin1(t.field) == QLatin1String("host")) {
            field->selectAll();
            QTest::keyClicks(field, " ");
        }
        for (const QChar ch : QString::fromUtf8(t.text)) {
            if (ch == QLatin1Char('\b'))
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, QString(ch));
        }
        EXPECT_EQ(sheet->testButton()->isEnabled(), t.enabled);
        EXPECT_EQ(sheet->connectButton()->isEnabled(), t.enabled);
    }
    // The view hands back the fields exactly as typed, untrimmed.
    const DatabaseViewModel::ConnectFields typed = view->connectFields();
    EXPECT_EQ(typed.host, QStringLiteral(" "));
    EXPECT_EQ(typed.port, QStringLiteral("+3306"));
    EXPECT_EQ(typed.database, QStringLiteral("shop"));
    EXPECT_EQ(typed.user, QStringLiteral("app"));
    EXPECT_EQ(typed.password, QStringLiteral("pw"));
    // The password field's echo mode keeps the typed password out of its display text.
    EXPECT_EQ(sheet->field("password")->displayText().contains(QStringLiteral("pw")), false);

    // Return in a field neither tests nor connects; no button is the default one.
    QTest::keyClick(sheet->field("user"), Qt::Key_Return);
    EXPECT_FALSE(state->isConnectingMySQL());
    EXPECT_TRUE(dialog->isVisible());
    for (QPushButton* action : {sheet->cancelButton(), sheet->testButton(), sheet->connectButton()}) {
        EXPECT_FALSE(action->autoDefault()) << action->text().toStdString();
        EXPECT_FALSE(action->isDefault()) << action->text().toStdString();
    }

    // Escape counts as "Cancel"; reopening shows the values typed before.
    QTest::keyClick(sheet->field("user"), Qt::Key_Escape);
    flushEvents();
    EXPECT_FALSE(view->isShowingConnectSheet());
    EXPECT_EQ(view->connectDialog(), nullptr);
    QTest::mouseClick(button(*view, "connectMySQLButton"), Qt::LeftButton);
    sheet = view->connectSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field("host")->text(), QStringLiteral(" "));
    EXPECT_EQ(sheet->field("port")->text(), QStringLiteral("+3306"));
    EXPECT_EQ(sheet->field("database")->text(), QStringLiteral("shop"));
    EXPECT_EQ(sheet->field("password")->text(), QStringLiteral("pw"));
    // The Cancel button closes the sheet the same way Escape did.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    flushEvents();
    EXPECT_FALSE(view->isShowingConnectSheet());
    EXPECT_EQ(view->connectDialog(), nullptr);
}
