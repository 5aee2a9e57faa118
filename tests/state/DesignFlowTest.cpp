// Page rows becoming generated data pages, and the row bar, options menu,
// filter sheet and include switch editing them, over one project with the
// real dashboard builder, page writer, component catalog and php.
#include "EditorStateFixture.h"

#include "data/DatabaseSchema.h"
#include "state/PreviewSession.h"
#include "state/DesignFlow.h"
#include "support/QtPrinters.h"
#include "surface/SurfacePageReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>

using nlohmann::json;

namespace {

using FT = DatabaseSchema::FieldType;

// Builds a schema field from a Latin-1 name in the order name, type, required; fields are optional
// unless the third argument is given.
DatabaseSchema::Field field(const char* name, FT type, bool required = false)
{
    return {QString::fromLatin1(name), type, required};
}

// Tables with fields of every type; each can be generated in every view type.
DatabaseSchema fixtureSchema()
{
    DatabaseSchema schema;
    // "orders" is the source table for most generated pages, "customers" supplies extra rows and
    // the "name" and "city" filter columns, and "products" is the table switched off in the
    // kept-copy case.
    schema.tables = {
        {QStringLiteral("orders"),
         {field("customer", FT::text, true), field("total", FT::number), field("paid", FT::boolean),
          field("placed", FT::date), field("updated_at", FT::datetime)},
         std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("customers"),
         {field("name", FT::text, true), field("city", FT::text), field("visits", FT::number),
          field("joined", FT::date)},
         true, std::nullopt, std::nullopt},
        {QStringLiteral("products"),
         {field("title", FT::text), field("price", FT::number), field("listed", FT::datetime),
          field("active", FT::boolean)},
         std::nullopt, std::nullopt, std::nullopt},
    };
    return schema;
}

// A row with a table and view type but no chart mark (third member) and no view options (fourth
// member), so comparisons against it also check that neither was filled in.
PageDesign row(const QString& table, const QString& viewType)
{
    return PageDesign{table, viewType, std::nullopt, std::nullopt};
}

// The preview's expected selector lists are compared to these strings exactly, so their text must
// match what the design flow produces character for character.
const QString gridSelector = QStringLiteral(R"([data-corva-type="DataGrid"])");
const QString chartSelector = QStringLiteral(R"([data-corva-type="Chart"])");
// Used for the "dashboard" and "editor" view types, where any of the three component kinds
// satisfies the preview.
const QString anySelector =
    QStringLiteral(R"([data-corva-type="DataGrid"], [data-corva-type="Chart"], [data-corva-type="Card"])");

// Walks the surface JSON depth first and appends every string-valued "id", an object's own id
// before those of its children; ids of other types are skipped.
void collectIds(const json& node, QStringList& ids)
{
    if (node.is_object()) {
        if (const auto it = node.find("id"); it != node.end() && it->is_string())
            ids << QString::fromStdString(it->get<std::string>());
        for (const auto& [key, value] : node.items())
            collectIds(value, ids);
    } else if (node.is_array()) {
        for (const json& item : node)
            collectIds(item, ids);
    }
}

// Whether served HTML holds an element for a selector list such as the
// preview's: any of its comma-separated attribute selectors.
bool htmlMatches(const QByteArray& html, const QString& selectors)
{
    // Each part such as [data-corva-type="Chart"] loses its brackets and is looked for as plain
    // bytes, so the HTML must write the attribute with the same double quotes.
    for (QString part : selectors.split(QLatin1Char(','))) {
        part = part.trimmed();
        // A part that is not bracketed ends the search with false instead of being skipped.
        if (!part.startsWith(QLatin1Char('[')) || !part.endsWith(QLatin1Char(']')))
            return false;
        // The first part found decides, so for anySelector one Card alone is enough.
        if (html.contains(part.mid(1, part.size() - 2).toUtf8()))
            return true;
    }
    return false;
}

}  // namespace

