/*
 * Tests SpotlightIndex, a static index of page items keyed "Project/page" under a domain for each
 * project. An item is built from the project's name, plus the page's table and view type when
 * assets/pages.json parses and holds a record for that page. The tests cover replacing an item,
 * indexing pages in a batch, removal by page or by project, and a rename. The index is shared
 * static state, so TearDown removes every project that still has items, and each case cleans up
 * after itself.
 */
#include "project/ProjectTestSupport.h"
#include "state/SpotlightIndex.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using TestSupport::TempDir;

namespace {

class SpotlightIndexTest : public ::testing::Test {
protected:
    // The project name is the part of each identifier before the first slash; the project is
    // rebuilt from that folder in the fixture's dir so it can be removed.
    void TearDown() override
    {
        for (const SpotlightItem& item : SpotlightIndex::items())
            SpotlightIndex::removeProject(projectAt(dir.file(item.uniqueIdentifier.section(QLatin1Char('/'), 0, 0))));
    }

    // A project with a bare index page; the default null pagesJson writes no pages.json at all.
    AppProject project(const QString& name, const QByteArray& pagesJson = {})
    {
        dir.write(name + "/index.php", "<?php");
        if (!pagesJson.isNull())
            dir.write(name + "/assets/pages.json", pagesJson);
        return projectAt(dir.file(name));
    }

    // Tests compare these as ordered lists, so they rely on the order items() returns.
    static QStringList identifiers()
    {
        QStringList ids;
        for (const SpotlightItem& item : SpotlightIndex::items())
            ids << item.uniqueIdentifier;
        return ids;
    }

    TempDir dir;
};

struct DescriptionCase {
    const char* name;
    QByteArray pagesJson;  // null: no file
    const char* page;
    const char* description;
    QStringList keywords;
};

}  // namespace

TEST_F(SpotlightIndexTest, ItemDescribesThePageFromItsPrimaryRow)
{
    // A usable record gives "<viewType> of the <table> table in <project>" and adds the table and
    // then the view type to the keywords; otherwise the description is "Dynamic page in
    // <project>".
    const QByteArray twoRows = R"({"sales": {"table": "orders", "viewType": "charts"},
                                   "staff": {"table": "people", "viewType": "table"}})";
    const DescriptionCase cases[] = {
        {"no page-design file", QByteArray(), "sales", "Dynamic page in Shop", {"Varnelith", "Shop", "sales"}},
        {"page with a row", twoRows, "sales", "charts of the orders table in Shop",
         {"Varnelith", "Shop", "sales", "orders", "charts"}},
        {"page without a row", twoRows, "about", "Dynamic page in Shop", {"Varnelith", "Shop", "about"}},
        // One record without a view type spoils the whole file.
        {"one malformed entry", R"({"sales": {"table": "orders", "viewType": "charts"}, "staff": {"table": "people"}})",
         "sales", "Dynamic page in Shop", {"Varnelith", "Shop", "sales"}},
        {"malformed JSON", "{\"sales\": ", "sales", "Dynamic page in Shop", {"Varnelith", "Shop", "sales"}},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its project in its own TempDir, so one case's pages.json cannot reach
        // the next.
        TempDir own;
        if (!c.pagesJson.isNull())
            own.write("Shop/assets/pages.json", c.pagesJson);
        own.write("Shop/index.php", "<?php");
        const AppProject shop = projectAt(own.file("Shop"));
        SpotlightIndex::indexPage(shop, c.page);
        const std::optional<SpotlightItem> item = SpotlightIndex::item(QStringLiteral("Shop/") + c.page);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->domainIdentifier, "com.varnelith.page/Shop");
        EXPECT_EQ(item->contentType, "text/plain");
        EXPECT_EQ(item->title, c.page);
        EXPECT_EQ(item->contentDescription, c.description);
        EXPECT_EQ(item->keywords, c.keywords);
        // Removing the project here keeps the next case's lookup from finding this case's item.
        SpotlightIndex::removeProject(shop);
    }
}

