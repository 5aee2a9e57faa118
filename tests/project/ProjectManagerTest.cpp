/*
 * Tests ProjectManager's project lifecycle against the folder store that the ProjectStoreTest
 * fixture provides through root(), resources(), scratch() and tree(). The tests cover creation
 * from templates and bundled library assets, name checks, listing, reading the AI provider from
 * app.json, AI settings updates, renaming and deleting. Several tests take a tree of the folders
 * before and after a call to prove that a refused or failed call leaves the disk as it was. Others
 * start a PHP server on the new project's router.php and fetch pages to check that the written
 * templates actually serve. POSIX calls build the symbolic links, FIFOs, file-size limits and raw
 * byte names the cases need.
 */
#include "ProjectStoreFixture.h"
#include "ProjectTestSupport.h"
#include "common/FileError.h"
#include "project/DesignSystem.h"
#include "project/SiteChromeSettings.h"
#include "support/DamagedFiles.h"
#include "support/QtPrinters.h"
#include "surface/SurfaceValidator.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <map>
#include <set>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using E = ProjectManager::ProjectError;

// Returns the error kind when creation throws ProjectError, or nullopt when creation succeeds; any
// other exception passes through to the test.
std::optional<E::Case> createError(const QString& name)
{
    try {
        ProjectManager::createProject(name);
    } catch (const ProjectError& error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace

TEST_F(ProjectStoreTest, CreateWritesTheTemplatesLibraryAndRecords)
{
    // Spaces, newlines and tabs at both ends are trimmed, and the folder takes the trimmed name.
    const AppProject project = ProjectManager::createProject(QStringLiteral("  \n My Site \t"));
    const QString folder = root() + QStringLiteral("/My Site");
    EXPECT_EQ(project.name, QStringLiteral("My Site"));
    EXPECT_EQ(project.path(), folder);
    EXPECT_EQ(project.aiProvider, AIProviderOption::foundation);
    EXPECT_FALSE(project.coreAIResourcePath);

    // The manifest is checked byte for byte: the name, a single page index.php, the foundation
    // provider, and no resource path key.
    EXPECT_EQ(TestSupport::readFile(folder + QStringLiteral("/app.json")),
              QByteArray(R"({"name": "My Site", "app": {"pages": ["index.php"]}, "ai": {"provider": "foundation"}})"));
    EXPECT_EQ(TestSupport::readFile(folder + QStringLiteral("/router.php")), ProjectManager::routerText().toUtf8());
    EXPECT_EQ(TestSupport::readFile(folder + QStringLiteral("/includes/app.php")),
              ProjectManager::supportLibraryText().toUtf8());
    // index.php is written without a trailing newline.
    EXPECT_FALSE(TestSupport::readFile(folder + QStringLiteral("/index.php")).endsWith('\n'));
    for (const QString& name : ProjectManager::libraryFileNames())
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/assets/") + name)) << name.toStdString();
    // The blocks stylesheet in assets is a byte-for-byte copy of library.css from the resources
    // folder.
    EXPECT_EQ(TestSupport::readFile(folder + QStringLiteral("/assets/corvanelle-blocks.css")),
              TestSupport::readFile(resources() + QStringLiteral("/library.css")));
    // The data folder is created and left empty.
    EXPECT_TRUE(QDir(folder + QStringLiteral("/data")).isEmpty());

    const auto chrome = SiteChrome::load(project);
    EXPECT_EQ(chrome.brand, QStringLiteral("My Site"));
    // The footer year is taken from the current date, so the expected text is built at run time.
    EXPECT_EQ(chrome.footerText, QStringLiteral("© %1 · My Site").arg(QDate::currentDate().year()));
    RecordFile::State state = RecordFile::State::missing;
    // The new project's design file is present, readable and equal to the defaults.
    EXPECT_EQ(DesignSystem::loadProjectDesign(project, &state), DesignSystem{});
    EXPECT_EQ(state, RecordFile::State::readable);

    EXPECT_EQ(ProjectManager::project(QStringLiteral("My Site")), project);
    // Project lookup by name is case-sensitive.
    EXPECT_FALSE(ProjectManager::project(QStringLiteral("my site")));
}

TEST_F(ProjectStoreTest, NewProjectTakesTheGlobalDesignDefaultsNormalised)
{
    // "teal" is a named colour rather than a hex value. Creation keeps the chosen font but
    // replaces this accent with the default hex accent.
    DesignSystem defaults;
    defaults.accent = QStringLiteral("teal");
    defaults.font = DesignSystem::FontChoice::serif;
    DesignSystem::saveGlobalDefaults(defaults);
    const AppProject project = ProjectManager::createProject(QStringLiteral("Styled"));
    // The global defaults are reset right after creation so later tests start from the plain
    // defaults.
    DesignSystem::saveGlobalDefaults(DesignSystem{});
    const auto design = DesignSystem::loadProjectDesign(project);
    EXPECT_EQ(design.font, DesignSystem::FontChoice::serif);
    EXPECT_EQ(design.accent, QStringLiteral("#5b5cf0"));
}

TEST_F(ProjectStoreTest, CreateRefusesTakenAndHostileNamesWithoutTouchingTheDisk)
{
    ProjectManager::createProject(QStringLiteral("Taken"));
    // A link named Dangling pointing at a missing path sits in the root. The tree is taken from
    // the root's parent, so anything written beside the root would show up too.
    TestSupport::TempDir elsewhere;
    ::symlink(QFile::encodeName(elsewhere.file(QStringLiteral("nowhere"))).constData(),
              QFile::encodeName(root() + QStringLiteral("/Dangling")).constData());
    const QStringList before = tree(QFileInfo(root()).absolutePath());

    struct Case {
        const char* name;
        QString projectName;
        E::Case error;
    };
    // Names are trimmed before they are checked, so " Taken " collides and " . " counts as ".". A
    // dangling link already holds the name even though its target is missing.
    const Case cases[] = {
        {"empty", QString(), E::Case::emptyName},
        {"only blanks", QStringLiteral(" \n\t "), E::Case::emptyName},
        {"taken", QStringLiteral(" Taken "), E::Case::alreadyExists},
        {"dangling link", QStringLiteral("Dangling"), E::Case::alreadyExists},
        {"parent", QStringLiteral(".."), E::Case::invalidName},
        {"current", QStringLiteral(" . "), E::Case::invalidName},
        {"climbs out", QStringLiteral("../Escaped"), E::Case::invalidName},
        {"nested", QStringLiteral("a/b"), E::Case::invalidName},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), E::Case::invalidName},
    };
    for (const Case& c : cases)
        EXPECT_EQ(createError(c.projectName), c.error) << c.name;
    // Names that would print as broken lines, and names longer than a folder's name can be.
    const QString control = QStringLiteral("Project name cannot contain line breaks or other control characters.");
    const QString tooLong = QStringLiteral("Project name is too long.");
    // Each refusal is checked by its exact message: control characters, including the Unicode line
    // separator, get one message, and over-long names get another.
    const struct {
        const char* name;
        QString projectName;
        QString message;
    } refused[] = {
        {"line break", QStringLiteral("x\ny"), control},
        {"carriage return", QStringLiteral("x\ry"), control},
        {"tab", QStringLiteral("x\ty"), control},
        {"escape", QStringLiteral("x\x1b[2Jy"), control},
        {"line separator", QStringLiteral("x") + QChar(0x2028) + QStringLiteral("y"), control},
        {"256 bytes", QString(256, QLatin1Char('a')), tooLong},
        {"256 bytes in 128 letters", QString(128, QChar(0xE9)), tooLong},
        {"300 letters", QString(300, QLatin1Char('a')), tooLong},
    };
    for (const auto& r : refused) {
        // A refused name must throw; reaching ADD_FAILURE means the project was created.
        try {
            ProjectManager::createProject(r.projectName);
            ADD_FAILURE() << "created: " << r.name;
        } catch (const VarnelithError& error) {
            EXPECT_EQ(error.message(), r.message) << r.name;
        }
    }
    // None of the refused names changed anything on disk.
    EXPECT_EQ(tree(QFileInfo(root()).absolutePath()), before);

    // The messages quote the name and the forbidden characters with curly quotes.
    try {
        ProjectManager::createProject(QStringLiteral("Taken"));
    } catch (const ProjectError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("A project named “Taken” already exists."));
    }
    try {
        ProjectManager::createProject(QStringLiteral(".."));
    } catch (const ProjectError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Project name cannot contain “/” or be “.” or “..”."));
    }
    // At the file system's limit a name is still a name; a line break at either end is trimmed.
    EXPECT_EQ(ProjectManager::createProject(QString(255, QLatin1Char('b'))).name, QString(255, QLatin1Char('b')));
    // Newlines at either end are trimmed like any other blank.
    EXPECT_EQ(ProjectManager::createProject(QStringLiteral("\nTrimmed\n")).name, QStringLiteral("Trimmed"));
    ASSERT_TRUE(ProjectManager::project(QStringLiteral("Trimmed")));
    // checkRenameTarget returns the trimmed target when it is valid and throws ProjectError when
    // it holds a line break.
    EXPECT_EQ(ProjectManager::checkRenameTarget(*ProjectManager::project(QStringLiteral("Trimmed")),
                                                QStringLiteral("ok")), QStringLiteral("ok"));
    EXPECT_THROW(ProjectManager::checkRenameTarget(*ProjectManager::project(QStringLiteral("Trimmed")),
                                                   QStringLiteral("a\nb")),
                 ProjectError);
}