// One project named "Rows" with the schema both saved on disk and held by the flow, plus blank
// "orders", "report" and "notes" pages; helpers read surfaces and asset JSON back from disk.
class DesignFlowTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        // The base setup must run first, because it creates the editor state used by every
        // following step.
        EditorStateTest::SetUp();
        project = open(QStringLiteral("Rows"));
        // Disk and memory get the same schema, because generation reads the saved file; a mismatch
        // makes it fail.
        fixtureSchema().save(project);
        flow().setProjectDatabase(fixtureSchema());
        // The "orders" page shares its name with a table, which the "named like the page" cases
        // rely on.
        for (const char* slug : {"orders", "report", "notes"})
            addPage(project, QString::fromLatin1(slug));
    }

    DesignFlow& flow() { return state->design(); }

    json surfaceOf(const QString& page) const
    {
        // A page without a readable surface gives a null JSON value, so idsOf returns an empty
        // list for it.
        return SurfacePage::readSurface(project, page).value_or(json());
    }
    QStringList idsOf(const QString& page) const
    {
        QStringList ids;
        collectIds(surfaceOf(page), ids);
        return ids;
    }
    json fileJson(const QString& relative) const
    {
        const QByteArray bytes = TestSupport::readFile(project.path() + QLatin1Char('/') + relative);
        // Parsing without exceptions turns a damaged file into a discarded value instead of
        // throwing inside a test.
        return json::parse(bytes.toStdString(), nullptr, false);
    }
    void setExtras(const QString& page, const QList<PageDesign>& rows)
    {
        // Copies the whole map, replaces only this page's list and sets the map back, so other
        // pages keep their rows.
        auto all = flow().pageExtraDesigns();
        all.insert(page, rows);
        flow().setPageExtraDesigns(all);
    }
    void setPrimary(const QString& page, const PageDesign& design)
    {
        // Same copy-and-replace for the single primary row of one page.
        auto all = flow().pageDesigns();
        all.insert(page, design);
        flow().setPageDesigns(all);
    }

    AppProject project;
};

// Each extra row's section id ends in its list position plus two, so a "none" row keeps its number
// without a section: customers gets -r2, the middle row adds no -r3, products gets -r4.
TEST_F(DesignFlowTest, ExtraRowSectionsFollowListPositions)
{
    setExtras(QStringLiteral("report"),
              {row(QStringLiteral("customers"), QStringLiteral("table")), row({}, QStringLiteral("none")),
               row(QStringLiteral("products"), QStringLiteral("charts"))});
    // The status line is streamed on failure, because that is where the flow reports why nothing
    // was written.
    ASSERT_TRUE(flow().generatePage(project, QStringLiteral("report"), QStringLiteral("orders"),
                                    QStringLiteral("table"), std::nullopt, false))
        << state->statusLine().toStdString();
    const QStringList ids = idsOf(QStringLiteral("report"));
    EXPECT_FALSE(ids.filter(QStringLiteral("-r2")).isEmpty()) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ids.filter(QStringLiteral("-r3")).isEmpty()) << ids.join(u' ').toStdString();
    EXPECT_FALSE(ids.filter(QStringLiteral("-r4")).isEmpty()) << ids.join(u' ').toStdString();

    // A primary row without a view leaves its extra rows stored but unrendered.
    setPrimary(QStringLiteral("notes"), row(QStringLiteral("orders"), QStringLiteral("none")));
    setExtras(QStringLiteral("notes"), {row(QStringLiteral("customers"), QStringLiteral("table"))});
    // Snapshot of the page bytes, to show that rendering the stored extras changes nothing while
    // the primary view is "none".
    const QByteArray before = pageBytes(project, QStringLiteral("notes"));
    EXPECT_FALSE(flow().renderExtraRows(project, QStringLiteral("notes")));
    EXPECT_EQ(pageBytes(project, QStringLiteral("notes")), before);
    // Giving row 0 a chart view, with the table left absent, makes the primary renderable, and the
    // stored customers row now gets its -r2 section.
    flow().setRowDesign(project, QStringLiteral("notes"), std::nullopt, QStringLiteral("charts"), std::nullopt, 0);
    EXPECT_FALSE(idsOf(QStringLiteral("notes")).filter(QStringLiteral("-r2")).isEmpty());
}

