// The five intents and the three entity queries on a real state: projects
// made by the project store, real php serving the active one.
#include "ShellFixture.h"

#include "app/VarnelithIntents.h"
#include "data/DatabaseSchema.h"
#include "state/PreviewSession.h"
#include "state/DesignFlow.h"

#include <QDir>
#include <QUuid>

namespace {

using FT = DatabaseSchema::FieldType;

// Shop (active, with "about" and "orders") and Café; Shop's tables: orders
// is offered, drafts is excluded, empty has no fields.
class VarnelithIntentsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Café is only made, never opened, so Shop remains the project the tests act on; its
        // accent is what the accent-free project matching below is tried on.
        cafe = makeProject(QString::fromUtf8("Café"));
        shop = open(QStringLiteral("Shop"));
        addPage(shop, QStringLiteral("about"));
        addPage(shop, QStringLiteral("orders"));
        // The state's project list is reloaded from the store after every project and page is
        // made, so the queries see both projects.
        state->setProjects(ProjectManager::listProjects());

        DatabaseSchema schema;
        const DatabaseSchema::Field customer{QStringLiteral("customer"), FT::text, true};
        const DatabaseSchema::Field total{QStringLiteral("total"), FT::number, false};
        // The third member of each table decides whether it is offered: drafts, set to false, is
        // excluded, while orders (nullopt) and the rest are offered; empty is offered but has no
        // fields, and the table queries below drop it even by name.
        schema.tables = {
            {QStringLiteral("orders"), {customer, total}, std::nullopt, std::nullopt, std::nullopt},
            {QStringLiteral("drafts"), {customer}, false, std::nullopt, std::nullopt},
            {QStringLiteral("empty"), {}, true, std::nullopt, std::nullopt},
            {QStringLiteral("order_items"), {customer, total}, true, std::nullopt, std::nullopt},
        };
        // The schema is saved into Shop and also handed to the design flow, so the on-disk and
        // in-memory copies agree.
        schema.save(shop);
        state->design().setProjectDatabase(schema);
        // Setting the php installation directly skips detection, so serve() can start the server
        // without waiting for a check.
        state->server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
        state->setShowPreviewInWorkspace([this] { ++previewShown; });
    }

    bool serve()
    {
        // True only when the start finished within a minute and the server is then running.
        QFuture<void> started = state->startServer();
        return QTest::qWaitFor([&] { return started.isFinished(); }, 60000) && state->server().serverRunning();
    }

    // The dialog text, or "error: <message>".
    template <class Intent>
    static QString outcome(const Intent& intent, AppState& on)
    {
        // A refusal becomes "error: " plus its message, so every case compares one string whether
        // the intent succeeded or threw.
        try {
            return intent.perform(on);
        } catch (const VarnelithError& error) {
            return QStringLiteral("error: ") + error.message();
        }
    }

    AppProject shop;
    AppProject cafe;
    int previewShown = 0;
};

}  // namespace

TEST_F(VarnelithIntentsTest, PageAndRefreshNeedTheServer)
{
    const QString serverMessage =
        QStringLiteral("error: The preview server isn't running — open Varnelith to start it.");
    const PageEntity about{QStringLiteral("Shop/about"), QStringLiteral("Shop"), QStringLiteral("about")};
    // The reload id is remembered so the test can show that a refused refresh leaves it alone and
    // a successful one changes it.
    const QUuid reload = state->preview().reloadID();
    EXPECT_EQ(outcome(OpenPageIntent{about}, *state), serverMessage);
    EXPECT_EQ(outcome(RefreshPreviewIntent{}, *state), serverMessage);
    EXPECT_EQ(state->preview().reloadID(), reload);
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
    EXPECT_EQ(previewShown, 0);

    ASSERT_TRUE(serve());
    EXPECT_EQ(outcome(RefreshPreviewIntent{}, *state), QStringLiteral("Refreshed — every page now shows the latest data."));
    EXPECT_NE(state->preview().reloadID(), reload);
}

