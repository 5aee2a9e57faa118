/*
 * Exercises ProjectManager's page and generated-file operations against real temporary folders:
 * listing, adding and deleting pages, the text check on paths a model chooses, writing generated
 * files, the context dump's budget and refreshing library assets. Each test builds a project
 * record with projectAt over a TempDir, makes one ProjectManager call and then inspects the disk,
 * so outcomes are judged by what files hold, not by return values alone. Table rows carry a name
 * that is streamed into every assertion, so a failure points at its row. The link test snapshots
 * whole trees before and after a write to prove that nothing else moved.
 */
#include "ProjectStoreFixture.h"
#include "ProjectTestSupport.h"
#include "common/FileError.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFileInfo>
#include <variant>

using E = ProjectManager::ProjectError;

// The expected list shows the rules pages() keeps: index comes first, router and config are left
// out, only a .php suffix in lower case counts (notes.PHP and style.css drop out), a bare ".php"
// gives no page, and only the final .php is cut, so a.b.php lists as a.b.
TEST(ProjectPages, ListingOrderAndSystemFiles)
{
    TestSupport::TempDir dir;
    for (const char* name : {"index.php", "router.php", "config.php", "b.php", "A.php", "notes.PHP", "Ä.php",
                             "style.css", ".php", "a.b.php"})
        dir.write(QString::fromUtf8(name), "<?php");
    EXPECT_EQ(ProjectManager::pages(projectAt(dir.path())),
              (QStringList{QStringLiteral("index"), QStringLiteral("A"), QStringLiteral("a.b"), QStringLiteral("b"),
                           QStringLiteral("Ä")}));
    // With index.php gone, the first remaining page in sort order heads the list.
    QFile::remove(dir.file(QStringLiteral("index.php")));
    EXPECT_EQ(ProjectManager::pages(projectAt(dir.path())).front(), QStringLiteral("A"));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(ProjectManager::pages(projectAt(dir.file(QStringLiteral("missing")))).isEmpty());
}

// Every row either expects the slug addPage returns or the ProjectError case it throws, and the
// variant tells the two apart. The rows show the slug rule: lower case, runs of other characters
// become one underscore and are trimmed at the ends, so "Contact Us!" gives contact_us and
// "../../etc/passwd" gives etc_passwd. A name that leaves nothing usable, such as digits or
// punctuation only, is emptyName.
TEST(ProjectPages, AddPage)
{
    TestSupport::TempDir dir;
    // One project serves every row, so files written by earlier rows stay in the folder.
    const AppProject project = projectAt(dir.path());
    dir.write(QStringLiteral("taken.php"), "<?php");
    struct Case {
        const char* name;
        QString pageName;
        // The expected slug on success, or the expected error case on failure.
        std::variant<QString, E::Case> outcome;
    };
    const Case cases[] = {
        {"free text", QStringLiteral("Contact Us!"), QStringLiteral("contact_us")},
        {"home page", QStringLiteral("Index"), E::Case::alreadyExists},
        {"taken", QStringLiteral("Taken"), E::Case::alreadyExists},
        {"router", QStringLiteral("Router"), E::Case::alreadyExists},
        {"config", QStringLiteral("config"), E::Case::alreadyExists},
        {"digits only", QStringLiteral("2024"), E::Case::emptyName},
        {"punctuation only", QStringLiteral("?!—"), E::Case::emptyName},
        {"empty", QString(), E::Case::emptyName},
        {"path", QStringLiteral("../../etc/passwd"), QStringLiteral("etc_passwd")},
    };
    for (const Case& c : cases) {
        try {
            const QString slug = ProjectManager::addPage(c.pageName, project);
            // ASSERT stops the whole test at a row that succeeded when it should have thrown, so
            // no slug is compared against an outcome that holds an error.
            ASSERT_TRUE(std::holds_alternative<QString>(c.outcome)) << c.name;
            EXPECT_EQ(slug, std::get<QString>(c.outcome)) << c.name;
            // The new file holds exactly emptyPageSource for the slug, compared as UTF-8 bytes.
            EXPECT_EQ(TestSupport::readFile(dir.file(slug + QStringLiteral(".php"))),
                      ProjectManager::emptyPageSource(slug).toUtf8());
        } catch (const ProjectError& error) {
            ASSERT_TRUE(std::holds_alternative<E::Case>(c.outcome)) << c.name << ": " << error.what();
            EXPECT_EQ(error.kind(), std::get<E::Case>(c.outcome)) << c.name;
        }
    }
    // Router and config were refused without being created, so reserved names count as taken
    // whether or not their file exists.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("router.php"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("config.php"))));
    try {
        ProjectManager::addPage(QStringLiteral("Index"), project);
    } catch (const ProjectError& error) {
        // The message names the lower-cased slug, not the name as it was typed.
        EXPECT_EQ(error.message(), QStringLiteral("A project named “index” already exists."));
    }
}

