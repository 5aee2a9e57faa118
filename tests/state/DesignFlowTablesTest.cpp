// Excluding a table from the dashboard, the editor's waiting save against a
// regenerated page, and the blank welcome page for awkward project names.
#include "EditorStateFixture.h"

#include "data/DatabaseSchema.h"
#include "state/DesignFlow.h"
#include "state/PreviewSession.h"
#include "support/QtPrinters.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfaceValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using nlohmann::json;

namespace {

// A table with a text "title" and a numeric "amount" field, both with the flag false and the three
// optional settings unset.
DatabaseSchema::Table table(const QString& name)
{
    return {name,
            {{QStringLiteral("title"), DatabaseSchema::FieldType::text, false},
             {QStringLiteral("amount"), DatabaseSchema::FieldType::number, false}},
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

// A design row showing `table` as `viewType`, with both optional members unset.
PageDesign row(const QString& table, const QString& viewType)
{
    return PageDesign{table, viewType, std::nullopt, std::nullopt};
}

}  // namespace

class DesignFlowTablesTest : public EditorStateTest {
protected:
    DesignFlow& flow() { return state->design(); }

    // The schema is saved to the project and also set in the flow. Exclusion updates the saved
    // include flag, which the tests read back with DatabaseSchema::load.
    AppProject openWithTables(const QStringList& tables)
    {
        const AppProject project = open(QStringLiteral("Tables"));
        DatabaseSchema schema;
        for (const QString& name : tables)
            schema.tables << table(name);
        schema.save(project);
        flow().setProjectDatabase(schema);
        return project;
    }
    // `relative` is joined to the project path with a slash, so it takes paths such as
    // "assets/x.json".
    static bool exists(const AppProject& project, const QString& relative)
    {
        return QFileInfo::exists(project.path() + QLatin1Char('/') + relative);
    }
};

// Excluding orders removes orders.php, which is named like the table and has no design row. It
// also removes summary.php, whose main design reads orders. index keeps its page and its orders
// design, people loses only its orders row, and extra's list, which held nothing but an orders
// row, goes entirely.
TEST_F(DesignFlowTablesTest, ExcludingATableRemovesItsPagesAndRows)
{
    const AppProject project = openWithTables({QStringLiteral("orders"), QStringLiteral("customers")});
    for (const char* slug : {"orders", "summary", "people", "extra"})
        addPage(project, QString::fromLatin1(slug));
    flow().setPageDesigns({
        {QStringLiteral("index"), row(QStringLiteral("orders"), QStringLiteral("table"))},
        {QStringLiteral("summary"), row(QStringLiteral("orders"), QStringLiteral("charts"))},
        {QStringLiteral("people"), row(QStringLiteral("customers"), QStringLiteral("table"))},
    });
    flow().setPageExtraDesigns({
        {QStringLiteral("people"),
         {row(QStringLiteral("orders"), QStringLiteral("table")), row(QStringLiteral("customers"), QStringLiteral("charts"))}},
        {QStringLiteral("extra"), {row(QStringLiteral("orders"), QStringLiteral("charts"))}},
    });
    // The current page is one that exclusion deletes. The state must then fall back to the first
    // page, reload the preview and show that page in the editor.
    state->setCurrentPage(QStringLiteral("summary"));
    const QUuid reload = state->preview().reloadID();

    flow().setTableIncluded(project, QStringLiteral("orders"), false);

    EXPECT_FALSE(exists(project, QStringLiteral("orders.php")));
    EXPECT_FALSE(exists(project, QStringLiteral("summary.php")));
    for (const char* kept : {"index.php", "people.php", "extra.php"})
        EXPECT_TRUE(exists(project, QString::fromLatin1(kept))) << kept;
    // The state's page list has to follow what is left on disk.
    EXPECT_EQ(state->pages(), ProjectManager::pages(project));
    const QMap<QString, PageDesign> designs{
        {QStringLiteral("index"), row(QStringLiteral("orders"), QStringLiteral("table"))},
        {QStringLiteral("people"), row(QStringLiteral("customers"), QStringLiteral("table"))},
    };
    EXPECT_EQ(flow().pageDesigns(), designs);
    EXPECT_EQ(PageDesign::loadPageDesigns(project), designs);
    const QMap<QString, QList<PageDesign>> rows{
        {QStringLiteral("people"), {row(QStringLiteral("customers"), QStringLiteral("charts"))}}};
    EXPECT_EQ(flow().pageExtraDesigns(), rows);
    EXPECT_EQ(PageDesign::loadPageRows(project), rows);
    // Entry 0 is orders; its include setting is stored as false.
    EXPECT_EQ(DatabaseSchema::load(project).schema.tables.at(0).included, std::optional<bool>(false));

    EXPECT_EQ(state->currentPage(), state->pages().first());
    EXPECT_NE(state->preview().reloadID(), reload);
    EXPECT_EQ(state->editor().surfacePage(), state->currentPage());

    // Including again deletes and regenerates nothing.
    const QStringList before = tree(project.path());
    // customers was never excluded, so marking it included only writes the flag; tree shows no
    // file added or removed.
    flow().setTableIncluded(project, QStringLiteral("customers"), true);
    EXPECT_EQ(tree(project.path()), before);
    EXPECT_EQ(DatabaseSchema::load(project).schema.tables.at(1).included, std::optional<bool>(true));
}

// Slugs and table names from project files: only pages of the project go.
TEST_F(DesignFlowTablesTest, ExclusionDeletesOnlyListedPages)
{
    // Each case names a table or slug that matches a non-page file (config.php, router.php) or
    // reaches outside the project ("../outside").
    struct Case {
        QString table;
        QString slug;  // a pageDesigns key reading the table
    };
    const Case cases[] = {
        {QStringLiteral("config"), QStringLiteral("../outside")},
        {QStringLiteral("router"), QStringLiteral("router")},
        {QStringLiteral("../outside"), QStringLiteral("config")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const AppProject project = openWithTables({c.table});
        // An empty config.php, so a "config" slug or table has a real file to match.
        QFile(project.path() + QStringLiteral("/config.php")).open(QIODevice::WriteOnly);
        // A real file one level above the project, which a "../outside" slug or table would reach.
        const QString outside = QDir(project.path()).absoluteFilePath(QStringLiteral("../outside.php"));
        QFile out(outside);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.close();
        flow().setPageDesigns({{c.slug, row(c.table, QStringLiteral("table"))}});
        // The designs are saved before the tree is taken, so pages.json is already part of it.
        PageDesign::savePageDesigns(flow().pageDesigns(), project);
        const QStringList before = tree(project.path());

        // Nothing may be deleted, either inside or outside the project, yet the design that reads
        // the table is still dropped from the map.
        flow().setTableIncluded(project, c.table, false);

        EXPECT_EQ(tree(project.path()), before);
        EXPECT_TRUE(QFileInfo::exists(outside));
        EXPECT_TRUE(flow().pageDesigns().isEmpty());
        QFile::remove(outside);
        // The project is deleted so the next case's openWithTables starts from a fresh "Tables"
        // project.
        ProjectManager::deleteProject(project);
    }
}

TEST_F(DesignFlowTablesTest, APageNamedLikeTheTableGoesOnlyWhenItShowsThatTable)
{
    struct Case {
        const char* name;
        std::optional<PageDesign> design;
        bool survives;
    };
    // A page named "orders" survives exclusion of orders only while its own design reads another
    // table; no row or an orders row deletes it.
    const Case cases[] = {
        {"reads another table", row(QStringLiteral("customers"), QStringLiteral("table")), true},
        {"reads the table", row(QStringLiteral("orders"), QStringLiteral("table")), false},
        {"has no row", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppProject project = openWithTables({QStringLiteral("orders"), QStringLiteral("customers")});
        addPage(project, QStringLiteral("orders"));
        flow().setPageDesigns(c.design ? QMap<QString, PageDesign>{{QStringLiteral("orders"), *c.design}}
                                       : QMap<QString, PageDesign>{});
        flow().setTableIncluded(project, QStringLiteral("orders"), false);
        EXPECT_EQ(exists(project, QStringLiteral("orders.php")), c.survives);
        EXPECT_EQ(flow().pageDesigns().contains(QStringLiteral("orders")), c.survives);
        ProjectManager::deleteProject(project);
    }
}

// An edit still waiting for its debounce must not be written over the page
// that a style change has just generated.
TEST_F(DesignFlowTablesTest, AWaitingEditLosesToTheRegeneratedPage)
{
    // The page gets an orders table design first, so the editor has a generated surface to edit.
    const AppProject project = openWithTables({QStringLiteral("orders")});
    addPage(project, QStringLiteral("orders"));
    ASSERT_TRUE(flow().setRowDesign(project, QStringLiteral("orders"), QStringLiteral("orders"),
                                    QStringLiteral("table"), std::nullopt, 0));
    state->selectPage(QStringLiteral("orders"));
    ASSERT_EQ(state->editor().surfacePage(), QStringLiteral("orders"));
    json edited = *state->editor().surface();
    edited["root"]["children"].push_back(text("hand-edit", "typed by the user"));
    // This edit only schedules a save behind the debounce; the assert confirms the save is still
    // pending.
    state->editorSurfaceDidChange(edited);
    ASSERT_TRUE(state->editor().hasScheduledSave()) << state->statusLine().toStdString();

    // The view switches to charts with the table unset, which regenerates the page while the edit
    // waits.
    ASSERT_TRUE(flow().setRowDesign(project, QStringLiteral("orders"), std::nullopt, QStringLiteral("charts"),
                                    std::nullopt, 0))
        << state->statusLine().toStdString();

    // The file on disk holds the generated chart and not the hand edit. The editor shows that same
    // surface, and its pending save is dropped rather than written later.
    const auto onDisk = SurfacePage::readSurface(project, QStringLiteral("orders"));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->dump().find("hand-edit"), std::string::npos);
    EXPECT_NE(onDisk->dump().find("Chart"), std::string::npos);
    EXPECT_EQ(state->editor().surface(), onDisk);
    EXPECT_FALSE(state->editor().hasScheduledSave());

    // The same for the blank page and for a page that is deleted.
    edited = *state->editor().surface();
    edited["root"]["children"].push_back(text("hand-edit", "typed by the user"));
    state->editorSurfaceDidChange(edited);
    // An empty table with view "none" turns the page into the blank page source, again over a
    // waiting edit.
    flow().setRowDesign(project, QStringLiteral("orders"), QString(), QStringLiteral("none"), std::nullopt, 0);
    EXPECT_EQ(QString::fromUtf8(pageBytes(project, QStringLiteral("orders"))),
              ProjectManager::emptyPageSource(QStringLiteral("orders")));

    // Back to a table view and reselected, so the editor holds the page before the last waiting
    // edit.
    ASSERT_TRUE(flow().setRowDesign(project, QStringLiteral("orders"), QStringLiteral("orders"),
                                    QStringLiteral("table"), std::nullopt, 0));
    state->selectPage(QStringLiteral("orders"));
    edited = *state->editor().surface();
    edited["root"]["children"].push_back(text("hand-edit", "typed by the user"));
    state->editorSurfaceDidChange(edited);
    // Exclusion deletes the page even while an edit waits, and the current page falls back to the
    // first page.
    flow().setTableIncluded(project, QStringLiteral("orders"), false);
    EXPECT_FALSE(exists(project, QStringLiteral("orders.php")));
    EXPECT_EQ(state->currentPage(), state->pages().first());
}

TEST_F(DesignFlowTablesTest, WelcomePageForAwkwardProjectNames)
{
    // Names with quotes, backslashes, non-ASCII letters and a trailing backslash. These test how
    // the template escapes the name into PHP and into the surface JSON.
    for (const QString& name : {QStringLiteral("O'Brien's \\ \"site\""), QStringLiteral("Zoë’s Café — Ünïcödé"),
                                QStringLiteral("end\\")}) {
        SCOPED_TRACE(name.toStdString());
        const AppProject project = ProjectManager::createProject(name);
        const QString source = AppState::welcomePageSource(QStringLiteral("index"), name);
        // The welcome source is the same text as the template's index.php for that name.
        EXPECT_EQ(source, ProjectManager::templateFiles(name).value(QStringLiteral("index.php")));
        const QString path = project.path() + QStringLiteral("/index.php");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(source.toUtf8());
        file.close();

        // php -l must accept the file with exit code 0, so the name's characters did not break the
        // PHP syntax.
        const auto lint = TestSupport::run(TestSupport::phpPath(), {QStringLiteral("-l"), path});
        EXPECT_EQ(lint.exitCode, 0) << lint.out.toStdString() << lint.err.toStdString();
        const auto surface = SurfacePage::readSurface(project, QStringLiteral("index"));
        ASSERT_TRUE(surface);
        // The surface read back from the page must validate with an empty list of problems, and
        // its first child's title must hold the name unchanged.
        EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(QString::fromStdString(surface->dump())),
                  std::optional<QStringList>(QStringList{}));
        EXPECT_EQ(QString::fromStdString(surface->at("root").at("children").at(0).at("title").get<std::string>()),
                  QStringLiteral("Welcome to ") + name);

        // The page is served through router.php and must render the welcome grid, with the
        // apostrophe in the copy written as an HTML entity.
        TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
        ASSERT_TRUE(server.isRunning());
        const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/"));
        EXPECT_EQ(response.status, 200) << response.body.left(2000).toStdString();
        EXPECT_TRUE(response.body.contains("welcome-grid")) << response.body.left(2000).toStdString();
        EXPECT_TRUE(response.body.contains("Ask questions about your pages — It&apos;s powered by your local "
                                           "language model."))
            << response.body.toStdString();
        ProjectManager::deleteProject(project);
    }
    // Only "index" gets the welcome page; any other slug gets the blank page source.
    EXPECT_EQ(AppState::welcomePageSource(QStringLiteral("notes"), QStringLiteral("x")),
              ProjectManager::emptyPageSource(QStringLiteral("notes")));
}

// What cannot be written or removed is named, and a schema that cannot be
// saved deletes nothing. A directory stands in for a file that will not go.
TEST_F(DesignFlowTablesTest, ExclusionFailures)
{
    struct Case {
        const char* name;
        QString blocked;  // made a directory before excluding
        QString table;
        QString status;
        bool pagesGone;
        bool pagesJsonWritten;
    };
    // "stuck" blocks one page's deletion but pages.json is still written. A blocked page-rows.json
    // names its failure, and pages.json stays as it was. A blocked database.json deletes nothing
    // and leaves some other status. For "ghost", a table that exists only on pages, its pages go
    // and the schema bytes stay the same.
    const Case cases[] = {
        {"page file", QStringLiteral("stuck.php"), QStringLiteral("orders"),
         QStringLiteral("Couldn’t delete page(s): stuck."), true, true},
        {"saved rows", QStringLiteral("assets/page-rows.json"), QStringLiteral("orders"),
         QStringLiteral("Couldn’t update saved designs: "), true, false},
        {"schema", QStringLiteral("assets/database.json"), QStringLiteral("orders"), QString(), false, false},
        {"table only on pages", QString(), QStringLiteral("ghost"), QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppProject project = openWithTables({QStringLiteral("orders")});
        const QString table = c.table;
        addPage(project, QStringLiteral("report"));
        // Besides "report", a page named like the table, which exclusion also removes when it has
        // no design row.
        addPage(project, table);
        flow().setPageDesigns({{QStringLiteral("report"), row(table, QStringLiteral("table"))},
                               {QStringLiteral("stuck"), row(table, QStringLiteral("table"))}});
        flow().setPageExtraDesigns({{QStringLiteral("report"), {row(table, QStringLiteral("charts"))}}});
        PageDesign::savePageDesigns(flow().pageDesigns(), project);
        const QByteArray pagesJson = TestSupport::readFile(project.path() + QStringLiteral("/assets/pages.json"));
        const QByteArray schema = TestSupport::readFile(project.path() + QStringLiteral("/assets/database.json"));
        // The file is removed first so that mkpath can put a directory at the same path.
        if (!c.blocked.isEmpty()) {
            QFile::remove(project.path() + QLatin1Char('/') + c.blocked);
            ASSERT_TRUE(QDir(project.path()).mkpath(c.blocked));
        }
        // A marker that shows whether exclusion wrote any status at all.
        state->setStatusLine(QStringLiteral("before"));

        flow().setTableIncluded(project, table, false);

        // With no blocked path and no expected status, the marker must remain. With a blocked
        // schema the status only has to change to something non-empty. Otherwise it must begin
        // with the expected text.
        if (c.status.isEmpty() && c.blocked.isEmpty()) {
            EXPECT_EQ(state->statusLine(), QStringLiteral("before"));
        } else if (c.status.isEmpty()) {
            EXPECT_FALSE(state->statusLine() == QLatin1String("before") || state->statusLine().isEmpty());
        } else {
            EXPECT_TRUE(state->statusLine().startsWith(c.status)) << state->statusLine().toStdString();
        }
        EXPECT_EQ(!exists(project, QStringLiteral("report.php")), c.pagesGone);
        EXPECT_EQ(!exists(project, table + QStringLiteral(".php")), c.pagesGone);
        // Compared with the bytes saved before the exclusion, to tell whether pages.json was
        // rewritten.
        EXPECT_EQ(TestSupport::readFile(project.path() + QStringLiteral("/assets/pages.json")) != pagesJson,
                  c.pagesJsonWritten);
        if (table == QLatin1String("ghost")) {
            EXPECT_EQ(TestSupport::readFile(project.path() + QStringLiteral("/assets/database.json")), schema);
        }
        ProjectManager::deleteProject(project);
    }
}
