/*
 * Exercises the page operations end to end against a temporary site. Pages are rendered or
 * converted, written to disk, then read back through the readers to check that the surface,
 * binding and data declarations survive the round trip. Saves are checked in four ways: they keep
 * a page's binding and declarations when none are passed; they refuse a linked bindings folder
 * before writing anything; they refuse invalid surfaces before writing anything; and a hand-edited
 * page either saves with every declaration or fails leaving both files unchanged. One test serves
 * a dashboard through a PHP server and parses its embedded surface from the HTML.
 */
#include "surface/SurfaceError.h"
#include "common/FileError.h"
#include "project/SiteRuntimeFixture.h"
#include "surface/SurfacePageOperations.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfacePageWriter.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using nlohmann::json;
using namespace DashboardGenerator;

namespace {

// Wraps the children in a Stack root with id "page" under a surface named "orders", the shape
// every surface in these tests takes.
json surfaceWith(const json& children)
{
    return {{"surface", "orders"}, {"root", {{"type", "Stack"}, {"id", "page"}, {"children", children}}}};
}

// The ids intro, grid and count are the targets the orders declarations point at. The grid starts
// with no rows and the card with the value "0", so a served page shows whether the server filled
// them.
json ordersSurface()
{
    return surfaceWith(json::array({
        {{"type", "Text"}, {"id", "intro"}, {"text", "All orders"}},
        {{"type", "DataGrid"}, {"id", "grid"}, {"columns", json::array({{{"key", "customer"}, {"label", "Customer"}}})},
         {"rows", json::array()}},
        {{"type", "Card"}, {"id", "count"}, {"title", "Orders"}, {"value", "0"}},
    }));
}

// One declaration of each kind, with most optional fields set, so a round trip that drops or
// rewrites a field makes the comparison fail.
SurfacePage::DataSpecs ordersSpecs()
{
    SurfacePage::DataSpecs specs;
    // Positional list fields, as the reader test lays them out: target, table, limit 20, order
    // customer:ASC, range 30 over placed, filter status equal to paid, then date columns and date
    // format.
    specs.lists = {{"grid", "orders", 20, "customer:ASC", 30, "placed", "status", "paid", {"placed"}, "d/m/Y"}};
    specs.values = {{"count", "orders", "count", {}, {}, {}, {}, {}}};
    // The chart targets "trend", an id no node in ordersSurface has, which shows that bound ids
    // come from the declarations rather than from the surface.
    specs.charts = {{"trend", "orders", "placed", "total", "sum", "month", 5, "placed", 90, "status", "open", "status"}};
    specs.mutations = {{"grid", "orders", true, false}};
    specs.searches = {{"grid", "orders", {"customer", "email"}}};
    return specs;
}

// The binding maps the input customer to the column customer and the input mail to the column
// email, with customer required.
const SurfacePage::Binding ordersBinding{"orders", {{"customer", "customer"}, {"mail", "email"}}, {"customer"}};

// A file that can't be opened reads as the marker "<missing>", so a comparison with expected
// contents fails instead of matching an empty array.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// render only returns the files, so every test writes them through here before reading anything
// back.
void writeFiles(const SiteProject& site, const std::vector<GeneratedProjectFile>& files)
{
    for (const GeneratedProjectFile& file : files)
        site.write(file.path, file.contents.toUtf8());
}

}  // namespace

TEST(SurfacePageOperations, WelcomeSurface)
{
    const json welcome = SurfacePage::welcomeSurface(QStringLiteral("About"));
    EXPECT_EQ(welcome["surface"], "welcome");
    EXPECT_EQ(welcome["root"]["children"][0]["title"], "Welcome to About");
    // The root's third child holds the feature cards, and the fourth card is the assistant one.
    const json& cards = welcome["root"]["children"][2]["children"];
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[3]["id"], "f-assistant");
    EXPECT_EQ(cards[3]["children"][0]["id"], "f-assistant-text");
    EXPECT_EQ(cards[3]["children"][0]["text"], "Ask questions about your pages — It's powered by your local language model.");
    // featureCard nests its text in a Text child whose id is the card id followed by "-text".
    EXPECT_EQ(SurfacePage::featureCard(QStringLiteral("x"), QStringLiteral("T"), QStringLiteral("t")),
              json::parse(R"({"type": "Card", "id": "x", "title": "T",
                              "children": [{"type": "Text", "id": "x-text", "text": "t"}]})"));
}