// Every primary view type alone and with an extra row of every kind: the
// preview's expectations, and the page php serves holds each of them.
TEST_F(DesignFlowTest, ExpectationsMatchTheServedPage)
{
    // 4 primaries times 5 extras gives 20 generations of the same page; the empty string stands
    // for no extra rows.
    const QStringList primaries{"table", "charts", "dashboard", "editor"};
    const QStringList extras{"", "table", "charts", "dashboard", "editor"};
    // "table" maps to the grid selector, "charts" to the chart selector, and anything else to the
    // combined list.
    const auto own = [](const QString& viewType) {
        return viewType == QLatin1String("table")    ? gridSelector
               : viewType == QLatin1String("charts") ? chartSelector
                                                     : anySelector;
    };
    // php serves the project directory through its router, so each request sees the files the flow
    // just wrote.
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    for (const QString& primary : primaries) {
        for (const QString& extra : extras) {
            SCOPED_TRACE((primary + QLatin1Char('+') + extra).toStdString());
            setExtras(QStringLiteral("report"),
                      extra.isEmpty() ? QList<PageDesign>{}
                                      : QList<PageDesign>{row(QStringLiteral("customers"), extra)});
            // The last argument is true only for the "editor" primary.
            ASSERT_TRUE(flow().generatePage(project, QStringLiteral("report"), QStringLiteral("orders"), primary,
                                            std::nullopt, primary == QLatin1String("editor")))
                << state->statusLine().toStdString();
            // Duplicates are dropped while order is kept: table+table gives [grid], table+charts
            // gives [grid, chart], charts+dashboard gives [chart, any], and dashboard+editor gives
            // [any].
            QStringList expected{own(primary)};
            if (!extra.isEmpty() && !expected.contains(own(extra)))
                expected << own(extra);
            EXPECT_EQ(state->preview().expectSlug(), std::optional<QString>(QStringLiteral("report")));
            EXPECT_EQ(state->preview().expectSelectors(), expected);
            // Generation only sets the expectation; it is not marked refreshed yet.
            EXPECT_FALSE(state->preview().expectRefreshed());
            // A "dashboard" extra row adds its selector but no section.
            EXPECT_EQ(idsOf(QStringLiteral("report")).filter(QStringLiteral("-r2")).isEmpty(),
                      extra.isEmpty() || extra == QLatin1String("dashboard"));

            // The page is fetched by its slug without an extension, through the router.
            const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/report"));
            ASSERT_EQ(response.status, 200) << response.body.left(2000).toStdString();
            // Each expected entry may itself be a list, and any one of its parts has to appear in
            // the served body.
            for (const QString& selector : expected)
                EXPECT_TRUE(htmlMatches(response.body, selector))
                    << selector.toStdString() << "\n"
                    << response.body.left(3000).toStdString();
        }
    }
}