// Pins the whole starter template. The slug gets a capital first letter for the page title
// (contact_us becomes Contact_us) and appears unchanged in the file name the text mentions.
TEST(ProjectPages, EmptyPageSource)
{
    EXPECT_EQ(ProjectManager::emptyPageSource(QStringLiteral("contact_us")),
              QStringLiteral("<?php\n"
                             "require_once __DIR__ . '/includes/app.php';\n"
                             "page('Contact_us', function () { ?>\n"
                             "    <section class=\"corva-card corva-stack\">\n"
                             "        <h2 class=\"corva-card__title\">New page</h2>\n"
                             "        <p style=\"margin: 0; color: var(--corva-text-secondary);\">\n"
                             "            This page is empty on purpose. Describe what it should be in the\n"
                             "            Build chat — it updates <code>contact_us.php</code> while you are viewing it.\n"
                             "        </p>\n"
                             "    </section>\n"
                             "<?php });"));
}

// deletePage quietly ignores the home page, both reserved files, a slug that climbs out of the
// folder and one with no file; only an ordinary page is removed.
TEST(ProjectPages, DeletePageLeavesHomeSystemFilesAndOutsidePathsAlone)
{
    TestSupport::TempDir dir;
    // The project sits in a subfolder, so "../outside" names a real file beside it.
    const QString folder = dir.file(QStringLiteral("site"));
    const AppProject project = projectAt(folder);
    for (const char* name : {"site/index.php", "site/router.php", "site/config.php", "site/about.php", "outside.php"})
        dir.write(QString::fromUtf8(name), "<?php");
    for (const char* slug : {"index", "router", "config", "../outside", "missing"})
        ProjectManager::deletePage(QString::fromUtf8(slug), project);
    for (const char* name : {"site/index.php", "site/router.php", "site/config.php", "site/about.php", "outside.php"})
        EXPECT_TRUE(QFileInfo::exists(dir.file(QString::fromUtf8(name)))) << name;
    ProjectManager::deletePage(QStringLiteral("about"), project);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("site/about.php"))));
}