TEST_F(SpotlightIndexTest, IndexingAgainReplacesTheItem)
{
    const AppProject shop = project("Shop");
    SpotlightIndex::indexPage(shop, "sales");
    dir.write("Shop/assets/pages.json", R"({"sales": {"table": "orders", "viewType": "dashboard"}})");
    // The second indexPage picks up the pages.json written after the first, so the item is rebuilt
    // from the file, yet there is still only one identifier.
    SpotlightIndex::indexPage(shop, "sales");
    EXPECT_EQ(identifiers(), QStringList{"Shop/sales"});
    EXPECT_EQ(SpotlightIndex::item("Shop/sales")->contentDescription, "dashboard of the orders table in Shop");
}

TEST_F(SpotlightIndexTest, IndexingPagesTogetherGivesEachPageItsItem)
{
    const AppProject shop = project("Shop", R"({"sales": {"table": "orders", "viewType": "charts"}})");
    // "about" is first indexed without a record; after pages.json gains one, indexPages rebuilds
    // it, and "team" has no record at all.
    SpotlightIndex::indexPage(shop, "about");
    dir.write("Shop/assets/pages.json", R"({"about": {"table": "people", "viewType": "table"},
                                           "sales": {"table": "orders", "viewType": "charts"}})");
    SpotlightIndex::indexPages(shop, {"about", "sales", "team"});
    EXPECT_EQ(identifiers(), (QStringList{"Shop/about", "Shop/sales", "Shop/team"}));
    for (const char* page : {"about", "sales", "team"}) {
        SCOPED_TRACE(page);
        // Each stored item must equal what makeItem builds now from the current files.
        EXPECT_EQ(SpotlightIndex::item(QStringLiteral("Shop/") + page), SpotlightIndex::makeItem(shop, page));
    }
    EXPECT_EQ(SpotlightIndex::item("Shop/about")->contentDescription, "table of the people table in Shop");
}

TEST_F(SpotlightIndexTest, RemovalsTouchOnlyTheirOwnItems)
{
    struct Case {
        const char* name;
        std::function<void(const AppProject& shop)> remove;
        QStringList left;
    };
    const Case cases[] = {
        {"one page", [](const AppProject& shop) { SpotlightIndex::removePage(shop, "about"); },
         {"Shop/sales", "Shop2/about", "Shop2/sales"}},
        // Domains match whole: "Shop" is not a prefix of "Shop2"'s domain.
        {"the project", [](const AppProject& shop) { SpotlightIndex::removeProject(shop); },
         {"Shop2/about", "Shop2/sales"}},
        {"a page that has no item", [](const AppProject& shop) { SpotlightIndex::removePage(shop, "missing"); },
         {"Shop/about", "Shop/sales", "Shop2/about", "Shop2/sales"}},
        {"a project without items",
         [this](const AppProject&) { SpotlightIndex::removeProject(project("Empty")); },
         {"Shop/about", "Shop/sales", "Shop2/about", "Shop2/sales"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppProject shop = project("Shop");
        const AppProject shop2 = project("Shop2");
        // Both projects are indexed afresh in every case and removed at its end, so the cases
        // share no items.
        for (const AppProject& p : {shop, shop2})
            for (const char* page : {"about", "sales"})
                SpotlightIndex::indexPage(p, page);
        c.remove(shop);
        EXPECT_EQ(identifiers(), c.left);
        SpotlightIndex::removeProject(shop);
        SpotlightIndex::removeProject(shop2);
    }
}

// A rename is done by removing the old project and then indexing each page under the new name; no
// item of the old name may remain.
TEST_F(SpotlightIndexTest, RenameSequenceLeavesOnlyTheNewName)
{
    const QByteArray rows = R"({"sales": {"table": "orders", "viewType": "table"}})";
    const AppProject old = project("Shop", rows);
    SpotlightIndex::indexPage(old, "sales");
    SpotlightIndex::indexPage(old, "about");
    const AppProject renamed = project("Market", rows);
    SpotlightIndex::removeProject(old);
    for (const char* page : {"about", "sales"})
        SpotlightIndex::indexPage(renamed, page);
    EXPECT_EQ(identifiers(), (QStringList{"Market/about", "Market/sales"}));
    const SpotlightItem sales = *SpotlightIndex::item("Market/sales");
    EXPECT_EQ(sales.domainIdentifier, "com.varnelith.page/Market");
    EXPECT_EQ(sales.contentDescription, "table of the orders table in Market");
    EXPECT_EQ(sales.keywords, (QStringList{"Varnelith", "Market", "sales", "orders", "table"}));
}