TEST_F(DesignFlowTest, GenerationOutcomes)
{
    // Only in memory: generation reads the file on disk.
    DatabaseSchema memory = fixtureSchema();
    // "ghost" has a field in memory but is absent from the saved schema.
    memory.tables << DatabaseSchema::Table{QStringLiteral("ghost"), {field("name", FT::text)}, std::nullopt,
                                           std::nullopt, std::nullopt};
    flow().setProjectDatabase(memory);
    DatabaseSchema disk = fixtureSchema();
    // "Bad Name" exists only on disk, so it reaches generation and fails there with the shorter
    // message.
    disk.tables << DatabaseSchema::Table{QStringLiteral("Bad Name"), {field("name", FT::text)}, std::nullopt,
                                         std::nullopt, std::nullopt};
    disk.save(project);

    // status is the expected line afterwards; "before" means a successful generation leaves the
    // line untouched.
    struct Case {
        const char* table;
        const char* status;
        bool written;
    };
    const Case cases[] = {
        {"ghost", "Can’t generate “orders” from “ghost” — define at least one field first.", false},
        {"Bad Name", "Can’t generate “orders” from “Bad Name”.", false},
        {"orders", "before", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Reset before each case, so a case that writes no message is seen to say nothing.
        state->setStatusLine(QStringLiteral("before"));
        EXPECT_EQ(flow().generatePage(project, QStringLiteral("orders"), QString::fromUtf8(c.table),
                                      QStringLiteral("table"), std::nullopt, false),
                  c.written);
        EXPECT_EQ(state->statusLine(), QString::fromUtf8(c.status));
    }

    state->setStatusLine(QStringLiteral("before"));
    // At this point no page design reads "customers", which gives the no-view message instead of a
    // generation failure.
    flow().regeneratePages(project, QStringLiteral("customers"), false);
    EXPECT_EQ(state->statusLine(), QStringLiteral("No view assigned for “customers” — assign one in the Preview section."));
}

TEST_F(DesignFlowTest, GeneratingKeepsTheRowsOptionsAndReloadsOnlyTheCurrentPage)
{
    ViewOptions options;
    options.rowLimit = 7;
    options.filterColumn = QStringLiteral("customer");
    setPrimary(QStringLiteral("orders"), PageDesign{QStringLiteral("orders"), QStringLiteral("table"),
                                                    QStringLiteral("bar"), options});
    // The current page is "index", so generating "orders" must not reload the preview or load its
    // surface into the editor.
    state->setCurrentPage(QStringLiteral("index"));
    const QUuid reload = state->preview().reloadID();
    ASSERT_TRUE(flow().generatePage(project, QStringLiteral("orders"), QStringLiteral("orders"),
                                    QStringLiteral("charts"), QStringLiteral("line"), false));
    const PageDesign expected{QStringLiteral("orders"), QStringLiteral("charts"), QStringLiteral("line"), options};
    EXPECT_EQ(flow().pageDesigns().value(QStringLiteral("orders")), expected);
    EXPECT_EQ(PageDesign::loadPageDesigns(project).value(QStringLiteral("orders")), expected);
    // The reload id stays the same, while the preview still expects the "orders" slug.
    EXPECT_EQ(state->preview().reloadID(), reload);
    EXPECT_EQ(state->preview().expectSlug(), std::optional<QString>(QStringLiteral("orders")));
    EXPECT_FALSE(state->editor().surface() && state->editor().surfacePage() == QLatin1String("orders"));

    // Once "orders" is current, generating it changes the reload id and puts the on-disk surface
    // into the editor.
    state->setCurrentPage(QStringLiteral("orders"));
    ASSERT_TRUE(flow().generatePage(project, QStringLiteral("orders"), QStringLiteral("orders"),
                                    QStringLiteral("table"), std::nullopt, false));
    EXPECT_NE(state->preview().reloadID(), reload);
    ASSERT_TRUE(state->editor().surface());
    EXPECT_EQ(state->editor().surfacePage(), QStringLiteral("orders"));
    EXPECT_EQ(*state->editor().surface(), surfaceOf(QStringLiteral("orders")));
    EXPECT_TRUE(state->pages().contains(QStringLiteral("orders")));
}

TEST_F(DesignFlowTest, RegeneratingPicksEditablePagesAndReportsInCodePointOrder)
{
    // A page counts as editable when a binding can be read from it.
    const auto editable = [&](const QString& page) { return SurfacePage::readBinding(project, page).has_value(); };
    // Both passes reset all three rows; without force the unbound "orders" table page is left as
    // it is, with force it is rewritten and gains a binding, while the "editor" page is bound in
    // both passes.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        setPrimary(QStringLiteral("orders"), row(QStringLiteral("orders"), QStringLiteral("table")));
        setPrimary(QStringLiteral("report"), row(QStringLiteral("orders"), QStringLiteral("editor")));
        setPrimary(QStringLiteral("notes"), row(QStringLiteral("orders"), QStringLiteral("none")));
        const QByteArray notes = pageBytes(project, QStringLiteral("notes"));
        state->setStatusLine(QStringLiteral("before"));
        flow().regeneratePages(project, QStringLiteral("orders"), force);
        EXPECT_EQ(state->statusLine(), QStringLiteral("before"));
        EXPECT_EQ(editable(QStringLiteral("orders")), force);
        EXPECT_TRUE(editable(QStringLiteral("report")));
        // A page whose view is "none" is never rewritten by regeneration.
        EXPECT_EQ(pageBytes(project, QStringLiteral("notes")), notes);
    }

    // Both fail; the line ends with the failure of the last slug in
    // code-point order, which UTF-16 order would put first.
    flow().setPageDesigns({{QStringLiteral("\U0001F600"), row(QStringLiteral("ghost"), QStringLiteral("table"))},
                           {QStringLiteral("\uFF21"), row(QStringLiteral("ghost"), QStringLiteral("table"))}});
    flow().regeneratePages(project, QStringLiteral("ghost"), false);
    EXPECT_EQ(state->statusLine(),
              QStringLiteral("Can’t generate “\U0001F600” from “ghost” — define at least one field first."));
}