// Each row pairs a path and its contents with whether isAllowedGeneratedFile accepts them.
TEST(ProjectPages, GeneratedFileCheck)
{
    struct Case {
        const char* path;
        const char* contents;
        bool allowed;
    };
    // The rows show the rules. A .json file needs a name and is accepted only under blocks/ or
    // assets/bindings/. A .php file with any letter case must start with <?php once leading
    // whitespace is skipped, while .css and .js contents are not checked. Other suffixes, absolute
    // paths, backslashes, .., a leading ~, encoded dots, spaces at the ends of a segment and
    // control characters are refused. So are the system's own files however the path is spelled,
    // and anything under data/.
    const Case cases[] = {
        {"blocks/hero.json", "{}", true},
        {"assets/bindings/home.json", "{}", true},
        {"assets/data.json", "{}", false},
        {"/etc/x.php", "<?php", false},
        {"pages/../x.php", "<?php", false},
        {"a\\b.php", "<?php", false},
        {"notes.txt", "hi", false},
        {"", "<?php", false},
        {"   ", "<?php", false},
        {"Makefile", "", false},
        {"blocks/.json", "{}", false},
        {"about.php", "\n\n  <?php echo 1;", true},
        {"about.php", "<html><?php", false},
        {"about.PHP", "<html>", false},
        {"INDEX.PHP", "<html>", false},
        {"evil.Php", "<?php", true},
        {"site.css", "<html>", true},
        {"app.js", "", true},
        // Names a listing shows wrongly or a shell or URL reads differently.
        {"  about.php \n", "<?php", false},
        {" about.php", "<?php", false},
        {"about.php ", "<?php", false},
        {"pages /about.php", "<?php", false},
        {"a\nb.php", "<?php", false},
        {"a\tb.php", "<?php", false},
        {"a\x1b[31m.php", "<?php", false},
        {"a\x7f.php", "<?php", false},
        {"~/x.php", "<?php", false},
        {"~root/x.php", "<?php", false},
        {"%2e%2e/x.php", "<?php", false},
        {"%2E%2e/x.php", "<?php", false},
        {"pages/%2e./x.php", "<?php", false},
        {"caf\xc3\xa9 menu.php", "<?php", true},
        {"a~b.php", "<?php", true},
        {"100%25.php", "<?php", true},
        // The system's own files, however the path is spelled.
        {"router.php", "<?php", false},
        {"config.php", "<?php", false},
        {"./config.php", "<?php", false},
        {"includes/app.php", "<?php", false},
        {"includes//app.php", "<?php", false},
        {"includes/./app.php", "<?php", false},
        {" router.php", "<?php", false},
        {"assets/corvanelle.css", "", false},
        {"assets//corvanelle-surface.php", "<?php", false},
        {"data/evil.php", "<?php", false},
        {"./data/x.js", "", false},
        {"includes/other.php", "<?php", true},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        QString reason;
        EXPECT_EQ(ProjectManager::isAllowedGeneratedFile(path, QString::fromUtf8(c.contents), &reason), c.allowed)
            << "“" << c.path << "”";
        // A reason must be filled in exactly when the file is refused.
        EXPECT_EQ(reason.isEmpty(), c.allowed) << c.path;
    }
    // File names end at a NUL on the way to the system: "config.php" would be written.
    EXPECT_FALSE(ProjectManager::isAllowedGeneratedFile(QStringLiteral("config.php") + QChar(0) + QStringLiteral(".php"),
                                                        QStringLiteral("<?php")));
}

// writeGeneratedFiles returns the accepted paths in input order, creating parent folders such as
// pages/, and appends one "path: reason" line for each refusal. Refused files leave the disk
// untouched: config.php keeps its old text and readme.md is never created.
TEST(ProjectPages, WriteGeneratedFilesSkipsRefusedOnes)
{
    TestSupport::TempDir dir;
    const AppProject project = projectAt(dir.path());
    dir.write(QStringLiteral("config.php"), "<?php return [];");
    const std::vector<GeneratedProjectFile> files{
        {QStringLiteral("blocks/hero.json"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("./config.php"), QStringLiteral("<?php evil();")},
        {QStringLiteral("pages/about.php"), QStringLiteral("<?php echo 'é';")},
        {QStringLiteral("readme.md"), QStringLiteral("# x")},
    };
    QStringList refusals;
    EXPECT_EQ(ProjectManager::writeGeneratedFiles(files, project, &refusals),
              (QStringList{QStringLiteral("blocks/hero.json"), QStringLiteral("pages/about.php")}));
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals.front().startsWith(QStringLiteral("./config.php: ")));
    // The é survives as the same bytes, so contents are written as UTF-8.
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("pages/about.php"))), QByteArray("<?php echo 'é';"));
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("config.php"))), QByteArray("<?php return [];"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("readme.md"))));
    // The refusal list is optional; a second run without it still accepts the same two files.
    EXPECT_EQ(ProjectManager::writeGeneratedFiles(files, project).size(), 2);
}

namespace {

// Every file under `folder` with its bytes, links listed by what they say.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Dropping the folder and its separator leaves keys shaped like the model's paths, for
        // example blocks/hero.json.
        const QString relative = path.mid(folder.size() + 1);
        // The iterator is not told to follow links, so a link is recorded by its target and files
        // behind it are not read; changing the link shows as a change. Folders themselves are not
        // recorded.
        if (info.isSymLink())
            files[relative] = "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isFile())
            files[relative] = TestSupport::readFile(path);
    }
    return files;
}

}  // namespace

