#include "ProjectStoreFixture.h"
#include "ProjectTestSupport.h"
#include "common/FileError.h"

#include <QDir>
#include <QFileInfo>
#include <variant>

using E = ProjectManager::ProjectError;

TEST(ProjectPages, ListingOrderAndSystemFiles)
{
    TestSupport::TempDir dir;
    for (const char* name : {"index.php", "router.php", "config.php", "b.php", "A.php", "notes.PHP", "Ä.php",
                             "style.css", ".php", "a.b.php"})
        dir.write(QString::fromUtf8(name), "<?php");
    EXPECT_EQ(ProjectManager::pages(projectAt(dir.path())),
              (QStringList{QStringLiteral("index"), QStringLiteral("A"), QStringLiteral("a.b"), QStringLiteral("b"),
                           QStringLiteral("Ä")}));
    QFile::remove(dir.file(QStringLiteral("index.php")));
    EXPECT_EQ(ProjectManager::pages(projectAt(dir.path())).front(), QStringLiteral("A"));
    EXPECT_TRUE(ProjectManager::pages(projectAt(dir.file(QStringLiteral("missing")))).isEmpty());
}

TEST(ProjectPages, AddPage)
{
    TestSupport::TempDir dir;
    const AppProject project = projectAt(dir.path());
    dir.write(QStringLiteral("taken.php"), "<?php");
    struct Case {
        const char* name;
        QString pageName;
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
            ASSERT_TRUE(std::holds_alternative<QString>(c.outcome)) << c.name;
            EXPECT_EQ(slug, std::get<QString>(c.outcome)) << c.name;
            EXPECT_EQ(TestSupport::readFile(dir.file(slug + QStringLiteral(".php"))),
                      ProjectManager::emptyPageSource(slug).toUtf8());
        } catch (const ProjectError& error) {
            ASSERT_TRUE(std::holds_alternative<E::Case>(c.outcome)) << c.name << ": " << error.what();
            EXPECT_EQ(error.kind(), std::get<E::Case>(c.outcome)) << c.name;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("router.php"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("config.php"))));
    try {
        ProjectManager::addPage(QStringLiteral("Index"), project);
    } catch (const ProjectError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("A project named “index” already exists."));
    }
}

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

TEST(ProjectPages, DeletePageLeavesHomeSystemFilesAndOutsidePathsAlone)
{
    TestSupport::TempDir dir;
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

TEST(ProjectPages, GeneratedFileCheck)
{
    struct Case {
        const char* path;
        const char* contents;
        bool allowed;
    };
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
        {"about.PHP", "<html>", true},
        {"site.css", "<html>", true},
        {"app.js", "", true},
        {"  about.php \n", "<?php", true},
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
        EXPECT_EQ(reason.isEmpty(), c.allowed) << c.path;
    }
    // File names end at a NUL on the way to the system: "config.php" would be written.
    EXPECT_FALSE(ProjectManager::isAllowedGeneratedFile(QStringLiteral("config.php") + QChar(0) + QStringLiteral(".php"),
                                                        QStringLiteral("<?php")));
}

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
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("pages/about.php"))), QByteArray("<?php echo 'é';"));
    EXPECT_EQ(TestSupport::readFile(dir.file(QStringLiteral("config.php"))), QByteArray("<?php return [];"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("readme.md"))));
    EXPECT_EQ(ProjectManager::writeGeneratedFiles(files, project).size(), 2);
}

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
        if (!c.index.isEmpty())
            dir.write(QStringLiteral("index.php"), c.index.toUtf8());
        if (!c.router.isEmpty())
            dir.write(QStringLiteral("router.php"), c.router.toUtf8());
        if (!c.app.isEmpty())
            dir.write(QStringLiteral("includes/app.php"), c.app.toUtf8());
        EXPECT_EQ(ProjectManager::contextDump(projectAt(dir.path())), c.expected) << c.name;
    }
    TestSupport::TempDir empty;
    EXPECT_TRUE(ProjectManager::contextDump(projectAt(empty.path())).isEmpty());
    TestSupport::TempDir broken;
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
    ProjectManager::refreshLibraryAssets(projectAt(scratch(QStringLiteral("p"))));
    for (const QString& name : ProjectManager::libraryFileNames())
        EXPECT_NE(TestSupport::readFile(assets + QLatin1Char('/') + name), QByteArray("edited")) << name.toStdString();

    // Without an assets folder the refresh creates nothing.
    ProjectManager::refreshLibraryAssets(projectAt(scratch(QStringLiteral("q"))));
    EXPECT_FALSE(QFileInfo::exists(scratch(QStringLiteral("q"))));
}