TEST_F(DesignFlowTest, SettingRows)
{
    // An extra row just after the last one is appended; beyond it nothing happens.
    EXPECT_FALSE(flow().setRowDesign(project, QStringLiteral("report"), QStringLiteral("customers"), std::nullopt,
                                     std::nullopt, 2));
    EXPECT_FALSE(flow().pageExtraDesigns().contains(QStringLiteral("report")));
    // A row with no view type given is stored with view "none".
    flow().setRowDesign(project, QStringLiteral("report"), QStringLiteral("customers"), std::nullopt, std::nullopt, 1);
    EXPECT_EQ(PageDesign::loadPageRows(project).value(QStringLiteral("report")),
              (QList<PageDesign>{row(QStringLiteral("customers"), QStringLiteral("none"))}));

    // A style for a page without a primary row reads the table named like the page.
    EXPECT_TRUE(flow().setRowDesign(project, QStringLiteral("orders"), std::nullopt, QStringLiteral("table"),
                                    std::nullopt, 0))
        << state->statusLine().toStdString();
    // The table is taken from the page name because "orders" has no primary row yet.
    EXPECT_EQ(flow().pageDesigns().value(QStringLiteral("orders")), row(QStringLiteral("orders"), QStringLiteral("table")));
    EXPECT_FALSE(idsOf(QStringLiteral("orders")).isEmpty());

    // The chart mark is never changed by a row edit.
    setPrimary(QStringLiteral("orders"), PageDesign{QStringLiteral("orders"), QStringLiteral("charts"),
                                                    QStringLiteral("line"), std::nullopt});
    // Rewriting the row with a chart view and no mark keeps the stored "line".
    flow().setRowDesign(project, QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("charts"),
                        std::nullopt, 0);
    EXPECT_EQ(flow().pageDesigns().value(QStringLiteral("orders")).chartMark, std::optional<QString>("line"));
}