// A model's reply chooses the paths; the project may hold links put there by
// hand. Whatever the two make together, nothing lands outside the project or
// on the system's own files, and a folder reached through a link is refused.
TEST(ProjectPages, GeneratedFilesNeverFollowALinkOutOrOntoSystemFiles)
{
    struct Layout {
        const char* link;
        const char* target;  // "<outside>" or a path the link holds as is
    };
    // A link to a folder outside, a link to the project itself, a link to data/, and links
    // standing in for blocks/ and assets/bindings/, the only places .json is accepted.
    const Layout layouts[] = {
        {"linked", "<outside>"}, {"self", "."}, {"d", "data"}, {"blocks", "<outside>"},
        {"assets/bindings", "<outside>"},
    };
    const char* paths[] = {
        "linked/escape.php", "linked/sub/deep.php", "linked/site.css", "./linked/escape.js", "linked//x.php",
        "self/router.php", "self/config.php", "self/includes/app.php", "self/data/evil.php", "self/data/x.js",
        "self/assets/corvanelle.css", "self/self/router.php", "self/index.php", "d/x.php", "d/sub/y.php",
        "d/app.css", "./d/x.js", "blocks/b.json", "blocks/nested/c.json", "blocks/style.css",
        "assets/bindings/home.json", "assets/bindings/x.php", "assets/bindings/../../escape.php",
        "includes/extra.php", "about.php", "assets/site.css",
    };
    // Adjacent string literals merge when a comma is dropped, so checking the count catches a
    // silently shortened table.
    ASSERT_EQ(std::size(paths), 26u);
    const QString leaves = QStringLiteral("the path leaves the project folder");
    for (const Layout& layout : layouts) {
        for (const char* rawPath : paths) {
            const QString path = QString::fromUtf8(rawPath);
            const QString name = QStringLiteral("%1 with %2").arg(path, QString::fromUtf8(layout.link));
            // Fresh folders for every path and layout, so one write cannot affect the next case.
            TestSupport::TempDir outside;
            outside.write(QStringLiteral("keep.txt"), "outside");
            TestSupport::TempDir dir;
            // Each system file holds text naming itself, so any overwrite shows in the snapshot.
            for (const char* system : {"router.php", "config.php", "includes/app.php", "data/app.sqlite", "index.php"})
                dir.write(QString::fromUtf8(system), QByteArray("original ") + system);
            // assets/ must be a real folder so assets/bindings can be created as a link inside it.
            QDir().mkpath(dir.file(QStringLiteral("assets")));
            // Relative targets such as . or data are stored as given and resolve against the
            // folder holding the link: self points back at the project, d at its data folder.
            const QString target = QString::fromUtf8(layout.target) == QStringLiteral("<outside>")
                ? outside.path() : QString::fromUtf8(layout.target);
            ASSERT_TRUE(QFile::link(target, dir.file(QString::fromUtf8(layout.link)))) << name.toStdString();
            const auto outsideBefore = tree(outside.path());
            const auto projectBefore = tree(dir.path());

            const QString contents = QStringLiteral("<?php // model");
            QStringList refusals;
            const QStringList written = ProjectManager::writeGeneratedFiles({{path, contents}}, projectAt(dir.path()),
                                                                           &refusals);

            EXPECT_EQ(tree(outside.path()), outsideBefore) << name.toStdString();
            auto projectAfter = tree(dir.path());
            // The key the file would land under: cleanPath collapses doubled slashes and ..
            // segments, so linked//x.php becomes linked/x.php.
            const QString normalized = QDir::cleanPath(path).remove(QRegularExpression(QStringLiteral("^\\./")));
            // Only a path whose cleaned form starts with the link counts as going through it;
            // assets/bindings/../../escape.php cleans to escape.php, which does not.
            const bool throughLink = normalized.startsWith(QString::fromUtf8(layout.link) + QLatin1Char('/'));
            const bool allowedText = ProjectManager::isAllowedGeneratedFile(path, contents);
            // A path is written only when the text check accepts it and it avoids the link, and
            // then only at its cleaned place. take removes that entry, so what remains must equal
            // the snapshot from before.
            if (allowedText && !throughLink) {
                EXPECT_EQ(written, QStringList{path}) << name.toStdString();
                EXPECT_EQ(projectAfter.take(normalized), contents.toUtf8()) << name.toStdString();
            } else {
                EXPECT_EQ(written, QStringList()) << name.toStdString();
                // A path refused for the link alone must carry exactly the leaves-the-folder
                // reason.
                if (allowedText) {
                    EXPECT_EQ(refusals, QStringList{path + QStringLiteral(": ") + leaves}) << name.toStdString();
                }
            }
            // Nothing else changed: system files, data, the link itself.
            EXPECT_EQ(projectAfter, projectBefore) << name.toStdString();
        }
    }
}