TEST(SurfacePageOperations, WrittenPagesReadBack)
{
    SiteProject site;
    const SurfacePage::DataSpecs specs = ordersSpecs();
    // The app name holds a quote and a backslash, characters that need escaping inside
    // single-quoted PHP, and the reads below must still find everything intact.
    writeFiles(site, SurfacePage::render(ordersSurface(), QStringLiteral("Shop's \\ place"), ordersBinding,
                                         QStringLiteral("orders"), specs.lists, specs.values, specs.charts,
                                         specs.mutations, specs.searches));
    const AppProject project = site.project();
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("orders")), ordersSurface());
    EXPECT_EQ(SurfacePage::readBinding(project, QStringLiteral("orders")), ordersBinding);
    EXPECT_EQ(SurfacePage::readDataSpecs(project, QStringLiteral("orders")), specs);
    // Bound ids come from the declaration targets, so trend is included even though no node
    // carries it.
    EXPECT_EQ(SurfacePage::boundIds(project, QStringLiteral("orders")),
              (QSet<QString>{"grid", "count", "trend"}));
    const auto prompt = SurfacePage::currentSurfacePrompt(project, QStringLiteral("orders"));
    ASSERT_TRUE(prompt);
    // The prompt's ids come from the surface nodes, root included, so trend is absent and page is
    // present.
    EXPECT_EQ(prompt->ids, (QSet<QString>{"page", "intro", "grid", "count"}));
}

TEST(SurfacePageOperations, ConvertKeepsTheOldPageOnce)
{
    SiteProject site;
    const AppProject project = site.project();
    const QByteArray handWritten = "<?php\necho 'about us';\n";
    site.write(QStringLiteral("about.php"), handWritten);

    // Conversion keeps the hand-written page as a ".pre-surface" copy. It puts the welcome
    // surface, titled with the capitalised slug, in its place, and writes a bindings file with an
    // empty target list.
    SurfacePage::convertForVisualEditing(project, QStringLiteral("about"), QStringLiteral("Shop"));
    EXPECT_EQ(contents(site.file(QStringLiteral("about.php.pre-surface"))), handWritten);
    const auto surface = SurfacePage::readSurface(project, QStringLiteral("about"));
    ASSERT_TRUE(surface);
    EXPECT_EQ(*surface, SurfacePage::welcomeSurface(QStringLiteral("About")));
    EXPECT_EQ(contents(site.file(QStringLiteral("assets/bindings/about.json"))), "{\n  \"into\": []\n}\n");

    // A second conversion must not replace the copy of the original page.
    const QByteArray converted = contents(site.file(QStringLiteral("about.php")));
    // The copy already exists, so this conversion throws FileError and leaves both the copy and
    // the converted page as they were.
    EXPECT_THROW(SurfacePage::convertForVisualEditing(project, QStringLiteral("about"), QStringLiteral("Shop")),
                 FileError);
    EXPECT_EQ(contents(site.file(QStringLiteral("about.php.pre-surface"))), handWritten);
    EXPECT_EQ(contents(site.file(QStringLiteral("about.php"))), converted);

    // The index page takes the app name as its welcome title rather than its slug.
    SurfacePage::convertForVisualEditing(project, QStringLiteral("index"), QStringLiteral("Shop"));
    EXPECT_TRUE(QFileInfo::exists(site.file(QStringLiteral("index.php.pre-surface"))));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")),
              SurfacePage::welcomeSurface(QStringLiteral("Shop")));

    // A slug with no page file converts to nothing: no exception is thrown, and neither a page nor
    // a copy is created.
    SurfacePage::convertForVisualEditing(project, QStringLiteral("missing"), QStringLiteral("Shop"));
    EXPECT_FALSE(QFileInfo::exists(site.file(QStringLiteral("missing.php"))));
    EXPECT_FALSE(QFileInfo::exists(site.file(QStringLiteral("missing.php.pre-surface"))));

    // The router shares the folder with the pages but is never one to write.
    const QByteArray router = contents(site.file(QStringLiteral("router.php")));
    EXPECT_THROW(SurfacePage::convertForVisualEditing(project, QStringLiteral("router"), QStringLiteral("Shop")),
                 FileError);
    EXPECT_EQ(contents(site.file(QStringLiteral("router.php"))), router);
    EXPECT_FALSE(QFileInfo::exists(site.file(QStringLiteral("router.php.pre-surface"))));
}