TEST_F(VarnelithIntentsTest, OpenPage)
{
    ASSERT_TRUE(serve());
    struct Case {
        const char* name;
        PageEntity page;
        QString answer;
        QString currentAfter;
        int previewShown;
    };
    // An entity made without a project ("/orders") still opens in the active project, while a
    // missing slug is reported with the entity's own project name, even when empty, which yields
    // "in .".
    const Case cases[] = {
        {"listed page", {"Shop/about", "Shop", "about"}, "Opened the page about.", "about", 1},
        {"made without a project", {"/orders", "", "orders"}, "Opened the page orders.", "orders", 1},
        {"missing slug", {"Shop/contact", "Shop", "contact"}, "error: The page contact no longer exists in Shop.",
         "index", 0},
        {"missing slug, no project", {"/contact", "", "contact"}, "error: The page contact no longer exists in .",
         "index", 0},
        // Picked in Blog, performed after Shop became active: Shop's page of
        // the same slug is not Blog's page.
        {"another project's page", {"Blog/about", "Blog", "about"},
         "error: The page about no longer exists in Blog.", "index", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from index with the counter at zero, so the current page and count
        // afterwards come from that row alone.
        state->selectPage(QStringLiteral("index"));
        previewShown = 0;
        EXPECT_EQ(outcome(OpenPageIntent{c.page}, *state), c.answer);
        EXPECT_EQ(state->currentPage(), c.currentAfter);
        EXPECT_EQ(previewShown, c.previewShown);
    }

    // Before the workspace installed its action the page is still selected.
    state->setShowPreviewInWorkspace({});
    // fromSlug builds the entity from the active project, here Shop; without the workspace action
    // the page is selected but no counter moves.
    EXPECT_EQ(outcome(OpenPageIntent{PageEntity::fromSlug(*state, QStringLiteral("about"))}, *state),
              QStringLiteral("Opened the page about."));
    EXPECT_EQ(state->currentPage(), QStringLiteral("about"));
}

TEST_F(VarnelithIntentsTest, CreateWebsiteProject)
{
    const QString documents = Platform::documentsDirectory();
    struct Case {
        const char* name;
        QString websiteName;
        QString answer;
    };
    const Case cases[] = {
        {"trimmed", "  Blog  ", "Created the website project Blog in Varnelith."},
        {"spaces only", "   ", "error: Project name cannot be empty."},
        {"taken", "Shop", "error: A project named “Shop” already exists."},
        {"leaves the projects folder", "../Escaped", ""},
        {"names a subfolder", "Shop/includes", ""},
        {"line break", "x\ny", "error: Project name cannot contain line breaks or other control characters."},
        {"longer than a folder name can be", QString(300, QLatin1Char('x')), "error: Project name is too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder above Documents is snapshotted, so a refused name that would escape the
        // projects folder or reach into a subfolder can be shown to have written nothing there.
        const QStringList before = ProjectStoreTest::tree(QDir(documents).absolutePath() + QStringLiteral("/.."));
        const QString answer = outcome(CreateWebsiteProjectIntent{c.websiteName}, *state);
        if (c.answer.isEmpty()) {
            // Refused with the store's own message; nothing made anywhere.
            EXPECT_TRUE(answer.startsWith(QStringLiteral("error: "))) << answer.toStdString();
            EXPECT_EQ(ProjectStoreTest::tree(QDir(documents).absolutePath() + QStringLiteral("/..")), before);
        } else {
            // Rows with a fixed answer compare the whole text, including the trimmed name in the
            // success message.
            EXPECT_EQ(answer, c.answer);
        }
        // The project is listed but neither opened nor made active.
        EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    }
    QStringList listed;
    for (const AppProject& project : state->projects())
        listed << project.name;
    // Only the trimmed "Blog" was added, and the list comes back in name order beside the existing
    // projects; creating a project starts no server.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Blog"), QString::fromUtf8("Café"), QStringLiteral("Shop")}));
    EXPECT_FALSE(state->server().serverRunning());
}

TEST_F(VarnelithIntentsTest, GenerateDashboard)
{
    const TableEntity orders{QStringLiteral("orders")};
    const auto regenerated = [] { return QStringLiteral("Regenerated orders from “orders”."); };

    // No page reads the table yet.
    EXPECT_EQ(outcome(GenerateDashboardIntent{orders}, *state),
              QStringLiteral("error: No view assigned for “orders” — assign one in the Preview section."));

    // Giving the orders page a table design over the orders table is what the first refusal
    // lacked.
    state->design().setPageDesigns(
        {{QStringLiteral("orders"), PageDesign{QStringLiteral("orders"), QStringLiteral("table"), std::nullopt,
                                               std::nullopt}}});
    // An older operation's failure on the status line does not make this one fail.
    state->setStatusLine(QStringLiteral("Can’t generate “x” from “y”."));
    EXPECT_EQ(outcome(GenerateDashboardIntent{orders}, *state), regenerated());
    EXPECT_TRUE(SurfacePage::readSurface(shop, QStringLiteral("orders")).has_value());

    // A page file that cannot be written fails with the write's own text.
    const QString page = pagePath(shop, QStringLiteral("orders"));
    // The page file is swapped for a folder with a child, so writing the page must fail.
    ASSERT_TRUE(QFile::remove(page));
    ASSERT_TRUE(QDir().mkpath(page + QStringLiteral("/blocker")));
    // A known status line set before the failing run shows that the failure writes its own text
    // there, which the error then repeats.
    state->setStatusLine(QStringLiteral("Running at http://127.0.0.1:1"));
    const QString failed = outcome(GenerateDashboardIntent{orders}, *state);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("error: "))) << failed.toStdString();
    EXPECT_EQ(failed, QStringLiteral("error: ") + state->statusLine());
    EXPECT_NE(state->statusLine(), QStringLiteral("Running at http://127.0.0.1:1"));
    // The blocking folder goes, so the page path is free again for the rest of the test.
    ASSERT_TRUE(QDir(page).removeRecursively());

    // With no active project the intent refuses with its own message, whatever the designs hold.
    state->setActiveProject(std::nullopt);
    EXPECT_EQ(outcome(GenerateDashboardIntent{orders}, *state),
              QStringLiteral("error: No website project is selected in Varnelith."));
}

