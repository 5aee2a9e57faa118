/*
 * Tests both website exports end to end. The PHP source export runs synchronously through
 * exportPHPSourceNow on projects built in temporary folders, and the tests check which files are
 * copied, what the README and config example say, which destinations are allowed, and that no
 * symbolic link, hard link, FIFO or write leftover brings the MySQL password or an outside file
 * along. The static HTML export runs asynchronously against a live PHP server held by the
 * WebsiteExportStatic fixture, and awaitExport turns its future into either the success message or
 * the WebsiteExportError it raised. Those tests compare the saved pages with the served ones,
 * trace how addresses are rewritten, and finally load the snapshot in a headless browser from a
 * plain static file server.
 */
#include "ProjectStoreFixture.h"
#include "ProjectTestSupport.h"
#include "project/WebsiteExport.h"
#include "support/QtPrinters.h"
#include "support/StaticFileServer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = std::variant<QString, WebsiteExportError>;

// Pumps the event loop, which needs a core application, in 50 ms slices for up to a minute; if the
// deadline passes, result() still waits for the future, and a WebsiteExportError it rethrows comes
// back as the error alternative.
Outcome awaitExport(QFuture<QString> future)
{
    TestSupport::ensureCoreApplication();
    QDeadlineTimer deadline(60000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    try {
        return future.result();
    } catch (const WebsiteExportError& error) {
        return error;
    }
}

// Lets a test compare one string whichever way the export ended.
QString messageOf(const Outcome& outcome)
{
    return std::holds_alternative<QString>(outcome) ? std::get<QString>(outcome)
                                                    : std::get<WebsiteExportError>(outcome).message();
}

// Returns the error's case, or nullopt when the export succeeded, so each destination check is a
// single comparison.
std::optional<WebsiteExportError::Case> phpExportError(const AppProject& project, const QString& destination)
{
    try {
        WebsiteExport::exportPHPSourceNow(project, destination);
    } catch (const WebsiteExportError& error) {
        return error.kind();
    }
    return std::nullopt;
}

QStringList filesBelow(const QString& folder) { return ProjectStoreTest::tree(folder); }

// The link's text is `target` as given, so a relative target resolves from the link's own folder.
void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

}  // namespace

TEST(WebsiteExportPHP, LeavesOutSecretsDataAndJunk)
{
    TestSupport::TempDir dir;
    // Each file holds its own path as contents, so any copied file can be matched to its source.
    for (const char* name : {"site/config.php", "site/data/mysql-connection.json", "site/data/notes.txt",
                             "site/data/project.sqlite", "site/data/project.sqlite-wal", "site/assets/.DS_Store",
                             "site/php_errors.log", "site/.DS_Store", "site/index.php", "site/assets/x.css",
                             "site/.hidden.php"})
        dir.write(QString::fromUtf8(name), QByteArray(name));
    const AppProject project = projectAt(dir.file(QStringLiteral("site")));
    const QString out = dir.file(QStringLiteral("out"));
    // Of the eleven files, five are copied: index.php, .hidden.php, assets/x.css and both SQLite
    // files; config.php, mysql-connection.json, notes.txt, the log and both .DS_Store files stay
    // behind, and the count leaves out README.txt and config.php.example, which the export writes
    // itself.
    EXPECT_EQ(WebsiteExport::exportPHPSourceNow(project, out),
              QStringLiteral("Exported 5 files as PHP source to “out”."));
    EXPECT_EQ(filesBelow(out), (QStringList{QStringLiteral("/.hidden.php"), QStringLiteral("/README.txt"),
                                            QStringLiteral("/assets"), QStringLiteral("/assets/x.css"),
                                            QStringLiteral("/config.php.example"), QStringLiteral("/data"),
                                            QStringLiteral("/data/project.sqlite"),
                                            QStringLiteral("/data/project.sqlite-wal"), QStringLiteral("/index.php")}));
    // The example is compared in full, ending at "];" with no newline after it.
    EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/config.php.example")),
              QByteArray("<?php\n"
                         "// Rename this file to config.php and fill in your MySQL details to\n"
                         "// serve this site from MySQL. Without a config.php the site runs on\n"
                         "// the bundled SQLite database (data/project.sqlite) instead.\n"
                         "return [\n"
                         "    'driver' => 'mysql',\n"
                         "    'host' => '127.0.0.1',\n"
                         "    'port' => 3306,\n"
                         "    'database' => 'your_database',\n"
                         "    'user' => 'your_user',\n"
                         "    'password' => 'your_password',\n"
                         "];"));
    const QByteArray readme = TestSupport::readFile(out + QStringLiteral("/README.txt"));
    // The title line ends with the project folder's name, here site.
    EXPECT_TRUE(readme.startsWith("Varnelith PHP export — site\n\nThis folder is the complete website source"));
    EXPECT_TRUE(readme.endsWith("\n\nYour MySQL credentials are never exported."));
}