TEST(SurfacePageOperations, SaveKeepsBindingAndDeclarations)
{
    SiteProject site;
    const AppProject project = site.project();
    const SurfacePage::DataSpecs specs = ordersSpecs();
    writeFiles(site, SurfacePage::render(ordersSurface(), project.name, ordersBinding, QStringLiteral("orders"),
                                         specs.lists, specs.values, specs.charts, specs.mutations, specs.searches));
    // With the bindings file removed, the save below has to rebuild it from the declarations in
    // the page itself.
    QFile::remove(site.file(QStringLiteral("assets/bindings/orders.json")));

    json edited = ordersSurface();
    edited["root"]["children"][0]["text"] = "Every order";
    // No binding is passed, so save must keep the one the page already declares.
    SurfacePage::save(edited, project, QStringLiteral("orders"));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("orders")), edited);
    EXPECT_EQ(SurfacePage::readBinding(project, QStringLiteral("orders")), ordersBinding);
    EXPECT_EQ(SurfacePage::readDataSpecs(project, QStringLiteral("orders")), specs);
    // The rebuilt list is count, grid, trend, which is alphabetical and not the declaration order
    // grid, count, trend.
    EXPECT_EQ(json::parse(contents(site.file(QStringLiteral("assets/bindings/orders.json"))).toStdString()),
              json::parse(R"({"into": ["count", "grid", "trend"]})"));

    const SurfacePage::Binding other{"orders", {{"status", "status"}}, {}};
    // A binding passed in replaces the page's binding, while the data declarations stay as
    // written.
    SurfacePage::save(edited, project, QStringLiteral("orders"), other);
    EXPECT_EQ(SurfacePage::readBinding(project, QStringLiteral("orders")), other);
    EXPECT_EQ(SurfacePage::readDataSpecs(project, QStringLiteral("orders")), specs);

    // A page without declarations or binding stays without them.
    site.write(QStringLiteral("plain.php"), "<?php echo 'x';");
    SurfacePage::save(edited, project, QStringLiteral("plain"));
    EXPECT_FALSE(SurfacePage::readBinding(project, QStringLiteral("plain")));
    EXPECT_FALSE(SurfacePage::readDataSpecs(project, QStringLiteral("plain")));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("plain")), edited);
}

// A bindings folder that is a link would take the page's own write elsewhere.
TEST(SurfacePageOperations, SaveRefusesALinkedBindingsFolder)
{
    SiteProject site;
    const AppProject project = site.project();
    TestSupport::TempDir elsewhere;
    // Only the bindings folder is a link, into a second temporary folder; the assets folder above
    // it is real.
    QDir().mkpath(site.file(QStringLiteral("assets")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), site.file(QStringLiteral("assets/bindings"))));
    const QByteArray before = contents(site.file(QStringLiteral("index.php")));

    try {
        // The refusal names the project-relative bindings path. The checks below show that nothing
        // reached the linked folder and that index.php is unchanged, so the refused save leaves no
        // partial write.
        SurfacePage::save(ordersSurface(), project, QStringLiteral("index"), ordersBinding);
        ADD_FAILURE() << "not refused";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The file “assets/bindings/index.json” was not written: the path "
                                                  "leaves the project folder."));
    }
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(contents(site.file(QStringLiteral("index.php"))), before);
}