TEST_F(ProjectStoreTest, MissingLibraryFileFailsCreationNamingIt)
{
    // Removing one bundled script makes creation fail with missingBundledAsset, and the message
    // gives the file's name without its folder.
    QFile::remove(resources() + QStringLiteral("/CorvanelleAssets/corvanelle.js"));
    try {
        ProjectManager::createProject(QStringLiteral("NoLib"));
        FAIL() << "created";
    } catch (const ProjectError& error) {
        EXPECT_EQ(error.kind(), E::Case::missingBundledAsset);
        EXPECT_EQ(error.message(), QStringLiteral("Varnelith is missing the bundled asset “corvanelle.js”."));
    }
    // With both the script and the stylesheet gone, the payload names the script, so that is the
    // file reported.
    QFile::remove(resources() + QStringLiteral("/library.css"));
    try {
        ProjectManager::installLibraryAssets(scratch(QStringLiteral("assets")));
        FAIL() << "installed";
    } catch (const ProjectError& error) {
        EXPECT_EQ(error.payload(), QStringLiteral("corvanelle.js"));
    }
}

TEST_F(ProjectStoreTest, NamesNeedingEscapesGiveValidFilesAndAWorkingSite)
{
    // The names hold quotes, backslashes, an apostrophe, non-ASCII letters and an emoji. One
    // equals the heredoc terminator used in index.php, so the template must still parse when the
    // name matches it.
    const QStringList names{QStringLiteral("Bob's \"Site\" \\ Café 😀"), QStringLiteral("a\\'b\\"),
                            QStringLiteral("VARNELITH_SURFACE")};
    for (const QString& name : names) {
        const AppProject project = ProjectManager::createProject(name);
        const auto manifest = readJsonFile(project.path() + QStringLiteral("/app.json"));
        ASSERT_TRUE(manifest.is_object()) << name.toStdString();
        // The manifest must still be valid JSON whose name decodes back to the exact original.
        EXPECT_EQ(QString::fromStdString(manifest["name"].get<std::string>()), name);

        TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
        ASSERT_TRUE(server.isRunning());
        const auto response = TestSupport::httpGet(server.port(), QStringLiteral("/"));
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        const QString body = QString::fromUtf8(response.body);
        // The title went through the PHP string, the header through the surface JSON.
        const QString escaped = name.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#039;"));
        EXPECT_TRUE(body.contains(QStringLiteral("<title>") + escaped + QStringLiteral("</title>")))
            << body.toStdString();
        // 27 is the length of the opening div tag, so start points just past it. The text up to
        // the next closing div is parsed with exceptions off, so a bad surface fails is_object
        // instead of throwing.
        const int start = body.indexOf(QStringLiteral("<div class=\"corva-surface\">")) + 27;
        const auto root = nlohmann::json::parse(body.mid(start, body.indexOf(QStringLiteral("</div>"), start) - start)
                                                    .toStdString(),
                                                nullptr, false);
        ASSERT_TRUE(root.is_object()) << body.toStdString();
        // The first child's title is "Welcome to " followed by the raw name, which proves the name
        // survived JSON encoding.
        EXPECT_EQ(QString::fromStdString(root["children"][0]["title"].get<std::string>()),
                  QStringLiteral("Welcome to ") + name);
        // This fixed text sits deep in the surface tree; after JSON decoding its apostrophe reads
        // as a plain character.
        EXPECT_EQ(root["children"][2]["children"][3]["children"][0]["text"],
                  "Ask questions about your pages — It's powered by your local language model.");
    }
}