TEST_F(DesignFlowTest, TakingTheViewAwayResetsToABlankPage)
{
    // topN set here has to survive the reset, showing that options are kept while the table is
    // cleared.
    ViewOptions options;
    options.topN = 3;
    struct Case {
        QString page;
        QString source;
    };
    // "index" resets to the project template's index.php, and any other page resets to the empty
    // page source for its slug.
    const Case cases[] = {
        {QStringLiteral("index"), ProjectManager::templateFiles(project.name).value(QStringLiteral("index.php"))},
        {QStringLiteral("orders"), ProjectManager::emptyPageSource(QStringLiteral("orders"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        setPrimary(c.page, PageDesign{QStringLiteral("orders"), QStringLiteral("table"), std::nullopt, options});
        // Generating first gives the reset something to remove.
        ASSERT_TRUE(flow().generatePage(project, c.page, QStringLiteral("orders"), QStringLiteral("table"),
                                        std::nullopt, false));
        // Making the page current lets the test see the reload id change.
        state->setCurrentPage(c.page);
        const QUuid reload = state->preview().reloadID();
        flow().setRowDesign(project, c.page, QString(), QStringLiteral("none"), std::nullopt, 0);
        EXPECT_EQ(flow().pageDesigns().value(c.page), (PageDesign{QString(), QStringLiteral("none"), std::nullopt, options}));
        EXPECT_EQ(QString::fromUtf8(pageBytes(project, c.page)), c.source);
        EXPECT_EQ(state->statusLine(), QStringLiteral("Reset “%1” to a blank page.").arg(c.page));
        EXPECT_EQ(state->preview().expectSlug(), std::nullopt);
        EXPECT_TRUE(state->preview().expectSelectors().isEmpty());
        EXPECT_NE(state->preview().reloadID(), reload);
        // The editor then holds whatever surface the blank page yields, which may be none.
        EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(project, c.page));

        // Again: the row is saved unchanged and nothing is said.
        state->setStatusLine(QStringLiteral("before"));
        // Repeating the same reset finds the row already blank and leaves the status line as it
        // was.
        flow().setRowDesign(project, c.page, QString(), QStringLiteral("none"), std::nullopt, 0);
        EXPECT_EQ(state->statusLine(), QStringLiteral("before"));
    }
}

TEST_F(DesignFlowTest, AddingAndRemovingRows)
{
    setPrimary(QStringLiteral("report"), row(QStringLiteral("orders"), QStringLiteral("table")));
    // Six appends, matching the limit named by the refusal message below.
    for (int i = 0; i < DesignFlow::maxExtraRows; ++i)
        flow().addRow(project, QStringLiteral("report"));
    const QByteArray six = TestSupport::readFile(project.path() + QStringLiteral("/assets/page-rows.json"));
    EXPECT_EQ(PageDesign::loadPageRows(project).value(QStringLiteral("report")).size(), 6);
    // The seventh append is refused and the rows file is not rewritten byte for byte.
    flow().addRow(project, QStringLiteral("report"));
    EXPECT_EQ(state->statusLine(), QStringLiteral("A page keeps up to 6 dynamic content rows."));
    EXPECT_EQ(TestSupport::readFile(project.path() + QStringLiteral("/assets/page-rows.json")), six);
    // Setting the row after the last one is not held to the limit.
    flow().setRowDesign(project, QStringLiteral("report"), QStringLiteral("customers"), QStringLiteral("table"),
                        std::nullopt, 7);
    // Row index 7 is just after the six extras, so setRowDesign appends a seventh where addRow
    // would not.
    EXPECT_EQ(flow().pageExtraDesigns().value(QStringLiteral("report")).size(), 7);

    // 0 is the primary row, -1 is negative and 8 is past the seventh extra; none of these removes
    // anything.
    for (const int ignored : {0, -1, 8})
        flow().removeRow(project, QStringLiteral("report"), ignored);
    EXPECT_EQ(flow().pageExtraDesigns().value(QStringLiteral("report")).size(), 7);
    // Removing re-renders: the section of the removed row is gone.
    EXPECT_FALSE(idsOf(QStringLiteral("report")).filter(QStringLiteral("-r8")).isEmpty());
    flow().removeRow(project, QStringLiteral("report"), 7);
    EXPECT_TRUE(idsOf(QStringLiteral("report")).filter(QStringLiteral("-r8")).isEmpty());
    // Removing from the last row down keeps each remaining index valid; going upwards would shift
    // later rows under the loop.
    for (int i = 6; i >= 1; --i)
        flow().removeRow(project, QStringLiteral("report"), i);
    // With its last extra gone, the page leaves both the map and the saved rows file.
    EXPECT_FALSE(flow().pageExtraDesigns().contains(QStringLiteral("report")));
    EXPECT_FALSE(fileJson(QStringLiteral("assets/page-rows.json")).contains("report"));
}

TEST_F(DesignFlowTest, OptionsAndFilters)
{
    using Change = std::function<void(DesignFlow&, int)>;
    const QString page = QStringLiteral("report");
    struct Case {
        const char* name;
        Change change;
        std::optional<QString> column;
        std::optional<QString> value;
    };
    // An empty value is stored as an empty string and a spaced value stays untrimmed, while an
    // empty column or a removal clears both the column and the value.
    const Case cases[] = {
        {"apply", [&](DesignFlow& f, int r) { f.setRowFilter(project, page, r, QStringLiteral("city"), QString()); }, "city", ""},
        {"apply with a value", [&](DesignFlow& f, int r) { f.setRowFilter(project, page, r, QStringLiteral("city"), QStringLiteral(" Oslo ")); },
         "city", " Oslo "},
        {"apply without column", [&](DesignFlow& f, int r) { f.setRowFilter(project, page, r, QString(), QStringLiteral("Oslo")); },
         std::nullopt, std::nullopt},
        {"remove", [&](DesignFlow& f, int r) { f.removeRowFilter(project, page, r); }, std::nullopt, std::nullopt},
    };
    // r=0 edits the primary row and r=1 edits the first extra, read back as at(0).
    for (const int r : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(r));
            ViewOptions start;
            start.filterColumn = QStringLiteral("name");
            start.filterValue = QStringLiteral("x");
            start.rowLimit = 5;
            // Both rows are reset before each case, so changes never stack, and rowLimit 5 shows
            // that filter edits leave other options alone.
            setPrimary(page, PageDesign{QStringLiteral("customers"), QStringLiteral("table"), std::nullopt, start});
            setExtras(page, {PageDesign{QStringLiteral("customers"), QStringLiteral("table"), std::nullopt, start}});
            c.change(flow(), r);
            const PageDesign changed =
                r == 0 ? flow().pageDesigns().value(page) : flow().pageExtraDesigns().value(page).at(0);
            ASSERT_TRUE(changed.options);
            EXPECT_EQ(changed.options->filterColumn, c.column);
            EXPECT_EQ(changed.options->filterValue, c.value);
            EXPECT_EQ(changed.options->rowLimit, std::optional<qint64>(5));
            // The saved copy must equal the in-memory row, so every change is written through.
            const PageDesign saved = r == 0 ? PageDesign::loadPageDesigns(project).value(page)
                                            : PageDesign::loadPageRows(project).value(page).at(0);
            EXPECT_EQ(saved, changed);
        }
    }

    // A change that leaves every field absent still stores the options; a
    // page without a primary row gets one reading its own name.
    flow().setRowOptions(project, QStringLiteral("notes"), 0, [](ViewOptions&) {});
    // The row takes the page's own name as its table and view "none".
    EXPECT_EQ(flow().pageDesigns().value(QStringLiteral("notes")),
              (PageDesign{QStringLiteral("notes"), QStringLiteral("none"), std::nullopt, ViewOptions{}}));
    // Options with no fields are saved as an empty JSON object rather than being left out.
    EXPECT_EQ(fileJson(QStringLiteral("assets/pages.json"))["notes"]["options"], json::object());
    // An extra row that does not exist is left alone.
    flow().setRowOptions(project, QStringLiteral("notes"), 1, [](ViewOptions& o) { o.topN = 2; });
    EXPECT_FALSE(flow().pageExtraDesigns().contains(QStringLiteral("notes")));
}

