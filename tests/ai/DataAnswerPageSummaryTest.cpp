// The page summary reads the project's own record files, as the generator
// does before answering a question about a page.
#include "ai/DataAnswer.h"
#include "project/AppProject.h"
#include "data/PageDesign.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using FT = DatabaseSchema::FieldType;

namespace {

// Each test gets a fresh temporary directory that acts as the project, so the record files under
// its assets folder start empty.
class DataAnswerPageSummary : public ::testing::Test {
protected:
    // The project's name is the directory's last path part, and its URL points at the directory,
    // which is where the saving and reading functions find the files.
    AppProject project() const
    {
        AppProject project;
        project.name = QFileInfo(m_dir.path()).fileName();
        project.url = QUrl::fromLocalFile(m_dir.path());
        return project;
    }

    // Only orders is described, so a row on any other table is summarised by its bare name, with
    // no field list.
    void saveSchema() const
    {
        DatabaseSchema schema;
        schema.tables = {{QStringLiteral("orders"),
                          {{QStringLiteral("id"), FT::number, true}, {QStringLiteral("placed"), FT::date, false}},
                          {},
                          {},
                          {}}};
        schema.save(project());
    }

    // Builds one page record: table and view type, then an optional chart mark and optional view
    // options, both absent unless given.
    static PageDesign row(const char* table, const char* viewType, std::optional<QString> mark = {},
                          std::optional<ViewOptions> options = {})
    {
        return {QString::fromUtf8(table), QString::fromUtf8(viewType), std::move(mark), std::move(options)};
    }

    TestSupport::TempDir m_dir;
};

}  // namespace

// Page designs hold a single main row per page and page rows hold a list. The home case shows the
// main row first and its extra rows numbered from 2; "ORDERS" still finds the orders fields, and
// its name prints as stored.
TEST_F(DataAnswerPageSummary, SummarisesRecordedRows)
{
    saveSchema();
    ViewOptions hidden;
    hidden.chartHidden = true;
    ViewOptions nothing;
    nothing.rowLimit = 20;
    ViewOptions weekly;
    weekly.timeRange = 7;
    weekly.measure = QStringLiteral("avg:total");
    PageDesign::savePageDesigns({{QStringLiteral("home"), row("ORDERS", "dashboard", QStringLiteral("bar"), weekly)},
                                 {QStringLiteral("extras"), row("orders", "table")}},
                                project());
    PageDesign::savePageRows(
        {{QStringLiteral("home"), {row("visits", "charts", {}, hidden), row("orders", "table", {}, nothing)}},
         {QStringLiteral("solo"), {row("orders", "table"), row("ghosts", "charts", {}, hidden)}}},
        project());

    struct Case {
        const char* name;
        QString page;
        QString expected;
    };
    const Case cases[] = {
        {"main row, then extra rows numbered from 2", QStringLiteral("home"),
         QStringLiteral("Page \u201chome\u201d:\n"
                        "- Main view: dashboard of ORDERS (id: number, placed: date), bar "
                        "chart \u2014 last 7 days, "
                        "avg of total\n"
                        "- Extra row 2: charts of visits \u2014 no chart\n"
                        "- Extra row 3: table of orders (id: number, placed: date)")},
        {"only extra rows: the first is the main view", QStringLiteral("solo"),
         QStringLiteral("Page \u201csolo\u201d:\n"
                        "- Main view: table of orders (id: number, placed: date)\n"
                        "- Extra row 2: charts of ghosts \u2014 no chart")},
        {"only a main row", QStringLiteral("extras"),
         QStringLiteral("Page \u201cextras\u201d:\n- Main view: table of orders "
                        "(id: number, placed: date)")},
        {"no design at all", QStringLiteral("about"),
         QStringLiteral("Page \u201cabout\u201d has no recorded data design "
                        "\u2014 its exact contents are unknown.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataAnswer::pageSummary(project(), c.page), c.expected) << c.name;
}

// A record without viewType makes the whole pages file read as empty, and broken JSON makes the
// schema read as empty, so home first has no design; after page rows are saved it shows a main
// view, but without fields.
TEST_F(DataAnswerPageSummary, DamagedFilesReadAsEmptyAndStayUntouched)
{
    // A record missing its view type spoils the whole file; so does broken JSON.
    const QByteArray damagedPages = R"({"home": {"table": "orders", "viewType": "table"}, "shop": {"table": "x"}})";
    const QByteArray damagedSchema = "{\"tables\": [oops";
    m_dir.write(QStringLiteral("assets/pages.json"), damagedPages);
    m_dir.write(QStringLiteral("assets/database.json"), damagedSchema);

    EXPECT_EQ(DataAnswer::pageSummary(project(), QStringLiteral("home")),
              QStringLiteral("Page \u201chome\u201d has no recorded data design "
                             "\u2014 its exact contents are unknown."));

    PageDesign::savePageRows({{QStringLiteral("home"), {row("orders", "table", QStringLiteral("line"))}}}, project());
    EXPECT_EQ(DataAnswer::pageSummary(project(), QStringLiteral("home")),
              QStringLiteral("Page \u201chome\u201d:\n- Main view: table of orders, line chart"));

    // Both damaged files must still hold their exact original bytes, so reading them neither
    // rewrites nor repairs them.
    EXPECT_EQ(TestSupport::readFile(m_dir.file(QStringLiteral("assets/pages.json"))), damagedPages);
    EXPECT_EQ(TestSupport::readFile(m_dir.file(QStringLiteral("assets/database.json"))), damagedSchema);
    // Nothing kept aside either: reading never moves a file.
    EXPECT_EQ(
        QDir(m_dir.file(QStringLiteral("assets"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList{QStringLiteral("database.json"), QStringLiteral("page-rows.json"), QStringLiteral("pages.json")}));
}