TEST_F(ProjectStoreTest, ListingKeepsFoldersWithAManifestInLocalizedOrder)
{
    // A name starting with a dot is still a project. The expected order ignores case: .hidden,
    // Alpha, alpha2, beta, Gamma.
    for (const char* name : {"beta", "Alpha", "alpha2", "Gamma", ".hidden"})
        ProjectManager::createProject(QString::fromUtf8(name));
    // A folder with no manifest and a loose file in the root must both be left out of the listing.
    QDir().mkpath(root() + QStringLiteral("/NoManifest"));
    QFile(root() + QStringLiteral("/stray.txt")).open(QIODevice::WriteOnly);
    QStringList names;
    for (const AppProject& project : ProjectManager::listProjects())
        names << project.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("Alpha"), QStringLiteral("alpha2"),
                                  QStringLiteral("beta"), QStringLiteral("Gamma")}));
}

// A folder lists as a project only when its app.json is a regular file of its
// own: a folder, a FIFO (which would block the listing at start-up) or a link
// to a file elsewhere is no manifest.
TEST_F(ProjectStoreTest, ListingNeedsAManifestThatIsARegularFile)
{
    ProjectManager::createProject(QStringLiteral("Whole"));
    const QString outside = scratch(QStringLiteral("outside.json"));
    QFile(outside).open(QIODevice::WriteOnly);
    QDir().mkpath(root() + QStringLiteral("/FolderManifest/app.json"));
    QDir().mkpath(root() + QStringLiteral("/FifoManifest"));
    // A FIFO named app.json would block any reader that opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root() + QStringLiteral("/FifoManifest/app.json")).constData(), 0644), 0);
    QDir().mkpath(root() + QStringLiteral("/LinkedManifest"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(root() + QStringLiteral("/LinkedManifest/app.json")).constData()),
              0);
    QStringList names;
    // The listing runs under returnsWithoutBlocking, so a listing that opened the FIFO is reported
    // as a failure instead of hanging the test run.
    EXPECT_TRUE(DamagedFiles::returnsWithoutBlocking(
        [&] {
            for (const AppProject& project : ProjectManager::listProjects())
                names << project.name;
        },
        root() + QStringLiteral("/FifoManifest/app.json")));
    // Only the project with a real manifest is listed.
    EXPECT_EQ(names, QStringList{QStringLiteral("Whole")});
}