// Backups of replaced pages and the application's manifest are the
// application's, not the site's; the records the site reads stay.
TEST(WebsiteExportPHP, LeavesOutPageBackupsAndTheManifest)
{
    TestSupport::TempDir dir;
    // Backups named with .pre-surface, or .pre-dashboard plus a stamp and an optional counter, and
    // the top-level app.json, are dropped; JSON under assets/, assets/bindings/ and blocks/ is
    // kept.
    for (const char* name : {"site/index.php", "site/contact.php", "site/contact.php.pre-surface",
                             "site/contact.php.pre-dashboard-20260101-120000",
                             "site/orders.php.pre-dashboard-20260101-120000-2", "site/app.json",
                             "site/assets/database.json", "site/assets/bindings/contact.json", "site/blocks/hero.json"})
        dir.write(QString::fromUtf8(name), QByteArray(name));
    const QString out = dir.file(QStringLiteral("out"));
    WebsiteExport::exportPHPSourceNow(projectAt(dir.file(QStringLiteral("site"))), out);
    EXPECT_EQ(filesBelow(out),
              (QStringList{QStringLiteral("/README.txt"), QStringLiteral("/assets"), QStringLiteral("/assets/bindings"),
                           QStringLiteral("/assets/bindings/contact.json"), QStringLiteral("/assets/database.json"),
                           QStringLiteral("/blocks"), QStringLiteral("/blocks/hero.json"),
                           QStringLiteral("/config.php.example"), QStringLiteral("/contact.php"),
                           QStringLiteral("/index.php")}));
}

// The readme says where this export's data lives and what a host that does
// not run router.php must keep from visitors.
TEST(WebsiteExportPHP, ReadmeSaysWhereTheDataLivesAndWhatToDeny)
{
    // The README is head, one running paragraph and tail; only the paragraph changes with the
    // database setup the project has.
    const QByteArray head = "Varnelith PHP export — site\n\n"
                            "This folder is the complete website source: standard PHP plus the\n"
                            "Corvanelle assets in assets/.\n\n";
    const QByteArray tail = "\n\nServing it: with PHP's built-in server, start it with the router\n"
                            "(php -S 127.0.0.1:8000 router.php), which refuses the site's\n"
                            "internal files. Any other web server must deny visitors config.php,\n"
                            "includes/, data/, assets/database.json and assets/bindings/.\n\n"
                            "Your MySQL credentials are never exported.";
    const QByteArray sqlite = "Running it: any PHP 8.3+ host or local server works. As exported,\n"
                              "the site runs on SQLite (data/project.sqlite, included). To use\n"
                              "MySQL instead, rename config.php.example to config.php and fill in\n"
                              "your database details.";
    const QByteArray fresh = "Running it: any PHP 8.3+ host or local server works. As exported,\n"
                             "the site runs on SQLite (data/project.sqlite, created on the first\n"
                             "visit). To use MySQL instead, rename config.php.example to\n"
                             "config.php and fill in your database details.";
    const QByteArray mysql = "Running it: any PHP 8.3+ host or local server works. The site reads\n"
                             "its data from MySQL, and the connection settings were not exported:\n"
                             "rename config.php.example to config.php and fill in 'host', 'port',\n"
                             "'database', 'user' and 'password' for your MySQL server before\n"
                             "serving it. Without config.php the site starts on an empty SQLite\n"
                             "database (data/project.sqlite) instead.";
    const struct {
        const char* name;
        std::vector<const char*> files;
        QByteArray running;
    } cases[] = {
        {"SQLite database included", {"data/project.sqlite"}, sqlite},
        {"no database yet", {}, fresh},
        {"MySQL through config.php", {"config.php", "data/mysql-connection.json"}, mysql},
        {"MySQL through the earlier connection file", {"data/mysql-connection.php"}, mysql},
    };
    // An SQLite file picks the "included" wording, no database picks "created on the first visit",
    // and either config.php or the earlier data/mysql-connection.php alone picks the MySQL
    // wording; config.php itself is never copied, while the example always is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        dir.write(QStringLiteral("site/index.php"), "<?php");
        for (const char* file : c.files)
            dir.write(QStringLiteral("site/") + QString::fromUtf8(file), "x");
        const QString out = dir.file(QStringLiteral("out"));
        WebsiteExport::exportPHPSourceNow(projectAt(dir.file(QStringLiteral("site"))), out);
        EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/README.txt")), head + c.running + tail);
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/config.php.example")));
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/config.php")));
    }
}

