// The page search index on disk and the matching of the desktop's terms.
#include "EditorStateFixture.h"
#include "project/ProjectTestSupport.h"
#include "state/ServerFlow.h"
#include "state/PageIndexSearch.h"
#include "state/PageIndexStore.h"
#include "state/SpotlightIndex.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using TestSupport::TempDir;

namespace {

// Builds a page's index item: identifier "project/page", a per-project domain, type text/plain,
// the page slug as title, and keywords made of a fixed app word, the project and the page,
// followed by any extras.
SpotlightItem item(const QString& project, const QString& page, const QString& description,
                   const QStringList& extraKeywords = {})
{
    return SpotlightItem{project + '/' + page,
                         QStringLiteral("com.varnelith.page/") + project,
                         QStringLiteral("text/plain"),
                         page,
                         description,
                         QStringList{QStringLiteral("Varnelith"), project, page} + extraKeywords};
}

// Reduces items to identifiers so expectations state membership and order; every expectation here
// lists them sorted by identifier, whatever order they were added in.
QStringList identifiers(const QList<SpotlightItem>& items)
{
    QStringList ids;
    for (const SpotlightItem& i : items)
        ids << i.uniqueIdentifier;
    return ids;
}

}  // namespace

// The second Shop/about replaces the first instead of adding an entry, and a second store opened
// on the same path sees only what reached the disk.
TEST(PageIndexStore, KeepsItsItemsInItsFile)
{
    TempDir dir;
    // The file sits in a subfolder that does not exist yet, so the first write has to create it.
    const QString path = dir.file(QStringLiteral("Varnelith/page-index.json"));
    {
        PageIndexStore store(path);
        store.addOrReplace(item("Shop", "about", "Dynamic page in Shop"));
        store.addOrReplace(item("Shop", "about", "table of the people table in Shop", {"people", "table"}));
        store.addOrReplace(item("Blog", "posts", "Dynamic page in Blog"));
        store.addOrReplace(item("Blog", "about", "Dynamic page in Blog"));
    }
    // A second store reads what the first wrote: one "Shop/about", the newer one.
    PageIndexStore again(path);
    EXPECT_EQ(identifiers(again.items()), (QStringList{"Blog/about", "Blog/posts", "Shop/about"}));
    EXPECT_EQ(again.item(QStringLiteral("Shop/about")),
              item("Shop", "about", "table of the people table in Shop", {"people", "table"}));

    // One removeDomain call drops both Blog pages; each check opens a fresh store, proving the
    // removal was written to the file.
    again.removeDomain(QStringLiteral("com.varnelith.page/Blog"));
    EXPECT_EQ(identifiers(PageIndexStore(path).items()), QStringList{"Shop/about"});
    again.remove(QStringLiteral("Shop/about"));
    EXPECT_EQ(identifiers(PageIndexStore(path).items()), QStringList{});
}

// A file that fails to read leaves the store empty rather than failing, and a folder that cannot
// be made keeps items in memory only.
TEST(PageIndexStore, DamagedFilesReadAsEmptyAndFailedWritesSaveNothing)
{
    struct Case {
        const char* name;
        QByteArray contents;
        QStringList expected;
    };
    // Bad syntax and a top level that is not an object empty the whole file, while an entry whose
    // title is a number is dropped and its well-formed sibling is kept.
    const Case cases[] = {
        {"not JSON", "{\"Shop/about\": ", {}},
        {"an array", "[1, 2]", {}},
        {"a string", "\"index\"", {}},
        {"one bad entry among good ones",
         R"({"Shop/about": {"domain": "com.varnelith.page/Shop", "title": "about", "description": "d", "keywords": ["a"]},
             "Shop/cart": {"domain": "com.varnelith.page/Shop", "title": 5}})",
         {"Shop/about"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.write(QStringLiteral("page-index.json"), c.contents);
        PageIndexStore store(path);
        EXPECT_EQ(identifiers(store.items()), c.expected);
        // The next write replaces the damaged file with the items held.
        store.addOrReplace(item("Blog", "posts", "Dynamic page in Blog"));
        // After the write the file holds the surviving entries plus the new one, in sorted
        // identifier order.
        QStringList afterWrite = c.expected + QStringList{"Blog/posts"};
        afterWrite.sort();
        EXPECT_EQ(identifiers(PageIndexStore(path).items()), afterWrite);
    }

    // A folder that cannot be made (a file stands in its place): nothing is
    // written and nothing is reported; the items stay in memory.
    TempDir dir;
    // A plain file with the folder's name blocks creating the folder.
    dir.write(QStringLiteral("Varnelith"), "a file");
    PageIndexStore store(dir.file(QStringLiteral("Varnelith/page-index.json")));
    store.addOrReplace(item("Shop", "about", "Dynamic page in Shop"));
    EXPECT_EQ(identifiers(store.items()), QStringList{"Shop/about"});
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Varnelith/page-index.json"))));
}