TEST_F(VarnelithIntentsTest, EntityQueries)
{
    using Rows = QList<EntityDisplay>;
    // Passes the type and query names as strings, the same way an outside caller asks for
    // entities.
    const auto entities = [&](const char* type, const char* query, const QStringList& arguments) {
        return VarnelithIntents::entities(*state, QString::fromLatin1(type), QString::fromLatin1(query), arguments);
    };
    const EntityDisplay about{QStringLiteral("Shop/about"), QStringLiteral("about"), QStringLiteral("Shop")};
    const EntityDisplay index{QStringLiteral("Shop/index"), QStringLiteral("index"), QStringLiteral("Shop")};
    const EntityDisplay ordersPage{QStringLiteral("Shop/orders"), QStringLiteral("orders"), QStringLiteral("Shop")};
    const EntityDisplay cafeProject{QString::fromUtf8("Café"), QString::fromUtf8("Café"), QString()};
    const EntityDisplay shopProject{QStringLiteral("Shop"), QStringLiteral("Shop"), QString()};
    const EntityDisplay orders{QStringLiteral("orders"), QStringLiteral("orders"), QString()};
    const EntityDisplay items{QStringLiteral("order_items"), QStringLiteral("order_items"), QString()};
    // The page list order, index then about then orders, is the order the page queries return.
    ASSERT_EQ(state->pages(), (QStringList{"index", "about", "orders"}));

    struct Case {
        const char* name;
        const char* type;
        const char* query;
        QStringList arguments;
        Rows expected;
    };
    // Page ids come back in the state's page order, not the argument order, once each and without
    // unknown or other projects' ids; matching ignores case and finds any part ("r" matches only
    // orders), project matching ignores accents, and table ids skip excluded and fieldless tables.
    const Case cases[] = {
        {"ids in source order, once, unknown dropped", "page", "ids",
         {"Shop/orders", "Shop/gone", "Shop/about", "Shop/orders", "Shop/index"}, {index, about, ordersPage}},
        {"a page id of another project", "page", "ids", {"Blog/about", "about"}, {}},
        {"capitals find a small slug", "page", "matching", {"ABOUT"}, {about}},
        {"part of a slug", "page", "matching", {"r"}, {ordersPage}},
        {"suggested pages", "page", "suggested", {}, {index, about, ordersPage}},
        {"default page", "page", "default", {}, {index}},
        {"without accents", "project", "matching", {"cafe"}, {cafeProject}},
        {"project ids", "project", "ids", {"Shop", QString::fromUtf8("Café")}, {cafeProject, shopProject}},
        {"default project", "project", "default", {}, {shopProject}},
        {"excluded and empty tables, even by name", "table", "ids", {"drafts", "empty", "orders"}, {orders}},
        {"offered tables", "table", "suggested", {}, {orders, items}},
        {"matching tables", "table", "matching", {"ORDER"}, {orders, items}},
        {"default table", "table", "default", {}, {orders}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entities(c.type, c.query, c.arguments), c.expected);
    }

    // The current page is the default whether listed or not; without a project, none.
    state->setCurrentPage(QStringLiteral("gone"));
    // The unlisted current page "gone" still becomes the default, with Shop as its project.
    EXPECT_EQ(entities("page", "default", {}),
              (Rows{{QStringLiteral("Shop/gone"), QStringLiteral("gone"), QStringLiteral("Shop")}}));
    state->setActiveProject(std::nullopt);
    EXPECT_EQ(entities("page", "default", {}), Rows{});
    EXPECT_EQ(entities("project", "default", {}), Rows{});
    // Pages belong to a project: none is offered without one, whatever the state still lists.
    ASSERT_FALSE(state->pages().isEmpty());
    EXPECT_EQ(entities("page", "suggested", {}), Rows{});
    EXPECT_EQ(entities("page", "matching", {"about"}), Rows{});
    EXPECT_EQ(entities("page", "ids", {"/about", "/index"}), Rows{});
    // Without a project fromSlug yields "/about", an id the page queries above have just refused.
    EXPECT_EQ(PageEntity::fromSlug(*state, QStringLiteral("about")).id, QStringLiteral("/about"));
    state->design().setProjectDatabase(DatabaseSchema::empty());
    // An empty schema leaves no table to offer as default.
    EXPECT_EQ(entities("table", "default", {}), Rows{});
}