TEST(WebsiteExportPHP, DestinationRules)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("site/about.php"), "<?php");
    const AppProject project = projectAt(dir.file(QStringLiteral("site")));

    // A folder holding unrelated files is accepted and notes.txt is left as it was; the message
    // counts only about.php.
    dir.write(QStringLiteral("other/notes.txt"), "mine");
    EXPECT_EQ(WebsiteExport::exportPHPSourceNow(project, dir.file(QStringLiteral("other"))),
              QStringLiteral("Exported 1 file as PHP source to “other”."));
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("other/notes.txt"))), QByteArray("mine"));
    // Copying onto a file of the same name fails.
    QFile::remove(dir.file(QStringLiteral("other/README.txt")));
    EXPECT_EQ(phpExportError(project, dir.file(QStringLiteral("other"))), WebsiteExportError::Case::fileError);

    // A folder already holding index.php is refused as a website and keeps just that file.
    dir.write(QStringLiteral("web/index.php"), "<?php");
    EXPECT_EQ(phpExportError(project, dir.file(QStringLiteral("web"))), WebsiteExportError::Case::destinationHoldsWebsite);
    EXPECT_EQ(filesBelow(dir.file(QStringLiteral("web"))), QStringList{QStringLiteral("/index.php")});

    // `alias` is a link to the project, so alias/deeper/export reaches inside it by another path,
    // and ../site/x walks out and back in; each must be refused without anything being created in
    // the project.
    link(dir.file(QStringLiteral("site")), dir.file(QStringLiteral("alias")));
    const QStringList before = filesBelow(project.path());
    for (const QString& inside : {project.path(), project.path() + QStringLiteral("/export"),
                                  dir.file(QStringLiteral("alias/deeper/export")), project.path() + QStringLiteral("/../site/x")})
        EXPECT_EQ(phpExportError(project, inside), WebsiteExportError::Case::destinationInsideProject)
            << inside.toStdString();
    EXPECT_EQ(filesBelow(project.path()), before);
    // The name begins with the project folder's name, so the check must compare whole path
    // segments rather than string prefixes.
    EXPECT_EQ(phpExportError(project, dir.file(QStringLiteral("site-export"))), std::nullopt);  // a sibling is fine
}

TEST(WebsiteExportPHP, SymbolicLinks)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("secret.txt"), "outside");
    dir.write(QStringLiteral("site/index.php"), "<?php home");
    dir.write(QStringLiteral("site/blocks/hero.json"), "{}");
    const QString site = dir.file(QStringLiteral("site"));
    // leak.txt points at a file outside, up at the folder holding the project, alias.php at a page
    // inside, more-blocks relatively at the blocks folder, and dangling.php at nothing.
    link(dir.file(QStringLiteral("secret.txt")), site + QStringLiteral("/leak.txt"));
    link(dir.path(), site + QStringLiteral("/up"));
    link(site + QStringLiteral("/index.php"), site + QStringLiteral("/alias.php"));
    link(QStringLiteral("blocks"), site + QStringLiteral("/more-blocks"));
    link(site + QStringLiteral("/gone.php"), site + QStringLiteral("/dangling.php"));

    const QString out = dir.file(QStringLiteral("out"));
    // Three files count: index.php, blocks/hero.json and alias.php. Only the link to a file inside
    // is followed, and it arrives as an ordinary file; the links outside, the dangling one and
    // even more-blocks, a folder link that stays inside, are all dropped.
    EXPECT_EQ(WebsiteExport::exportPHPSourceNow(projectAt(site), out),
              QStringLiteral("Exported 3 files as PHP source to “out”."));
    EXPECT_EQ(filesBelow(out), (QStringList{QStringLiteral("/README.txt"), QStringLiteral("/alias.php"),
                                            QStringLiteral("/blocks"), QStringLiteral("/blocks/hero.json"),
                                            QStringLiteral("/config.php.example"), QStringLiteral("/index.php")}));
    EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/alias.php")), QByteArray("<?php home"));
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/alias.php")).isSymLink());
}

namespace {

// A marker planted in config.php, the connection file and the leftovers; finding it in any
// exported byte means a credential got out.
const QByteArray password = "pw-7Hq2-never-leaves";

// Every exported path whose bytes (links followed) hold the password or the
// outside file's text, and every link that leads out of the export.
QStringList leaksBelow(const QString& folder)
{
    QStringList leaks;
    // Both sides get a trailing slash, so /tmp/out2 is never taken as inside /tmp/out; a dangling
    // link has an empty canonical path and therefore also counts as leading out.
    const QString root = QFileInfo(folder).canonicalFilePath();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(folder.size());
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() && !(info.canonicalFilePath() + QLatin1Char('/')).startsWith(root + QLatin1Char('/')))
            leaks << relative + QStringLiteral(" (leads out)");
        // isFile() follows links, so a link to a file is read through and its target's bytes are
        // searched as well.
        if (info.isFile()) {
            const QByteArray bytes = TestSupport::readFile(path);
            if (bytes.contains(password) || bytes.contains("outside-secret"))
                leaks << relative;
        }
    }
    return leaks;
}