TEST(PageIndexStore, ReadsEachEntryByItsLastValue)
{
    // The file is read as a document: of a repeated key the last value
    // counts, values of other kinds make an entry not well-formed, and what
    // nests inside a value of no interest is passed over.
    const QByteArray good = R"({"domain": "com.varnelith.page/Shop", "title": "about", "description": "d", "keywords": ["a"]})";
    struct Case {
        const char* name;
        QByteArray contents;
        QList<SpotlightItem> expected;
    };
    // The item the well-formed entry must yield; its type text/plain is supplied by the reader, as
    // the file has no such field.
    const SpotlightItem about{"Shop/about", "com.varnelith.page/Shop", "text/plain", "about", "d", {"a"}};
    // Keyword lists skip elements that are not texts, but keywords that are not a list reject the
    // entry. Text after the document, or nesting 600 levels deep, empties the whole file, not just
    // one entry.
    const Case cases[] = {
        {"a repeated entry, the last well-formed", R"({"Shop/about": 5, "Shop/about": )" + good + "}", {about}},
        {"a repeated entry, the last not well-formed", R"({"Shop/about": )" + good + R"(, "Shop/about": [1]})", {}},
        {"a repeated field", R"({"Shop/about": {"domain": "com.varnelith.page/Shop", "title": "x", "description": "d",
             "keywords": ["b"], "title": "about", "keywords": ["a"]}})",
         {about}},
        {"a field repeated with another kind", R"({"Shop/about": {"domain": "com.varnelith.page/Shop", "title": "about",
             "description": "d", "keywords": ["a"], "title": {"text": "about"}}})",
         {}},
        {"keywords that are not all texts", R"({"Shop/about": {"domain": "com.varnelith.page/Shop", "title": "about",
             "description": "d", "keywords": [["x"], "a", {"k": "y"}, 5, null]}})",
         {about}},
        {"keywords that are no list", R"({"Shop/about": {"domain": "com.varnelith.page/Shop", "title": "about",
             "description": "d", "keywords": {"a": "a"}}})",
         {}},
        {"other fields with nested values", R"({"Shop/about": {"extra": {"title": "no", "keywords": ["no"]},
             "domain": "com.varnelith.page/Shop", "more": [["no"]], "title": "about", "description": "d", "keywords": ["a"]}})",
         {about}},
        {"text after the document", "{\"Shop/about\": " + good + "} {}", {}},
        {"a number", "5", {}},
        {"nested deeper than a document may be",
         "{\"Shop/about\": " + good + ", \"deep\": " + QByteArray(600, '[') + QByteArray(600, ']') + "}", {}},
    };
    // Each row gets its own folder, so no case reads another's file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EQ(PageIndexStore(dir.write(QStringLiteral("page-index.json"), c.contents)).items(), c.expected);
    }
}