// A creation that fails half-way (a missing library file, or the disk full,
// here a file-size limit) leaves nothing that lists, nothing to clean up by
// hand, and the name free for the next try.
TEST_F(ProjectStoreTest, FailedCreationLeavesNoHalfProject)
{
    struct Case {
        const char* name;
        std::function<void()> create;
    };
    const QString library = resources() + QStringLiteral("/CorvanelleAssets/corvanelle.js");
    const QByteArray libraryText = TestSupport::readFile(library);
    const Case cases[] = {
        {"missing library file",
         [&] {
             QFile::remove(library);
             ProjectManager::createProject(QStringLiteral("Half"));
         }},
        {"disk full",
         [&] {
             // Past the limit a write fails with EFBIG, as it would with ENOSPC.
             const auto previous = ::signal(SIGXFSZ, SIG_IGN);
             rlimit saved {};
             ::getrlimit(RLIMIT_FSIZE, &saved);
             rlimit small = saved;
             // The limit is 2048 bytes; the test expects creation to write past it and fail part
             // way through.
             small.rlim_cur = 2048;
             ::setrlimit(RLIMIT_FSIZE, &small);
             // The limit and the signal handler belong to the whole process, so both are restored
             // on the failing path and on the normal path alike.
             try {
                 ProjectManager::createProject(QStringLiteral("Half"));
             } catch (...) {
                 ::setrlimit(RLIMIT_FSIZE, &saved);
                 ::signal(SIGXFSZ, previous);
                 throw;
             }
             ::setrlimit(RLIMIT_FSIZE, &saved);
             ::signal(SIGXFSZ, previous);
         }},
    };
    const QString documents = QFileInfo(root()).absolutePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.create(), VarnelithError);
        EXPECT_TRUE(ProjectManager::listProjects().isEmpty());
        // Only the root folder is left under the documents folder; no partial Half folder remains.
        EXPECT_EQ(tree(documents), QStringList{QStringLiteral("/Varnelith")});
        // The first case deleted the library file, so it is written back before the name is
        // retried and before the next case runs.
        QDir().mkpath(QFileInfo(library).absolutePath());
        QFile restore(library);
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
        restore.write(libraryText);
        restore.close();
        // The name Half is free again, proving the failure left nothing in its place.
        EXPECT_EQ(ProjectManager::createProject(QStringLiteral("Half")).name, QStringLiteral("Half"));
        // The project is deleted so the next case starts from an empty root.
        ProjectManager::deleteProject(*ProjectManager::project(QStringLiteral("Half")));
    }
}