// A project holding the MySQL password in both of its files, a file outside
// the project, and the layout's links.
struct LinkedLayout {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link path → what it says
    std::vector<const char*> files;                          // extra files holding the password
    const char* fifo = nullptr;                              // a FIFO, which must not block the export
    std::vector<std::pair<const char*, const char*>> hardLinks = {};  // new name → existing file
};

// Each layout adds one route for the password or the outside text: relative and absolute links to
// config.php or the connection file, a chain of links, links to folders inside and outside, hard
// links giving a secret file a harmless name, leftovers named like a writer's temporary file, and
// a FIFO.
const LinkedLayout linkedLayouts[] = {
    {"plain project", {}, {}},
    {"hard link to config.php under another name", {}, {}, nullptr, {{"public/settings.txt", "config.php"}}},
    {"hard link to the connection file among the assets", {}, {}, nullptr,
     {{"assets/conn.css", "data/mysql-connection.json"}}},
    {"record folder linking into data", {{"blocks/conn.json", "../data/mysql-connection.json"}}, {}},
    {"page linking up to config.php", {{"public/settings.php", "../config.php"}}, {}},
    {"record name linking to the connection file", {{"blocks.json", "data/mysql-connection.json"}}, {}},
    {"asset linking to the connection file", {{"assets/conn.css", "../data/mysql-connection.json"}}, {}},
    {"absolute link to config.php", {{"assets/abs.css", "@/config.php"}}, {}},
    {"chain of links to config.php", {{"a.php", "b.php"}, {"b.php", "config.php"}}, {}},
    {"link to the data folder", {{"stash", "data"}}, {}},
    {"link to a folder holding a link to config.php", {{"assets/deep", "../inner"}, {"inner/c.php", "../config.php"}}, {}},
    {"link to the project folder itself", {{"assets/all", ".."}}, {}},
    {"link to a file outside", {{"assets/outside.css", "@/../outside.txt"}}, {}},
    {"link to a folder outside", {{"assets/elsewhere", "@/../elsewhere"}}, {}},
    {"writer leftover of config.php", {}, {".config.php.Ab12Cd"}},
    {"writer leftover of an asset", {}, {"assets/.site-chrome.json.x9Y8z7"}},
    {"FIFO among the assets", {}, {}, "assets/pipe.css"},
};

// Builds the layout under `dir`/site; "@" in a link stands for the project's absolute path.
QString buildLayout(const TestSupport::TempDir& dir, const LinkedLayout& layout)
{
    // The outside file and folder sit beside site/, so "@/../outside.txt" reaches them from inside
    // the project.
    dir.write(QStringLiteral("outside.txt"), "outside-secret");
    dir.write(QStringLiteral("elsewhere/x.css"), "outside-secret");
    const QString site = dir.file(QStringLiteral("site"));
    dir.write(QStringLiteral("site/index.php"), "<?php home");
    dir.write(QStringLiteral("site/config.php"), "<?php return ['password' => '" + password + "'];");
    dir.write(QStringLiteral("site/data/mysql-connection.json"), "{\"password\":\"" + password + "\"}");
    dir.write(QStringLiteral("site/data/project.sqlite"), "db");
    dir.write(QStringLiteral("site/assets/app.css"), "body{}");
    QDir().mkpath(site + QStringLiteral("/public"));
    QDir().mkpath(site + QStringLiteral("/inner"));
    for (const char* file : layout.files)
        dir.write(QStringLiteral("site/") + QString::fromUtf8(file), password);
    // Opening a FIFO for reading blocks until a writer appears, and nothing here ever writes to
    // it.
    if (layout.fifo)
        ::mkfifo(QFile::encodeName(site + QLatin1Char('/') + QString::fromUtf8(layout.fifo)).constData(), 0644);
    for (const auto& [at, target] : layout.links) {
        QString text = QString::fromUtf8(target);
        // "@/config.php" becomes <site>/config.php, giving an absolute link target.
        if (text.startsWith(QLatin1Char('@')))
            text = site + text.mid(1);
        const QString path = site + QLatin1Char('/') + QString::fromUtf8(at);
        QDir().mkpath(QFileInfo(path).absolutePath());
        link(text, path);
    }
    for (const auto& [at, existing] : layout.hardLinks) {
        const QString path = site + QLatin1Char('/') + QString::fromUtf8(at);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void and this one returns the site path.
        EXPECT_EQ(::link(QFile::encodeName(site + QLatin1Char('/') + QString::fromUtf8(existing)).constData(),
                         QFile::encodeName(path).constData()),
                  0);
    }
    return site;
}

}  // namespace