TEST(SurfacePageOperations, RefusedSurfacesWriteNothing)
{
    SiteProject site;
    const AppProject project = site.project();
    const QByteArray before = contents(site.file(QStringLiteral("index.php")));

    struct Case {
        const char* name;
        json surface;
        QStringList problems;  // empty: any, but at least one
    };
    json badUtf8 = ordersSurface();
    badUtf8["root"]["children"][0]["text"] = std::string("\xff\xfe");
    // The first two surfaces fail before validation can begin, so their problem text blames the
    // catalog. An unknown type and a numeric text are reported in the catalog's own words, so
    // those cases only require a non-empty problem list.
    const Case cases[] = {
        {"no root", {{"surface", "x"}}, {"The component catalog could not be read, so the page can't be checked."}},
        {"root not an object", {{"surface", "x"}, {"root", "Stack"}},
         {"The component catalog could not be read, so the page can't be checked."}},
        {"unknown component", surfaceWith(json::array({{{"type", "Marquee"}, {"id", "m"}}})), {}},
        {"wrong property kind", surfaceWith(json::array({{{"type", "Text"}, {"id", "t"}, {"text", 5}}})), {}},
        {"not serialisable", badUtf8, {"The page surface could not be serialized."}},
    };
    for (const Case& c : cases) {
        // Each surface goes through both save and writeDashboard, and both must raise SurfaceError
        // of kind surfaceRejected with the same message prefix.
        for (const bool dashboard : {false, true}) {
            try {
                if (dashboard) {
                    Output output;
                    output.embeddedSurface = c.surface;
                    // writeDashboard gets a list declaration beside the rejected surface, and the
                    // bindings file must still not appear below.
                    output.lists = ordersSpecs().lists;
                    SurfacePage::writeDashboard(output, project, QStringLiteral("index"));
                } else {
                    SurfacePage::save(c.surface, project, QStringLiteral("index"));
                }
                ADD_FAILURE() << c.name << ": not refused";
            } catch (const SurfaceError& error) {
                EXPECT_EQ(error.kind(), SurfaceError::Case::surfaceRejected) << c.name;
                if (c.problems.isEmpty())
                    EXPECT_FALSE(error.problems().isEmpty()) << c.name;
                else
                    EXPECT_EQ(error.problems(), c.problems) << c.name;
                EXPECT_TRUE(error.message().startsWith("The page wasn't saved — ")) << error.message().toStdString();
            }
            // Both files are checked after every attempt, so a partial write by either path fails
            // the case that made it.
            EXPECT_EQ(contents(site.file(QStringLiteral("index.php"))), before) << c.name;
            EXPECT_FALSE(QFileInfo::exists(site.file(QStringLiteral("assets/bindings/index.json")))) << c.name;
        }
    }

    // Valid for the catalog, but no page: the writer's own refusal, in its own words.
    try {
        // A root alone passes the catalog check but lacks the "surface" name, so the refusal comes
        // from the writer as a FileError, not a SurfaceError.
        SurfacePage::save({{"root", ordersSurface()["root"]}}, project, QStringLiteral("index"));
        ADD_FAILURE() << "a surface without its name was saved";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("“index.php” was not saved: its surface has no name (its “surface” "
                                                  "key). The file was left unchanged."));
    }
    EXPECT_EQ(contents(site.file(QStringLiteral("index.php"))), before);
}