TEST_F(ProjectStoreTest, ManifestProviderRules)
{
    struct Case {
        const char* name;
        QByteArray manifest;
        AIProviderOption provider;
        std::optional<QString> path;
    };
    // A missing or unreadable manifest falls back to the foundation provider. An unknown provider,
    // such as one in the wrong case, also falls back but keeps a string resource path. A path that
    // is not a string is dropped. The local-model provider falls back to foundation while its
    // model folder is absent from resources.
    const Case cases[] = {
        {"no manifest file", {}, AIProviderOption::foundation, std::nullopt},
        {"not JSON", "{", AIProviderOption::foundation, std::nullopt},
        {"ai not an object", R"({"ai":"coreAI"})", AIProviderOption::foundation, std::nullopt},
        {"unknown provider", R"({"ai":{"provider":"PrivateCloud","coreAIResourcePath":"/m"}})",
         AIProviderOption::foundation, QStringLiteral("/m")},
        {"private cloud", R"({"ai":{"provider":"privateCloud"}})", AIProviderOption::privateCloud, std::nullopt},
        {"path not a string", R"({"ai":{"provider":"coreAI","coreAIResourcePath":5}})", AIProviderOption::coreAI,
         std::nullopt},
        {"local model absent", R"({"ai":{"provider":"varnelithCore"}})", AIProviderOption::foundation, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString folder = scratch(QStringLiteral("manifests/") + QString::fromUtf8(c.name));
        QDir().mkpath(folder);
        if (!c.manifest.isNull()) {
            QFile file(folder + QStringLiteral("/app.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.manifest);
        }
        const AppProject project = ProjectManager::loadProject(folder);
        // With no usable manifest, the folder name becomes the project name.
        EXPECT_EQ(project.name, QString::fromUtf8(c.name));
        EXPECT_EQ(project.aiProvider, c.provider) << c.name;
        EXPECT_EQ(project.coreAIResourcePath, c.path) << c.name;
    }

    // With the local model's folder present, the stored choice stands.
    QDir().mkpath(resources() + QStringLiteral("/varnelithcore-mlx"));
    QFile(resources() + QStringLiteral("/varnelithcore-mlx/config.json")).open(QIODevice::WriteOnly);
    EXPECT_EQ(ProjectManager::loadProject(scratch(QStringLiteral("manifests/local model absent"))).aiProvider,
              AIProviderOption::varnelithCore);
}

TEST_F(ProjectStoreTest, SetAISettingsReplacesTheAIObjectAndKeepsOtherKeys)
{
    AppProject project = ProjectManager::createProject(QStringLiteral("Models"));
    // setAISettings returns the updated project as well as writing the manifest.
    project = ProjectManager::setAISettings(project, AIProviderOption::coreAI, QStringLiteral("/models/x.aimodel"));
    EXPECT_EQ(project.aiProvider, AIProviderOption::coreAI);
    EXPECT_EQ(project.coreAIResourcePath, QStringLiteral("/models/x.aimodel"));

    auto manifest = readJsonFile(project.path() + QStringLiteral("/app.json"));
    // Extra keys are added inside "ai" and at the top level to see which ones survive the next
    // update.
    manifest["ai"]["extra"] = 1;
    manifest["custom"] = "kept";
    QFile file(project.path() + QStringLiteral("/app.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(manifest.dump()));
    file.close();

    // The whole "ai" object is replaced, so the extra key and the old path go, while top-level
    // keys such as "custom" and "app" stay.
    project = ProjectManager::setAISettings(project, AIProviderOption::privateCloud, std::nullopt);
    EXPECT_FALSE(project.coreAIResourcePath);
    manifest = readJsonFile(project.path() + QStringLiteral("/app.json"));
    EXPECT_EQ(manifest["ai"], (nlohmann::json{{"provider", "privateCloud"}}));
    EXPECT_EQ(manifest["custom"], "kept");
    EXPECT_EQ(manifest["app"]["pages"][0], "index.php");

    struct Broken {
        const char* name;
        QByteArray contents;
        bool invalidManifest;
    };
    // A manifest that parses but is not an object throws ProjectError with invalidManifest; text
    // that does not parse throws FileError.
    for (const Broken& b : {Broken{"array", "[]", true}, Broken{"not JSON", "{", false}}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(b.contents);
        file.close();
        try {
            ProjectManager::setAISettings(project, AIProviderOption::coreAI, std::nullopt);
            ADD_FAILURE() << b.name;
        } catch (const ProjectError& error) {
            EXPECT_TRUE(b.invalidManifest) << b.name;
            EXPECT_EQ(error.kind(), E::Case::invalidManifest);
        } catch (const FileError&) {
            EXPECT_FALSE(b.invalidManifest) << b.name;
        }
        // Either way, the broken manifest is left byte-for-byte as it was.
        EXPECT_EQ(TestSupport::readFile(file.fileName()), b.contents) << b.name;
    }
}

TEST_F(ProjectStoreTest, RenameMovesTheFolderAndRewritesTheNameInPlace)
{
    const AppProject project = ProjectManager::createProject(QStringLiteral("Old"));
    QFile file(project.path() + QStringLiteral("/app.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The manifest is rewritten with its keys deliberately out of order to check that the rename
    // keeps their order.
    file.write(R"({"zeta": 1, "name": "Old", "ai": {"provider": "coreAI"}, "alpha": [true]})");
    file.close();

    // A name that trims to the current name returns the project unchanged.
    EXPECT_EQ(ProjectManager::renameProject(project, QStringLiteral(" Old ")), project);
    EXPECT_THROW(ProjectManager::renameProject(project, QStringLiteral("  ")), ProjectError);
    EXPECT_THROW(ProjectManager::renameProject(project, QStringLiteral("../Out")), ProjectError);
    ProjectManager::createProject(QStringLiteral("Busy"));
    try {
        // Renaming onto an existing project throws alreadyExists and leaves the source folder in
        // place.
        ProjectManager::renameProject(project, QStringLiteral("Busy"));
        ADD_FAILURE() << "renamed onto a project";
    } catch (const ProjectError& error) {
        EXPECT_EQ(error.kind(), E::Case::alreadyExists);
    }
    EXPECT_TRUE(QFileInfo::exists(project.path()));

    // The new name is trimmed, and the provider is read back from the rewritten manifest.
    const AppProject renamed = ProjectManager::renameProject(project, QStringLiteral(" New Name "));
    EXPECT_EQ(renamed.name, QStringLiteral("New Name"));
    EXPECT_EQ(renamed.aiProvider, AIProviderOption::coreAI);
    EXPECT_FALSE(QFileInfo::exists(project.path()));
    const QByteArray text = TestSupport::readFile(renamed.path() + QStringLiteral("/app.json"));
    const auto manifest = readJsonFile(renamed.path() + QStringLiteral("/app.json"));
    EXPECT_EQ(manifest["name"], "New Name");
    EXPECT_EQ(manifest["alpha"][0], true);
    EXPECT_LT(text.indexOf("zeta"), text.indexOf("alpha"));  // order as found, not sorted
}

TEST_F(ProjectStoreTest, DeleteRemovesTheFolderButNeverFollowsALink)
{
    const AppProject project = ProjectManager::createProject(QStringLiteral("Doomed"));
    ProjectManager::deleteProject(project);
    EXPECT_FALSE(QFileInfo::exists(project.path()));
    // Deleting a folder that is already gone throws FileError.
    EXPECT_THROW(ProjectManager::deleteProject(project), FileError);

    TestSupport::TempDir outside;
    // The outside folder has a manifest, so a link to it lists as a project.
    outside.write(QStringLiteral("app.json"), "{}");
    outside.write(QStringLiteral("precious.txt"), "keep");
    ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root() + QStringLiteral("/Linked")).constData());
    const auto linked = ProjectManager::project(QStringLiteral("Linked"));
    ASSERT_TRUE(linked);
    // Deleting the linked project removes only the link; the files in its target are kept.
    ProjectManager::deleteProject(*linked);
    EXPECT_FALSE(QFileInfo(root() + QStringLiteral("/Linked")).isSymLink());
    EXPECT_EQ(TestSupport::readFile(outside.file(QStringLiteral("precious.txt"))), QByteArray("keep"));

    // A project whose name and path point at "..", the root's parent, is refused with
    // ProjectError, and the root survives.
    AppProject hostile = project;
    hostile.name = QStringLiteral("..");
    hostile.url = QUrl::fromLocalFile(root() + QStringLiteral("/.."));
    EXPECT_THROW(ProjectManager::deleteProject(hostile), ProjectError);
    EXPECT_TRUE(QFileInfo::exists(root()));
}

// A name the file system holds but Qt cannot spell (not UTF-8), a link to
// elsewhere and a deep folder: the delete removes them all at once, and what
// it leaves it names, never as a project still listed.
TEST_F(ProjectStoreTest, DeleteRemovesNamesThatAreNotUtf8)
{
    const AppProject project = ProjectManager::createProject(QStringLiteral("Bytes"));
    const QByteArray folder = QFile::encodeName(project.path());
    // These names are raw bytes that are not valid UTF-8, so they are created with open rather
    // than through Qt. O_EXCL makes each one a new file.
    for (const QByteArray& name : {QByteArray("/caf\xe9.txt"), QByteArray("/assets/\xff\xfe"),
                                   QByteArray("/deep/a/b/c/\x80 file.php")}) {
        const QByteArray path = folder + name;
        QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    }
    // A folder whose own name is not UTF-8 also holds a file.
    const QByteArray oddFolder = folder + "/\xfe\xfd";
    ASSERT_EQ(::mkdir(oddFolder.constData(), 0755), 0);
    ASSERT_EQ(::close(::open((oddFolder + "/x").constData(), O_WRONLY | O_CREAT, 0644)), 0);
    TestSupport::TempDir outside;
    outside.write(QStringLiteral("precious.txt"), "keep");
    // A link inside the project points to an outside folder whose file must survive the delete.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), (folder + "/linked").constData()), 0);

    ProjectManager::deleteProject(project);
    struct stat st {};
    // lstat fails, so the project folder itself is gone; lstat does not follow links.
    EXPECT_NE(::lstat(folder.constData(), &st), 0);
    EXPECT_FALSE(ProjectManager::project(QStringLiteral("Bytes")));
    EXPECT_EQ(TestSupport::readFile(outside.file(QStringLiteral("precious.txt"))), QByteArray("keep"));
    // Nothing at all is left in the root.
    EXPECT_EQ(tree(root()), QStringList());
}

// The welcome surface must pass the component catalog's rules, or the first
// save of a new project's home page in the editor would be refused.
TEST_F(ProjectStoreTest, WelcomeSurfaceFollowsTheComponentCatalog)
{
    // The surface JSON is cut from index.php: start is just after the newline that ends the
    // heredoc's opening line, and end is the newline before its terminator.
    const QString page = ProjectManager::templateFiles(QStringLiteral("Shop")).value(QStringLiteral("index.php"));
    const qsizetype start = page.indexOf(QLatin1Char('\n'), page.indexOf(QStringLiteral("<<<'VARNELITH_SURFACE'"))) + 1;
    const qsizetype end = page.indexOf(QStringLiteral("\nVARNELITH_SURFACE,"));
    const auto surface = nlohmann::json::parse(page.mid(start, end - start).toStdString(), nullptr, false);
    ASSERT_TRUE(surface.is_object());
    EXPECT_EQ(surface["surface"], "welcome");

    const QByteArray bytes = TestSupport::readFile(TestSupport::resourcesDir() + QStringLiteral("/corvanelle.catalog.json"));
    const auto catalog = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    ASSERT_TRUE(catalog.is_object()) << "the shipped catalog is missing";
    // Layout primitives and components are merged into one map from name to catalog entry.
    std::map<std::string, nlohmann::json> components;
    for (const char* key : {"layoutPrimitives", "components"})
        for (const auto& entry : catalog[key])
            components[entry["name"].get<std::string>()] = entry;

    std::set<std::string> ids;
    // Walks the tree recursively. Each node must have a known type and a unique id. Each property
    // must be declared by its type, fall within the declared enum if there is one, and be a
    // string. Every required property must be present.
    std::function<void(const nlohmann::json&)> check = [&](const nlohmann::json& node) {
        const std::string type = node.value("type", "");
        ASSERT_TRUE(components.count(type)) << type;
        ASSERT_TRUE(node.contains("id"));
        EXPECT_TRUE(ids.insert(node["id"].get<std::string>()).second) << "duplicate id " << node["id"];
        const auto& properties = components[type]["properties"];
        for (const auto& [name, value] : node.items()) {
            if (name == "type" || name == "id" || name == "children")
                continue;
            ASSERT_TRUE(properties.contains(name)) << type << "." << name;
            const auto& schema = properties[name];
            if (schema.contains("enum")) {
                EXPECT_NE(std::find(schema["enum"].begin(), schema["enum"].end(), value), schema["enum"].end())
                    << type << "." << name;
            }
            EXPECT_TRUE(value.is_string()) << type << "." << name;
        }
        for (const auto& [name, schema] : properties.items()) {
            if (schema.value("required", false)) {
                EXPECT_TRUE(node.contains(name)) << type << " lacks " << name;
            }
        }
        for (const auto& child : node.value("children", nlohmann::json::array()))
            check(child);
    };
    check(surface["root"]);
    // Thirteen distinct ids means thirteen nodes were checked.
    EXPECT_EQ(ids.size(), 13u);

    // The validator that guards every saved page agrees.
    const auto rules = SurfaceValidator::loadCatalogRules(TestSupport::resourcesDir()
                                                            + QStringLiteral("/corvanelle.catalog.json"));
    ASSERT_FALSE(rules.isEmpty());
    // The validator returns an optional list: present and empty means the surface passed.
    const auto problems = SurfaceValidator::validateSurfaceJSON(page.mid(start, end - start), rules);
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->isEmpty()) << problems->join(QStringLiteral("; ")).toStdString();
}

TEST_F(ProjectStoreTest, NewProjectWithTheShippedLibraryServesItsWelcomePage)
{
    // The test is skipped rather than failed when the shipped library is incomplete, and the skip
    // message lists the missing files.
    const QStringList missing = missingShippedResources();
    if (!missing.isEmpty())
        GTEST_SKIP() << "*** the shipped component library is incomplete, missing: "
                     << missing.join(QStringLiteral(", ")).toStdString() << " ***";
    // Resources are pointed at the shipped folder instead of the fixture's copy.
    Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    const AppProject project = ProjectManager::createProject(QStringLiteral("Café's \"Shop\""));
    TestSupport::PhpServer server(project.path(), QStringLiteral("router.php"));
    ASSERT_TRUE(server.isRunning());
    const auto page = TestSupport::httpGet(server.port(), QStringLiteral("/"));
    EXPECT_EQ(page.status, 200);
    const QString body = QString::fromUtf8(page.body);
    EXPECT_TRUE(body.contains(QStringLiteral("This page is yours"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("powered by your local language model"))) << body.toStdString();
    // Only the prefix "Welcome to Caf" is matched, so the check does not depend on how é and the
    // quotes are escaped.
    EXPECT_TRUE(body.contains(QStringLiteral("Welcome to Caf"))) << body.toStdString();
    // Every library file must be served from assets with status 200.
    for (const QString& name : ProjectManager::libraryFileNames())
        EXPECT_EQ(TestSupport::httpGet(server.port(), QStringLiteral("/assets/") + name).status, 200) << name.toStdString();
}