// The readme promises that the credentials never leave: not through a link
// under another name, a link to a folder, or a crashed write's leftover.
TEST(WebsiteExportPHP, NoLinkOrLeftoverCarriesTheSecret)
{
    // Each layout gets its own temporary folder; besides finding no leak, the page, the plain
    // asset and the README's closing line must be there, so an export that copied nothing would
    // not pass.
    for (const LinkedLayout& layout : linkedLayouts) {
        SCOPED_TRACE(layout.name);
        TestSupport::TempDir dir;
        const QString site = buildLayout(dir, layout);
        const QString out = dir.file(QStringLiteral("out"));
        WebsiteExport::exportPHPSourceNow(projectAt(site), out);
        EXPECT_EQ(leaksBelow(out), QStringList());
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/index.php")));
        EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/assets/app.css")));
        EXPECT_TRUE(TestSupport::readFile(out + QStringLiteral("/README.txt"))
                        .endsWith("Your MySQL credentials are never exported."));
    }
}

// Each test gets a fresh project named Snap with an added About page, served by PHP through
// router.php; `run` starts the static export of the named pages against that server and waits for
// its outcome.
class WebsiteExportStatic : public ProjectStoreTest {
protected:
    void SetUp() override
    {
        ProjectStoreTest::SetUp();
        TestSupport::ensureCoreApplication();
        m_project = ProjectManager::createProject(QStringLiteral("Snap"));
        ProjectManager::addPage(QStringLiteral("About"), m_project);
        m_server = std::make_unique<TestSupport::PhpServer>(m_project.path(), QStringLiteral("router.php"));
        ASSERT_TRUE(m_server->isRunning());
    }
    void TearDown() override
    {
        // The server is stopped before the base class's TearDown runs.
        m_server.reset();
        ProjectStoreTest::TearDown();
    }
    Outcome run(const QStringList& pages, const QString& destination) const
    {
        return awaitExport(
            WebsiteExport::exportStaticHTML(m_project, pages, QUrl(m_server->baseUrl()), destination));
    }

    AppProject m_project;
    std::unique_ptr<TestSupport::PhpServer> m_server;
};

TEST_F(WebsiteExportStatic, WritesEachBodyUnchangedWithTheAssets)
{
    // Each saved page must equal the live body with its "/assets/ addresses made relative, and
    // assets/ must mirror the project's asset tree.
    const QString out = scratch(QStringLiteral("snap"));
    EXPECT_EQ(messageOf(run({QStringLiteral("index"), QStringLiteral("about")}, out)),
              QStringLiteral("Exported 2 pages as HTML to “snap”."));
    // The bodies as served, with the site's root-relative addresses made relative.
    for (const auto& [file, path] : {std::pair{QStringLiteral("/index.html"), QStringLiteral("/")},
                                     std::pair{QStringLiteral("/about.html"), QStringLiteral("/about")}}) {
        QByteArray served = TestSupport::httpGet(m_server->port(), path).body;
        served.replace("\"/assets/", "\"assets/");
        EXPECT_EQ(TestSupport::readFile(out + file), served) << file.toStdString();
    }
    EXPECT_TRUE(TestSupport::readFile(out + QStringLiteral("/about.html")).contains("<code>about.php</code>"));
    EXPECT_EQ(filesBelow(out + QStringLiteral("/assets")), filesBelow(m_project.path() + QStringLiteral("/assets")));
    const QByteArray readme = TestSupport::readFile(out + QStringLiteral("/README.txt"));
    EXPECT_TRUE(readme.startsWith("Varnelith static export — Snap\n\n"));
    EXPECT_TRUE(readme.endsWith("Export the PHP version instead if you need them."));

    // A second export into its own snapshot replaces the assets.
    QFile(out + QStringLiteral("/assets/stale.css")).open(QIODevice::WriteOnly);
    EXPECT_EQ(messageOf(run({QStringLiteral("index")}, out)), QStringLiteral("Exported 1 page as HTML to “snap”."));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/assets/stale.css")));
}