// A record save that kept an unreadable file aside says so after whatever
// the operation itself reported.
TEST_F(DesignFlowTest, KeptCopyNoticeFollowsTheOutcome)
{
    // file is the asset base name the operation saves, and own is the operation's own message,
    // empty when it says nothing.
    struct Case {
        const char* name;
        std::function<void()> run;
        QString file;
        QString own;
    };
    const Case cases[] = {
        {"generated",
         [&] {
             flow().generatePage(project, QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("table"),
                                 std::nullopt, false);
         },
         QStringLiteral("pages"), QString()},
        {"generation failed",
         [&] {
             flow().setRowDesign(project, QStringLiteral("orders"), QStringLiteral("ghost"), QStringLiteral("table"),
                                 std::nullopt, 0);
         },
         QStringLiteral("pages"), QStringLiteral("Can’t generate “orders” from “ghost” — define at least one field first.")},
        {"row added", [&] { flow().addRow(project, QStringLiteral("orders")); }, QStringLiteral("page-rows"), QString()},
        {"table excluded", [&] { flow().setTableIncluded(project, QStringLiteral("products"), false); },
         QStringLiteral("database"), QString()},
    };
    QDir assets(project.path() + QStringLiteral("/assets"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies kept by earlier cases are deleted, so exactly one copy is counted per case.
        for (const QString& old : assets.entryList({QStringLiteral("*.unreadable-*")}, QDir::Files))
            assets.remove(old);
        // Invalid JSON in the file the operation saves forces the save to keep it aside.
        QFile damaged(assets.filePath(c.file + QStringLiteral(".json")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{ not json");
        damaged.close();
        state->setStatusLine(QStringLiteral("before"));
        c.run();
        // A kept copy is named after its file with ".unreadable-" and a suffix, still ending in
        // ".json".
        const QStringList copies = assets.entryList({c.file + QStringLiteral(".unreadable-*.json")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        const QString notice =
            QStringLiteral("The unreadable file “%1.json” was kept as “%2”.").arg(c.file, copies.first());
        // The notice stands alone, or follows the operation's own message after one space; the
        // "generation failed" case therefore reads the ghost message, then the note about
        // pages.json.
        EXPECT_EQ(state->statusLine(), c.own.isEmpty() ? notice : c.own + QLatin1Char(' ') + notice);
    }
}