TEST(SurfacePageOperations, DataPageServesItsRows)
{
    SiteProject site;
    // Creates the orders table and inserts two rows, Ann and Ben, through the site's PHP runtime;
    // the assertion after it shows the PHP error output if the script fails.
    const auto setup = site.php("db()->exec('CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT, email TEXT,"
                                " status TEXT, placed TEXT, total REAL)');"
                                "db()->exec(\"INSERT INTO orders (customer, email, status, placed, total) VALUES"
                                " ('Ann', 'a@x.test', 'paid', '2026-01-02', 3), ('Ben', 'b@x.test', 'open', '2026-02-03', 4)\");");
    ASSERT_EQ(setup.exitCode, 0) << setup.err.constData();

    Output output;
    output.embeddedSurface = ordersSurface();
    // Ordering customer descending puts Ben before Ann, which the first-row check below relies on.
    output.lists = {{"grid", "orders", {}, QStringLiteral("customer:DESC"), {}, {}, {}, {}, {}, {}}};
    output.values = {{"count", "orders", "count", {}, {}, {}, {}, {}}};
    output.binding = ordersBinding;
    SurfacePage::writeDashboard(output, site.project(), QStringLiteral("orders"));
    EXPECT_EQ(SurfacePage::readBinding(site.project(), QStringLiteral("orders")), ordersBinding);

    // The server routes every request through router.php, and /orders is expected to reach the
    // page written above.
    TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/orders"));
    ASSERT_EQ(response.status, 200) << response.body.constData();
    // The surface JSON is the text of the div with class corva-surface; the slice up to the first
    // closing div after it is parsed back.
    const QByteArray open = "<div class=\"corva-surface\">";
    const qsizetype start = response.body.indexOf(open);
    ASSERT_GE(start, 0) << response.body.constData();
    const qsizetype end = response.body.indexOf("</div>", start);
    const json root = json::parse(response.body.mid(start + open.size(), end - start - open.size()).toStdString());
    const json& grid = root["children"][1];
    // The written surface held no rows and the value "0", so two rows with Ben first, and a count
    // of "2", can only come from the database.
    ASSERT_EQ(grid["rows"].size(), 2u) << grid.dump();
    EXPECT_EQ(grid["rows"][0]["cells"]["customer"], "Ben");
    EXPECT_EQ(root["children"][2]["value"], "2") << root["children"][2].dump();
}