// The snapshot has no server to map "/about" to a page file: links between
// the exported pages name their files and asset addresses are relative, so
// it works from any folder and from disk. Other addresses stay as written.
TEST_F(WebsiteExportStatic, LinksNameThePageFilesAndAssetsAreRelative)
{
    QFile page(m_project.path() + QStringLiteral("/links.php"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The page mixes address forms: root links to exported pages with a fragment, a query, doubled
    // trailing slashes and spaces around "=", a root link to a page not exported, an outside and a
    // protocol-relative URL, a bare fragment, a relative link, root asset addresses in src, href,
    // an inline style and a style block, and an absolute link to this server's own host.
    page.write(R"php(<?php echo '<a href="/">Home</a><a href="/about">About</a><a class="x" href = '
        . "'/about/#top'" . '>Top</a><a href="/index">Index</a><a href="/about//">Slashes</a>'
        . '<a href="/ghost">Ghost</a><a href="https://example.com/about">Out</a><script src="//cdn.test/x.js"></script>'
        . '<a href="#here">Here</a><a href="about">Relative</a><img src="/assets/img/logo.png">'
        . '<link rel="stylesheet" href="/assets/corvanelle.css?v=2">'
        . '<div style="background:url(\'/assets/bg.png\')"></div><style>b{background:url(/assets/b.png)}</style>'
        . '<a href="http://' . $_SERVER['HTTP_HOST'] . '/about?x=1">Absolute</a>';)php");
    page.close();
    const QString out = scratch(QStringLiteral("snap"));
    ASSERT_EQ(messageOf(run({QStringLiteral("index"), QStringLiteral("about"), QStringLiteral("links")}, out)),
              QStringLiteral("Exported 3 pages as HTML to “snap”."));
    // "/" and "/index" become index.html, "/about/#top" becomes about.html#top, "/about//" becomes
    // about.html, and the absolute link becomes about.html?x=1; "/ghost", both outside URLs,
    // "#here" and "about" stay as written, and every "/assets/" loses its leading slash, with
    // "?v=2" kept.
    EXPECT_EQ(QString::fromUtf8(TestSupport::readFile(out + QStringLiteral("/links.html"))),
              QStringLiteral(R"x(<a href="index.html">Home</a><a href="about.html">About</a><a class="x" href = )x"
                             R"x('about.html#top'>Top</a><a href="index.html">Index</a><a href="about.html">Slashes</a>)x"
                             R"x(<a href="/ghost">Ghost</a><a href="https://example.com/about">Out</a><script src="//cdn.test/x.js"></script>)x"
                             R"x(<a href="#here">Here</a><a href="about">Relative</a><img src="assets/img/logo.png">)x"
                             R"x(<link rel="stylesheet" href="assets/corvanelle.css?v=2">)x"
                             R"x(<div style="background:url('assets/bg.png')"></div><style>b{background:url(assets/b.png)}</style>)x"
                             R"x(<a href="about.html?x=1">Absolute</a>)x"));
    // The default page's own stylesheet link, without a query, is relative too, and no root asset
    // address is left in it.
    const QByteArray index = TestSupport::readFile(out + QStringLiteral("/index.html"));
    EXPECT_TRUE(index.contains("href=\"assets/corvanelle.css\"")) << index.constData();
    EXPECT_FALSE(index.contains("\"/assets/")) << index.constData();
}

TEST_F(WebsiteExportStatic, FailingPageLeavesNothing)
{
    const QString out = scratch(QStringLiteral("snap"));
    // ghost is no page, so the server's 404 for it fails the whole export even though index comes
    // first.
    const Outcome outcome = run({QStringLiteral("index"), QStringLiteral("ghost"), QStringLiteral("about")}, out);
    ASSERT_TRUE(std::holds_alternative<WebsiteExportError>(outcome));
    EXPECT_EQ(messageOf(outcome), QStringLiteral("The server returned 404 for “ghost”."));
    // No half snapshot: the folder the export made goes again.
    EXPECT_FALSE(QFileInfo::exists(out));

    // Nothing listens on a free port, so the request itself fails and is reported as a transport
    // error rather than a status.
    const Outcome closed = awaitExport(WebsiteExport::exportStaticHTML(
        m_project, {QStringLiteral("index")}, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(TestSupport::freePort())),
        scratch(QStringLiteral("closed"))));
    ASSERT_TRUE(std::holds_alternative<WebsiteExportError>(closed));
    EXPECT_EQ(std::get<WebsiteExportError>(closed).kind(), WebsiteExportError::Case::transport);
}

TEST_F(WebsiteExportStatic, DestinationRules)
{
    // Someone else's assets folder is never deleted.
    const QString foreign = scratch(QStringLiteral("foreign"));
    QDir().mkpath(foreign + QStringLiteral("/assets"));
    QFile(foreign + QStringLiteral("/assets/theirs.css")).open(QIODevice::WriteOnly);
    // A destination whose assets folder was not made by an earlier export is refused, since an
    // export replaces assets/ as a whole, as the stale.css check shows.
    const Outcome refused = run({QStringLiteral("index")}, foreign);
    ASSERT_TRUE(std::holds_alternative<WebsiteExportError>(refused));
    EXPECT_EQ(std::get<WebsiteExportError>(refused).kind(), WebsiteExportError::Case::destinationHoldsAssets);
    EXPECT_EQ(filesBelow(foreign), (QStringList{QStringLiteral("/assets"), QStringLiteral("/assets/theirs.css")}));

    const QStringList before = filesBelow(m_project.path());
    // The project itself, its assets/ and a new folder below it are all refused, and the project
    // tree is unchanged afterwards.
    for (const QString& inside : {m_project.path(), m_project.path() + QStringLiteral("/assets"),
                                  m_project.path() + QStringLiteral("/snapshot")}) {
        const Outcome outcome = run({QStringLiteral("index")}, inside);
        ASSERT_TRUE(std::holds_alternative<WebsiteExportError>(outcome)) << inside.toStdString();
        EXPECT_EQ(std::get<WebsiteExportError>(outcome).kind(), WebsiteExportError::Case::destinationInsideProject);
    }
    EXPECT_EQ(filesBelow(m_project.path()), before);

    // Without an assets folder the pages are exported alone.
    QDir(m_project.path() + QStringLiteral("/assets")).removeRecursively();
    const QString out = scratch(QStringLiteral("bare"));
    EXPECT_EQ(messageOf(run({QStringLiteral("about")}, out)), QStringLiteral("Exported 1 page as HTML to “bare”."));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/assets")));
}

// The snapshot is served as it stands: a link in assets/ must not bring the
// password, the project's other files or anything outside into it.
TEST_F(WebsiteExportStatic, AssetLinksNeverReachOutsideTheAssets)
{
    // The outside file and folder live in a separate temporary folder, away from both the project
    // and the export.
    TestSupport::TempDir outside;
    outside.write(QStringLiteral("outside.txt"), "outside-secret");
    outside.write(QStringLiteral("elsewhere/x.css"), "outside-secret");
    const QString site = m_project.path();
    const QString assets = site + QStringLiteral("/assets");
    {
        QFile config(site + QStringLiteral("/config.php"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<?php return ['password' => '" + password + "'];");
        QFile connection(site + QStringLiteral("/data/mysql-connection.json"));
        ASSERT_TRUE(connection.open(QIODevice::WriteOnly));
        connection.write("{\"password\":\"" + password + "\"}");
        QFile leftover(assets + QStringLiteral("/.site-chrome.json.Ab12Cd"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write(password);
        QFile css(assets + QStringLiteral("/mine.css"));
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write("body{color:red}");
    }
    // Relative and absolute links from assets/ to the connection file and config.php, links to an
    // outside file and folder, a link to the project folder, and one link to mine.css inside
    // assets/.
    link(QStringLiteral("../data/mysql-connection.json"), assets + QStringLiteral("/conn.css"));
    link(site + QStringLiteral("/config.php"), assets + QStringLiteral("/abs.css"));
    link(outside.file(QStringLiteral("outside.txt")), assets + QStringLiteral("/outside.css"));
    link(outside.file(QStringLiteral("elsewhere")), assets + QStringLiteral("/elsewhere"));
    link(QStringLiteral(".."), assets + QStringLiteral("/all"));
    link(QStringLiteral("mine.css"), assets + QStringLiteral("/alias.css"));
    // Hard links give config.php and the connection file second names inside assets/ with the same
    // contents; no link test can spot them, so the password search in leaksBelow is what catches
    // them.
    for (const auto& [existing, at] : {std::pair{QStringLiteral("/config.php"), QStringLiteral("/assets/hard.css")},
                                       std::pair{QStringLiteral("/data/mysql-connection.json"),
                                                 QStringLiteral("/assets/hard.json")}})
        ASSERT_EQ(::link(QFile::encodeName(site + existing).constData(), QFile::encodeName(site + at).constData()), 0);

    const QString out = scratch(QStringLiteral("snap"));
    EXPECT_EQ(messageOf(run({QStringLiteral("index")}, out)), QStringLiteral("Exported 1 page as HTML to “snap”."));
    EXPECT_EQ(leaksBelow(out), QStringList());
    // The link inside assets/ arrives as a copy of mine.css's contents.
    EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/assets/alias.css")), QByteArray("body{color:red}"));
    EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/assets/mine.css")), QByteArray("body{color:red}"));
}

namespace {

// A page file that shows one surface through the component library.
QByteArray surfacePage(const char* title, const nlohmann::json& root)
{
    // The component tree is wrapped as {"surface": title, "root": root} and embedded in a nowdoc,
    // whose quoted label keeps PHP from expanding "$" or backslashes in the JSON; the page then
    // renders it through the library's container method.
    const nlohmann::json surface = {{"surface", title}, {"root", root}};
    return "<?php\nrequire_once __DIR__ . '/includes/app.php';\n"
           "require_once __DIR__ . '/assets/corvanelle-surface.php';\n"
           "$surface = json_decode(<<<'JSON'\n"
        + QByteArray::fromStdString(surface.dump()) + "\nJSON, true);\npage('" + title
        + "', function () use ($surface) { echo CorvanelleSurface::container($surface); });";
}


}  // namespace

// The snapshot must work without the PHP server: every exported page loads
// in a real browser from a plain static file server with all its assets.
TEST_F(WebsiteExportStatic, SnapshotPagesLoadInABrowserWithAllTheirAssets)
{
    // The test needs the shipped component files and the browser binary, and skips rather than
    // fails without either.
    const QStringList missing = missingShippedResources();
    if (!missing.isEmpty())
        GTEST_SKIP() << "*** the shipped component library is incomplete, missing: "
                     << missing.join(QStringLiteral(", ")).toStdString() << " ***";
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")))
        GTEST_SKIP() << "*** chromium is not installed ***";
    // Resources come from the test resources folder, and the library assets from there are
    // installed into the project before the export copies assets/.
    Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    ProjectManager::installLibraryAssets(m_project.path() + QStringLiteral("/assets"));
    // Overwrites a page file in the project; the lambda returns void, so ASSERT may end it early.
    const auto put = [&](const char* file, const QByteArray& text) {
        QFile page(m_project.path() + QLatin1Char('/') + QString::fromUtf8(file));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write(text);
    };
    // A page with a one-column, one-row data grid and one with a two-point chart, so two pages
    // beyond the default one render components.
    put("grid.php", surfacePage("Grid", {{"type", "Stack"}, {"id", "s"},
                                         {"children", nlohmann::json::array({{{"type", "DataGrid"}, {"id", "g"},
                                              {"label", "Orders"},
                                              {"columns", nlohmann::json::array({{{"key", "total"}, {"label", "Total"}}})},
                                              {"rows", nlohmann::json::array({{{"id", "1"}, {"cells", {{"total", "3"}}}}})}}})}}));
    put("chart.php", surfacePage("Chart", {{"type", "Stack"}, {"id", "s"},
                                           {"children", nlohmann::json::array({{{"type", "Chart"}, {"id", "c"},
                                                {"label", "Amount"}, {"labels", nlohmann::json::array({"Mon", "Tue"})},
                                                {"values", nlohmann::json::array({"3", "8"})}}})}}));

    const QString out = scratch(QStringLiteral("snapshot"));
    ASSERT_EQ(messageOf(run({QStringLiteral("index"), QStringLiteral("grid"), QStringLiteral("chart")}, out)),
              QStringLiteral("Exported 3 pages as HTML to “snapshot”."));
    m_server.reset();  // the snapshot must stand on its own

    TestSupport::StaticFileServer server(out);
    for (const char* page : {"index.html", "grid.html", "chart.html"}) {
        // Headless, with no sandbox and no GPU, and a five-second virtual time budget so scripts
        // can run before the DOM is dumped; the dump must contain the text "corva".
        const auto browser = TestSupport::run(
            QStringLiteral("/usr/bin/chromium"),
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
             QStringLiteral("--virtual-time-budget=5000"), QStringLiteral("--dump-dom"),
             QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port()).arg(QString::fromUtf8(page))},
            {}, {}, 60000);
        EXPECT_EQ(browser.exitCode, 0) << page << browser.err.toStdString();
        EXPECT_TRUE(browser.out.contains("corva")) << page;
    }
    const QString log = server.log();
    QStringList requested;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Each log line gives a GET request's path and status; favicon.ico is skipped because
        // browsers ask for it unprompted, and every other request must have answered 200.
        static const QRegularExpression request(QStringLiteral("\"GET ([^ ]+) HTTP/[0-9.]+\" (\\d+)"));
        const auto match = request.match(line);
        if (!match.hasMatch() || match.captured(1) == QStringLiteral("/favicon.ico"))
            continue;
        requested << match.captured(1);
        EXPECT_EQ(match.captured(2), QStringLiteral("200")) << line.toStdString();
    }
    // The three library files must actually have been fetched, showing that the rewritten relative
    // addresses resolve on a plain static server.
    for (const char* asset : {"/assets/corvanelle.css", "/assets/corvanelle-blocks.css", "/assets/corvanelle.js"})
        EXPECT_TRUE(requested.contains(QString::fromUtf8(asset))) << asset << "\n" << log.toStdString();
}