// A reader over the same path must notice each change of the file without being told, down to the
// rewrite below that keeps size, inode and modification time.
TEST(PageIndexStore, AReaderSeesEveryChangeOfTheFile)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("page-index.json"));
    // Made before the file exists, the reader yields no items rather than failing.
    PageIndexReader reader(path);
    EXPECT_EQ(identifiers(reader.items()), QStringList{});

    PageIndexStore store(path);
    store.addOrReplace(item("Shop", "about", "Dynamic page in Shop"));
    EXPECT_EQ(reader.items(), store.items());
    store.addOrReplace(item("Shop", "cart", "Dynamic page in Shop"));
    EXPECT_EQ(identifiers(reader.items()), (QStringList{"Shop/about", "Shop/cart"}));

    // Rewritten in place with as many bytes and its modification time put
    // back to the nanosecond: only the change time tells.
    const QByteArray name = QFile::encodeName(path);
    // The file is rewritten in place: opened ReadWrite, so it is not replaced, and "cart" and
    // "cars" have equal length, so the size holds.
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    QByteArray contents = TestSupport::readFile(path);
    contents.replace("\"cart\"", "\"cars\"");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    // Restoring access and modification times leaves the change time as the only sign of the edit.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    // These asserts confirm the disguise held, so a pass below proves the reader looked past size,
    // inode and modification time.
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Index 1 is Shop/cart's place in sorted order; its title must now read "cars".
    EXPECT_EQ(reader.items().value(1).title, QStringLiteral("cars"));

    // A damaged file reads as empty to the reader as well.
    dir.write(QStringLiteral("page-index.json"), "{\"Shop/about\": ");
    EXPECT_EQ(identifiers(reader.items()), QStringList{});
    // The store still holds its items in memory, so its next write restores Shop/about and
    // Shop/cart alongside the new page.
    store.addOrReplace(item("Blog", "posts", "Dynamic page in Blog"));
    EXPECT_EQ(identifiers(reader.items()), (QStringList{"Blog/posts", "Shop/about", "Shop/cart"}));
    // A deleted file reads as empty.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(identifiers(reader.items()), QStringList{});
}

// The process-wide index is pointed at a temporary file, and each of its calls must write through
// so a fresh store sees the result.
TEST(PageIndexStore, TheProcessIndexWritesThroughToTheFile)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("page-index.json"));
    SpotlightIndex::useFile(path);
    dir.write(QStringLiteral("Shop/index.php"), "<?php");
    dir.write(QStringLiteral("Blog/index.php"), "<?php");
    const AppProject shop = projectAt(dir.file(QStringLiteral("Shop")));
    const AppProject blog = projectAt(dir.file(QStringLiteral("Blog")));
    for (const char* page : {"about", "cart"})
        SpotlightIndex::indexPage(shop, QString::fromLatin1(page));
    SpotlightIndex::indexPage(blog, QStringLiteral("about"));
    // Pages of two projects live side by side, keyed by project and page.
    EXPECT_EQ(identifiers(PageIndexStore(path).items()), (QStringList{"Blog/about", "Shop/about", "Shop/cart"}));
    SpotlightIndex::removePage(shop, QStringLiteral("cart"));
    EXPECT_EQ(identifiers(PageIndexStore(path).items()), (QStringList{"Blog/about", "Shop/about"}));
    // Removing a project drops only that project's pages.
    SpotlightIndex::removeProject(blog);
    EXPECT_EQ(identifiers(PageIndexStore(path).items()), QStringList{"Shop/about"});
    // Clears the last entries so later tests sharing the process-wide index start from an empty
    // file.
    SpotlightIndex::removeProject(shop);
}