// A page edited by hand either saves with every declaration it holds, or the
// save fails naming the page and the value, and leaves the file as it was.
TEST(SurfacePageOperations, SaveNeverThinsTheDeclarations)
{
    // The start of the first list declaration as the writer lays it out; several cases replace a
    // value inside it.
    const QByteArray reads = "['into' => 'grid', 'table' => 'orders', 'limit' => 20, 'order' => 'customer:ASC'";
    // These lengths still save: 80 characters for a target and 64 for a table. The 81-character
    // target and 65-character filter value are refused.
    const QString id80(80, u'g');
    const QString name64 = QStringLiteral("o") + QString(63, u'r');
    using Adjust = std::function<void(SurfacePage::DataSpecs&)>;
    struct Case {
        const char* name;
        QByteArray from;
        QByteArray to;
        const char* refused;  // the value the message names; null: saved whole
        Adjust adjust = {};
        // Unless a case says otherwise, a saved page must read back with the orders binding.
        std::optional<SurfacePage::Binding> binding = ordersBinding;
    };
    // The tab after an integer is refused and names $corvaReads, because it sinks the whole list.
    // The lower-case direction saves, and it reads back as the unchanged "customer:ASC". An empty
    // map saves with no binding at all.
    const Case cases[] = {
        {"invalid UTF-8 in the surface", "All orders", "All \xff orders", "can’t be read as UTF-8 text"},
        {"range column with a blank", "'rangeColumn' => 'placed', 'filterColumn' => 'status', 'filterValue' => 'paid'",
         "'rangeColumn' => 'Created At', 'filterColumn' => 'status', 'filterValue' => 'paid'", "Created At"},
        {"required input that is no name", "'required' => ['customer']", "'required' => ['Email']", "Email"},
        {"binding input that is no name", "'mail' => 'email'", "'Email' => 'email'", "Email"},
        {"upper-case table", reads, QByteArray(reads).replace("'orders'", "'Orders'"), "grid"},
        {"81-character target", reads, QByteArray(reads).replace("'grid'", "'" + QByteArray(81, 'g') + "'"),
         "ggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg"},
        {"order on a column that is no name", "'customer:ASC'", "'Customer:ASC'", "Customer:ASC"},
        {"sum over a column that is no name", "'valueColumn' => 'total'", "'valueColumn' => 'Total'", "trend"},
        {"65-character filter value", "'filterValue' => 'paid'", "'filterValue' => '" + QByteArray(65, 'p') + "'",
         "ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"},
        {"tab after an integer", "'limit' => 20,", "'limit' => 20\t,", "$corvaReads"},
        {"80-character target", reads, QByteArray(reads).replace("'grid'", "'" + id80.toUtf8() + "'"), nullptr,
         [&](SurfacePage::DataSpecs& s) { s.lists[0].into = id80; }},
        {"64-character table", reads, QByteArray(reads).replace("'orders'", "'" + name64.toUtf8() + "'"), nullptr,
         [&](SurfacePage::DataSpecs& s) { s.lists[0].table = name64; }},
        {"64-character filter value", "'filterValue' => 'paid'", "'filterValue' => '" + QByteArray(64, 'p') + "'",
         nullptr, [](SurfacePage::DataSpecs& s) { s.lists[0].filterValue = QString(64, u'p'); }},
        {"lower-case direction", "'customer:ASC'", "'customer:asc'", nullptr},
        {"chart top of 1", "'top' => 5", "'top' => 1", nullptr, [](SurfacePage::DataSpecs& s) { s.charts[0].top = 1; }},
        {"binding without pairs inserts nothing", "'map' => ['customer' => 'customer', 'mail' => 'email']", "'map' => []",
         nullptr, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteProject site;
        const AppProject project = site.project();
        const SurfacePage::DataSpecs specs = ordersSpecs();
        writeFiles(site, SurfacePage::render(ordersSurface(), project.name, ordersBinding, QStringLiteral("orders"),
                                             specs.lists, specs.values, specs.charts, specs.mutations, specs.searches));
        const QString file = site.file(QStringLiteral("orders.php"));
        const QString bindings = site.file(QStringLiteral("assets/bindings/orders.json"));
        QByteArray page = contents(file);
        // Each edit must match exactly once in the written page, so a case can't change a
        // different declaration from the one it names.
        ASSERT_EQ(page.count(c.from), 1) << c.from.constData();
        page.replace(c.from, c.to);
        site.write(QStringLiteral("orders.php"), page);
        const QByteArray bindingsBefore = contents(bindings);

        json edited = ordersSurface();
        edited["root"]["children"][0]["text"] = "Every order";
        // A saved case must read back with the original declarations, changed only by the case's
        // adjust step, for example the 64-character filter value.
        if (!c.refused) {
            ASSERT_NO_THROW(SurfacePage::save(edited, project, QStringLiteral("orders")));
            SurfacePage::DataSpecs expected = specs;
            if (c.adjust)
                c.adjust(expected);
            EXPECT_EQ(SurfacePage::readDataSpecs(project, QStringLiteral("orders")), expected);
            EXPECT_EQ(SurfacePage::readBinding(project, QStringLiteral("orders")), c.binding);
            EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("orders")), edited);
            continue;
        }
        // A refused case must throw a message that names orders.php and quotes the offending value
        // or target. Both files must then match, byte for byte, what they held before the save.
        try {
            SurfacePage::save(edited, project, QStringLiteral("orders"));
            ADD_FAILURE() << "saved";
        } catch (const VarnelithError& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("“orders.php” was not saved: ")))
                << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.refused))) << error.message().toStdString();
        }
        EXPECT_TRUE(contents(file) == page) << "the page file changed";
        EXPECT_TRUE(contents(bindings) == bindingsBefore) << "the bindings file changed";
    }
}