TEST_F(VarnelithIntentsTest, ParametersByNameAreOnlyLookedUp)
{
    ASSERT_TRUE(serve());
    struct Case {
        const char* name;
        const char* intent;
        QVariantMap parameters;
        QString answer;
    };
    // Named parameters only resolve through the entity lookups, so a path or another project's id
    // finds no match; a number where a name belongs counts as missing, and "open" returns no text,
    // shown as "(empty)".
    const Case cases[] = {
        {"page by slug", "open-page", {{"page", "about"}}, "Opened the page about."},
        {"page by id", "open-page", {{"page", "Shop/orders"}}, "Opened the page orders."},
        {"another project's id", "open-page", {{"page", "Blog/about"}}, "error: No Website Page matches “Blog/about”."},
        {"a path", "open-page", {{"page", "../../etc/passwd"}}, "error: No Website Page matches “../../etc/passwd”."},
        {"excluded table", "generate-dashboard", {{"table", "drafts"}},
         "error: No Database Table matches “drafts”."},
        {"missing page", "open-page", {}, "error: Missing value for “Page”."},
        {"a number for a name", "create-website", {{"websiteName", 5}}, "error: Missing value for “Website name”."},
        {"unknown intent", "delete-everything", {}, "error: There is no intent “delete-everything”."},
        {"refresh", "refresh-preview", {}, "Refreshed — every page now shows the latest data."},
        {"open", "open", {}, "(empty)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString answer;
        try {
            // perform gives an optional answer; value_or turns an empty one into "(empty)" so it
            // compares like any other row.
            answer = VarnelithIntents::perform(*state, QString::fromLatin1(c.intent), c.parameters)
                         .value_or(QStringLiteral("(empty)"));
        } catch (const VarnelithError& error) {
            answer = QStringLiteral("error: ") + error.message();
        }
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(VarnelithShortcuts, TableInOrder)
{
    QStringList rows;
    // Each shortcut becomes one line of its intent's title, both phrases, short title and symbol
    // joined by "|", so the whole table and its order are checked in one comparison.
    for (const VarnelithShortcuts::Shortcut& shortcut : VarnelithShortcuts::appShortcuts())
        rows << VarnelithIntents::intent(shortcut.intent).title + '|' + shortcut.phrase1 + '|' + shortcut.phrase2
                    + '|' + shortcut.shortTitle + '|' + shortcut.symbol;
    EXPECT_EQ(rows, (QStringList{
                        "Open Varnelith|Open |Work on my website in |Open Varnelith|globe",
                        "Create Website Project|Create a website in |Start a new website in |Create website|"
                        "plus.rectangle.on.folder",
                        "Open Website Page|Open a page in |Show my page in |Open page|doc.richtext",
                        "Generate Dashboard|Generate a dashboard in |Build a dashboard in |Generate dashboard|chart.bar",
                        "Refresh Website Data|Refresh my website data in |Update the data in |Refresh data|"
                        "arrow.clockwise",
                    }));
    EXPECT_EQ(VarnelithShortcuts::shortcutTileColor(), QStringLiteral("blue"));
}