// A query is split into terms, and an item matches only when every term is found in its title,
// description or keywords.
TEST(PageIndexSearch, MatchesEveryTermInTitleDescriptionOrKeywords)
{
    const QList<SpotlightItem> index{
        item("Shop", "about", "Dynamic page in Shop"),
        item("Blog", "about", "Dynamic page in Blog"),
        item(QString::fromUtf8("Café"), "menu", QString::fromUtf8("Dynamic page in Café")),
        item("Shop", "sales", "dashboard of the orders table in Shop", {"orders", "dashboard"}),
        item("Shop", "file10", "Dynamic page in Shop"),
        item("Shop", "file2", "Dynamic page in Shop"),
    };
    struct Case {
        const char* query;
        QStringList expected;
    };
    // The rows show prefix matching ("abo"), case-insensitivity, accents ignored ("cafe" finds
    // Café), terms in any order, trailing spaces ignored, numbers ordered by value (file2 before
    // file10), and no results for a blank query or any unmatched term.
    const Case cases[] = {
        {"abo", {"Blog/about", "Shop/about"}},
        {"ABOUT shop", {"Shop/about"}},
        {"cafe", {QString::fromUtf8("Café/menu")}},
        {"dashboard orders", {"Shop/sales"}},
        {"orders dashboard  ", {"Shop/sales"}},
        {"file", {"Shop/file2", "Shop/file10"}},
        {"index", {}},
        {"", {}},
        {"   ", {}},
        {"about nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(PageIndexSearch::search(index, PageIndexSearch::terms(QString::fromUtf8(c.query))), c.expected);
    }

    // Sixty matches overflow the cap; the first three show natural number order, so a last result
    // of page49 means page0 through page49 are kept.
    QList<SpotlightItem> many;
    for (int i = 0; i < 60; ++i)
        many << item("Shop", QStringLiteral("page%1").arg(i), "Dynamic page in Shop");
    const QStringList first = PageIndexSearch::search(many, {QStringLiteral("page")});
    ASSERT_EQ(first.size(), PageIndexSearch::maximumResults);
    EXPECT_EQ(first.mid(0, 3), (QStringList{"Shop/page0", "Shop/page1", "Shop/page2"}));
    EXPECT_EQ(first.last(), QStringLiteral("Shop/page49"));
}

namespace {

// The state's own calls, read back from the index file.
class PageIndexThroughStateTest : public EditorStateTest {
protected:
    // Points the process-wide index at this test's file, picks a free port so the server can
    // start, and marks php as already checked for startServer.
    void SetUp() override
    {
        EditorStateTest::SetUp();
        SpotlightIndex::useFile(path);
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        state->server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
        state->server().setPhpChecked(true);
    }
    // Stops the server and removes every project still indexed, taking each project's name from
    // the identifier before its first '/', so the shared index is empty for the next test.
    void TearDown() override
    {
        state->server().stop();
        for (const SpotlightItem& item : SpotlightIndex::items())
            SpotlightIndex::removeProject(AppProject{item.uniqueIdentifier.section(QLatin1Char('/'), 0, 0), {}});
        EditorStateTest::TearDown();
    }

    // Waits up to a minute for an asynchronous state operation, returning false if it never
    // finishes.
    static bool settles(const QFuture<void>& future)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
    }
    // Reads through a fresh store, so checks see the file and not any copy held in memory.
    QList<SpotlightItem> inFile() const { return PageIndexStore(path).items(); }

    TempDir dir;
    // Declared after dir so the folder exists when the path is formed from it.
    QString path = dir.file(QStringLiteral("page-index.json"));
};

}  // namespace

TEST_F(PageIndexThroughStateTest, PagesAndProjectsFollowTheirOperations)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    for (const char* page : {"about", "cart"})
        ProjectManager::addPage(QString::fromLatin1(page), shop);
    state->setProjects(ProjectManager::listProjects());
    state->setActiveProject(shop);
    state->openProject(shop);
    ASSERT_TRUE(settles(state->startServer()));
    // Once opening and the server start settle, both existing pages are in the file.
    EXPECT_EQ(identifiers(inFile()), (QStringList{"Shop/about", "Shop/cart"}));

    // Adding a page indexes it at once, and deleting the current page drops only that page.
    state->addPage(QStringLiteral("contact"));
    EXPECT_EQ(identifiers(inFile()), (QStringList{"Shop/about", "Shop/cart", "Shop/contact"}));
    state->selectPage(QStringLiteral("cart"));
    state->deleteCurrentPage();
    EXPECT_EQ(identifiers(inFile()), (QStringList{"Shop/about", "Shop/contact"}));

    // A rename re-keys every entry: identifier, domain, description and keywords all name the new
    // project, and none keeps the old one.
    ASSERT_TRUE(settles(state->renameProject(shop, QStringLiteral("Store"))));
    const QList<SpotlightItem> renamed = inFile();
    EXPECT_EQ(identifiers(renamed), (QStringList{"Store/about", "Store/contact"}));
    for (const SpotlightItem& item : renamed) {
        EXPECT_EQ(item.domainIdentifier, QStringLiteral("com.varnelith.page/Store"));
        EXPECT_EQ(item.contentDescription, QStringLiteral("Dynamic page in Store"));
        EXPECT_TRUE(item.keywords.contains(QStringLiteral("Store")));
        EXPECT_FALSE(item.keywords.contains(QStringLiteral("Shop")));
    }

    // Deleting the project leaves the file with no entries.
    ASSERT_TRUE(settles(state->deleteProject(*ProjectManager::project(QStringLiteral("Store")))));
    EXPECT_EQ(identifiers(inFile()), QStringList{});
}