// contextDump joins index.php, router.php and includes/app.php in that order, each under a "---
// name ---" header with a blank line between, within 4000 characters of file content; headers are
// not counted. The file that crosses the budget is cut and later ones dropped: 1000 index
// characters leave 3000 for the router.
TEST(ProjectPages, ContextDumpBudgetInCharacters)
{
    const QString emoji = QStringLiteral("👍🏽");  // one character, four UTF-16 units
    struct Case {
        const char* name;
        QString index;
        QString router;
        QString app;
        QString expected;
    };
    const QString longRouter = QString(5000, QLatin1Char('r'));
    const Case cases[] = {
        {"long home page only", QString(5000, QLatin1Char('i')), longRouter, QStringLiteral("app"),
         QStringLiteral("--- index.php ---\n") + QString(4000, QLatin1Char('i'))},
        {"home page whole, router cut", QString(1000, QLatin1Char('i')), longRouter, QStringLiteral("app"),
         QStringLiteral("--- index.php ---\n") + QString(1000, QLatin1Char('i')) + QStringLiteral("\n\n--- router.php ---\n")
             + QString(3000, QLatin1Char('r'))},
        {"characters, not code units", emoji.repeated(3999) + QStringLiteral("ab"), QString(), QString(),
         QStringLiteral("--- index.php ---\n") + emoji.repeated(3999) + QStringLiteral("a")},
        {"missing files skipped", QString(), QString(), QStringLiteral("<?php"),
         QStringLiteral("--- includes/app.php ---\n<?php")},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        // An empty string stands for a file that is not written at all.
        if (!c.index.isEmpty())
            dir.write(QStringLiteral("index.php"), c.index.toUtf8());
        if (!c.router.isEmpty())
            dir.write(QStringLiteral("router.php"), c.router.toUtf8());
        if (!c.app.isEmpty())
            dir.write(QStringLiteral("includes/app.php"), c.app.toUtf8());
        EXPECT_EQ(ProjectManager::contextDump(projectAt(dir.path())), c.expected) << c.name;
    }
    // With none of the three files present, the dump is empty, not a bare header.
    TestSupport::TempDir empty;
    EXPECT_TRUE(ProjectManager::contextDump(projectAt(empty.path())).isEmpty());
    TestSupport::TempDir broken;
    // A file whose bytes cannot be read as text makes contextDump throw FileError rather than
    // return a partial dump.
    broken.write(QStringLiteral("index.php"), "<?php echo \"\xC3\x28\";");
    EXPECT_THROW(ProjectManager::contextDump(projectAt(broken.path())), FileError);
}

TEST_F(ProjectStoreTest, InstallingOverAnInstalledLibraryReplacesEveryFile)
{
    const QString assets = scratch(QStringLiteral("p/assets"));
    ProjectManager::installLibraryAssets(assets);
    for (const QString& name : ProjectManager::libraryFileNames()) {
        QFile file(assets + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("edited");
    }
    // The refresh is given the project folder and finds assets/ beneath it.
    ProjectManager::refreshLibraryAssets(projectAt(scratch(QStringLiteral("p"))));
    for (const QString& name : ProjectManager::libraryFileNames())
        EXPECT_NE(TestSupport::readFile(assets + QLatin1Char('/') + name), QByteArray("edited")) << name.toStdString();

    // Without an assets folder the refresh creates nothing.
    ProjectManager::refreshLibraryAssets(projectAt(scratch(QStringLiteral("q"))));
    // The check is on q itself: the refresh did not even create the project folder.
    EXPECT_FALSE(QFileInfo::exists(scratch(QStringLiteral("q"))));
}
