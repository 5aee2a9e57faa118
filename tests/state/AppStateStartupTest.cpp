/*
 * Tests AppState's start-up path: PHP detection, listing and opening projects, starting the PHP
 * server, preparing the local model, and following links in the preview. StartupTest gives each
 * test a fresh AppState over a temporary executable folder that holds a symlink to the real php or
 * nothing, with its own preferred port. It records every status line written so that whole
 * sequences can be compared. Most tests call start(), wait for server().phpChecked(), then wait in
 * serverSettled() until the last server text has moved past "Starting server…". serverTexts()
 * drops the model's texts, so server and model messages are checked apart.
 */
#include "EditorStateFixture.h"
#include "StatePrinters.h"
#include "common/Platform.h"
#include "ai/VarnelithCoreModel.h"
#include "ai/VarnelithGenerator.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "project/PHPRuntime.h"
#include "data/PageDesign.h"
#include "state/PreviewSession.h"
#include "project/ProjectTestSupport.h"
#include "project/SiteChromeSettings.h"
#include "surface/SurfacePageOperations.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"
#include "state/StatusText.h"
#include "support/ModelKit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QThreadPool>

#include <functional>

using nlohmann::json;

namespace {

// A state over a private Documents folder whose executable folder holds a
// link to the real php, or nothing; its own server port; a record of every
// status text written.
class StartupTest : public EditorStateTest {
protected:
    // Sets the preferred port, clears the custom php path and builds a state whose executable
    // folder holds php, so every test starts with php found beside the executable.
    void SetUp() override
    {
        EditorStateTest::SetUp();
        // Test programs run side by side: 8961 would be raced for.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        // Cleared so a value left behind cannot make detection find php through the custom path
        // when a test expects none.
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
        // Tests that need a different folder call withExecutableFolder again, which replaces this
        // state.
        withExecutableFolder(true);
    }

    void TearDown() override
    {
        // The state is destroyed before the project list is read and the defaults are cleared.
        // Because TearDown runs before the fixture's destructor, it is also gone before the
        // executables folder it was built over is removed.
        state.reset();
        // Removes every listed project's search items, so items from one test do not show in
        // SpotlightIndex::items() for the next.
        for (const AppProject& project : ProjectManager::listProjects())
            SpotlightIndex::removeProject(project);
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
        EditorStateTest::TearDown();
    }

    // A fresh state whose executable folder has php beside it or not.
    void withExecutableFolder(bool phpBeside)
    {
        // The new folder is made before the old one is released on reassignment; the state built
        // below takes this folder's path.
        executables = std::make_unique<TestSupport::TempDir>();
        if (phpBeside)
            QFile::link(TestSupport::phpPath(), executables->file(QStringLiteral("php")));
        // Assigning a new state destroys the previous one, and with it that state's
        // statusLineChanged connection.
        state = std::make_unique<AppState>(executables->path());
        // Cleared after construction, and the connection is made after construction, so nothing
        // the constructor writes is ever recorded.
        statusTexts.clear();
        // The state is the context object, so the connection ends when this state is destroyed.
        // The lambda reads statusLine() at emit time, so each entry is the text just written.
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { statusTexts << state->statusLine(); });
    }

    // The server start reads only the path.
    static PHPInstallation realPhp() { return {TestSupport::phpPath(), QStringLiteral("8.2")}; }

    // Lets a started detection end and its continuation run.
    void finishDetection()
    {
        // Waits up to 60 s for every pool task. It then runs the event loop three times so
        // continuations queued back onto this thread can run, including ones posted by an earlier
        // continuation.
        QThreadPool::globalInstance()->waitForDone(60000);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Waits until a server start has written its last text.
    bool serverSettled()
    {
        // Gives false after 60 s if no server text was written or the last one is still the
        // starting text. A start that never writes a second text never settles.
        return QTest::qWaitFor(
            [&] {
                const QStringList texts = serverTexts();
                return !texts.isEmpty() && texts.last() != QStringLiteral("Starting server…");
            },
            60000);
    }

    // The texts the server start writes, without the model's.
    QStringList serverTexts() const
    {
        // Keeps only texts that start with neither model prefix. For example "VarnelithCore is
        // ready." is dropped and "Starting server…" is kept.
        QStringList texts;
        for (const QString& text : statusTexts)
            if (!text.startsWith(QStringLiteral("Loading VarnelithCore")) && !text.startsWith(QStringLiteral("VarnelithCore ")))
                texts << text;
        return texts;
    }

    QString runningText() const
    {
        // Reads the runtime's port at call time, so it only matches after the server has chosen
        // its port.
        return QStringLiteral("Running at http://127.0.0.1:%1").arg(state->server().runtime().port());
    }

    bool settles(const QFuture<void>& future)
    {
        // Returns true at once for a future that has already finished, as startServer gives when
        // it has nothing to start.
        return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
    }

    // The project list's sequence for making `project` current.
    bool makeCurrent(const AppProject& project)
    {
        // The order matters: the project becomes active, its records are loaded, and only then is
        // the server started and its future awaited.
        state->setActiveProject(project);
        state->openProject(project);
        return settles(state->startServer());
    }

    // Owns the folder whose path the current state was built with.
    std::unique_ptr<TestSupport::TempDir> executables;
    // Every status line, in the order written, since the last withExecutableFolder call or
    // clear().
    QStringList statusTexts;
};

// Where detection can find php: a symlink beside the executable, only through the customPHPPath
// default, or nowhere.
enum class PhpAt { beside, customPath, nowhere };

// One row of the start-up table; name also becomes the generated test's name.
struct StartupCase {
    const char* name;
    PhpAt php;
    QStringList projects;  // made before start, in this order
    // The project expected to be active after start-up, or nullopt when none should open.
    std::optional<QString> opened;
    // When set, a listener holds PHPRuntime::startPort() throughout start-up, so the server has to
    // pick a higher port.
    bool holdPreferredPort = false;
};

// Lets gtest print a row by its name rather than its bytes.
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

class StartupTable : public StartupTest, public ::testing::WithParamInterface<StartupCase> {};

}  // namespace

TEST_P(StartupTable, DetectionDecidesWhatIsOpenedAndServed)
{
    const StartupCase& c = GetParam();
    // Replaces the state built in SetUp with one whose folder matches the row; customPath and
    // nowhere both get a folder without php.
    withExecutableFolder(c.php == PhpAt::beside);
    if (c.php == PhpAt::customPath)
        Platform::userDefaults()->setValue(QStringLiteral("customPHPPath"), TestSupport::phpPath());
    for (const QString& name : c.projects)
        makeProject(name);
    // Declared outside the branch so the port stays bound until the test ends, covering the whole
    // server start.
    QTcpServer holder;
    if (c.holdPreferredPort) {
        // Fails the test at once if that port is already taken, since the higher-port check would
        // then prove nothing.
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(PHPRuntime::startPort())));
    }

    state->start();
    // phpChecked becomes true once detection has ended, whether or not php was found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));

    // Without php no project is listed at all, even though "Shop" exists on disk, and the server
    // never starts or writes a text.
    if (c.php == PhpAt::nowhere) {
        EXPECT_EQ(state->server().php(), std::nullopt);
        EXPECT_TRUE(state->projects().isEmpty());
        EXPECT_EQ(state->activeProject(), std::nullopt);
        EXPECT_EQ(serverTexts(), QStringList());
        EXPECT_FALSE(state->server().serverRunning());
        return;
    }
    ASSERT_TRUE(state->server().php().has_value());
    // For beside, the expected path is the link inside the executable folder; for customPath it is
    // the real php.
    EXPECT_EQ(state->server().php()->path, c.php == PhpAt::beside
                                               ? executables->file(QStringLiteral("php"))
                                               : TestSupport::phpPath());
    // Only the major version is pinned, since the installed php decides the rest.
    EXPECT_TRUE(state->server().php()->version.startsWith(QStringLiteral("8.")));

    // php found but no projects: nothing opens or starts, and the page list still holds only
    // "index".
    if (!c.opened) {
        EXPECT_TRUE(state->projects().isEmpty());
        EXPECT_EQ(state->activeProject(), std::nullopt);
        EXPECT_EQ(serverTexts(), QStringList());
        EXPECT_EQ(state->pages(), QStringList{QStringLiteral("index")});
        EXPECT_FALSE(state->server().serverRunning());
        return;
    }
    ASSERT_TRUE(state->activeProject().has_value());
    EXPECT_EQ(state->activeProject()->name, *c.opened);
    // Every project made before start is listed, not only the one that was opened.
    EXPECT_EQ(state->projects().size(), c.projects.size());
    ASSERT_TRUE(serverSettled());
    const int port = state->server().runtime().port();
    if (c.holdPreferredPort) {
        // The held port forced a later one; a port below the start port is not expected.
        EXPECT_GT(port, PHPRuntime::startPort());
    }
    // Exactly two server texts, in this order, with no failure text between them.
    EXPECT_EQ(serverTexts(), (QStringList{QStringLiteral("Starting server…"), runningText()}));
    EXPECT_EQ(state->server().previewURL(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    // A real HTTP request to the chosen port proves the server answers, not just that a text was
    // written.
    EXPECT_EQ(TestSupport::httpGet(port, QStringLiteral("/")).status, 200);
    EXPECT_EQ(state->pages(), QStringList{QStringLiteral("index")});
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
    EXPECT_TRUE(state->sources().sourceFiles().contains(QStringLiteral("index.php")));
}

// The lambda names each generated test after its row's name, so failures read as
// Startup/StartupTable.PhpBesideTheExecutable and so on.
INSTANTIATE_TEST_SUITE_P(
    Startup, StartupTable,
    ::testing::Values(
        StartupCase{"PhpBesideTheExecutable", PhpAt::beside, {"Shop"}, QStringLiteral("Shop")},
        StartupCase{"PhpOnlyThroughCustomPath", PhpAt::customPath, {"Shop"}, QStringLiteral("Shop")},
        StartupCase{"NoPhp", PhpAt::nowhere, {"Shop"}, std::nullopt},
        StartupCase{"NoProjects", PhpAt::beside, {}, std::nullopt},
        // Code-point order would put "Banana" first.
        StartupCase{"FirstInLocalizedOrder", PhpAt::beside, {"Banana", "apple"}, QStringLiteral("apple")},
        StartupCase{"PreferredPortHeld", PhpAt::beside, {"Shop"}, QStringLiteral("Shop"), true}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// After start-up the first project's records are loaded, its header and
// footer exist and every page but the home page has its search item.
TEST_F(StartupTest, StartupLoadsTheProjectAndIndexesItsPages)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    ProjectManager::addPage(QStringLiteral("sales"), shop);
    // Only "sales" gets a design; "about" has none, which decides its search item's description
    // below.
    const QMap<QString, PageDesign> designs{{QStringLiteral("sales"), PageDesign{"orders", "charts", {}, {}}}};
    PageDesign::savePageDesigns(designs, shop);
    // Removed so the start has to write site-chrome.json itself.
    QFile::remove(shop.path() + QStringLiteral("/assets/site-chrome.json"));

    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
    ASSERT_TRUE(serverSettled());
    EXPECT_EQ(serverTexts().last(), runningText());
    // The list starts with "index", then the added pages in the order they were added.
    EXPECT_EQ(state->pages(), (QStringList{"index", "about", "sales"}));
    EXPECT_EQ(state->design().pageDesigns(), designs);
    EXPECT_TRUE(QFile::exists(shop.path() + QStringLiteral("/assets/site-chrome.json")));

    QStringList items;
    for (const SpotlightItem& item : SpotlightIndex::items())
        if (item.domainIdentifier == QStringLiteral("com.varnelith.page/Shop"))
            items << item.uniqueIdentifier + QStringLiteral(": ") + item.contentDescription;
    // "about", with no design, is described as a dynamic page; "sales" is described from its
    // design's kind and table. The domain filter keeps only Shop's page items.
    EXPECT_EQ(items, (QStringList{"Shop/about: Dynamic page in Shop", "Shop/sales: charts of the orders table in Shop"}));
}

// A second start detects again but finishes nothing; php arriving later only
// lists and opens projects when none are listed.
TEST_F(StartupTest, LaterCallsChangeOnlyWhatTheyMay)
{
    makeProject(QStringLiteral("Shop"));
    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
    ASSERT_TRUE(serverSettled());
    // Snapshot of everything written by the first start, including the model's texts, for
    // comparison after the later calls.
    const QStringList textsAfterFirst = statusTexts;
    const std::optional<PHPInstallation> php = state->server().php();

    // Would be listed first, and opened, by a start-up that ran again.
    makeProject(QStringLiteral("Atelier"));
    // An empty manifest inside an .aimodel folder is enough to be discovered under the name
    // "Later", but only if the bundle scan runs again.
    const QString bundle = CoreAIModelStore::modelsFolder() + QStringLiteral("/Later.aimodel");
    QDir().mkpath(bundle);
    QFile manifest(bundle + QStringLiteral("/Manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    manifest.close();

    state->start();
    // phpChecked is already true from the first start, so the test waits on the pool and event
    // loop instead.
    finishDetection();
    QStringList found;
    for (const CoreAIModelDescriptor& model : state->discoveredCoreAIModels())
        found << model.name;
    EXPECT_TRUE(found.contains(QStringLiteral("Later"))) << "the bundle scan ran again";
    // The already active project stays active even though "Atelier" would now be listed first.
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    EXPECT_EQ(state->projects().size(), 1);
    EXPECT_EQ(state->server().php(), php);
    // No server text was added: the second start restarted nothing.
    EXPECT_EQ(serverTexts(), textsAfterFirst);

    // The path need not exist, because a project is already listed and nothing is started with it.
    const PHPInstallation other{QStringLiteral("/opt/other/php"), QStringLiteral("8.2.99")};
    // The installation is stored, but since projects are listed, nothing is listed again or
    // opened.
    state->phpDidBecomeAvailable(other);
    EXPECT_EQ(state->server().php(), other);
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    EXPECT_EQ(state->projects().size(), 1);
    EXPECT_EQ(serverTexts(), textsAfterFirst);
    // Removes the bundle from the shared models folder so later scans do not find it.
    QDir(bundle).removeRecursively();
}

TEST_F(StartupTest, PhpArrivingAfterAFailedDetectionOpensTheFirstProject)
{
    // With no php beside the executable and no custom path, detection finds nothing.
    withExecutableFolder(false);
    makeProject(QStringLiteral("Shop"));
    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
    ASSERT_EQ(state->server().php(), std::nullopt);
    // A failed detection leaves the list empty even though "Shop" exists on disk.
    ASSERT_TRUE(state->projects().isEmpty());

    // Arriving php now lists the projects, opens the first and starts the server with that
    // installation.
    state->phpDidBecomeAvailable(realPhp());
    EXPECT_EQ(state->server().php(), realPhp());
    ASSERT_TRUE(state->activeProject().has_value());
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    ASSERT_TRUE(serverSettled());
    EXPECT_EQ(serverTexts(), (QStringList{QStringLiteral("Starting server…"), runningText()}));
    EXPECT_TRUE(state->server().serverRunning());
}

namespace {

// Values no fallback has, so a fallback that is not stored shows.
void fillWithNonDefaults(AppState& state)
{
    DesignSystem design;
    design.accent = QStringLiteral("#112233");
    state.setProjectDesign(design);
    DatabaseSchema schema = DatabaseSchema::empty();
    schema.tables.append(DatabaseSchema::Table{QStringLiteral("stale"), {}, {}, {}, {}});
    state.design().setProjectDatabase(schema);
    state.design().setPageDesigns({{QStringLiteral("stale"), PageDesign{"stale", "table", {}, {}}}});
    state.design().setPageExtraDesigns({{QStringLiteral("stale"), {PageDesign{"stale", "charts", {}, {}}}}});
    // Any stored connection here must be dropped by openProject when the project has no readable
    // connection file.
    state.setMysqlSource(MySQLConnectionConfig{"db.example", 3306, "u", "p", "stale"});
    // A test result from before the open must also be cleared.
    state.setMysqlTestResult(QStringLiteral("Connected."));
    state.preview().setExpectSlug(QStringLiteral("stale"));
    state.preview().setExpectSelectors({QStringLiteral("#stale")});
}

// The five record files openProject reads, relative to the project folder.
const char* const kRecordFiles[] = {"assets/design-system.json", "assets/database.json", "assets/pages.json",
                                    "assets/page-rows.json", "data/mysql-connection.json"};

}  // namespace

// Missing and damaged files alike give their fallbacks, silently, and a
// damaged file is left exactly as it was.
TEST_F(StartupTest, OpenProjectFallsBackForEachMissingOrDamagedFile)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    // The first case damages nothing, so all five files are missing; each later case damages one
    // file.
    std::vector<std::optional<QString>> cases{std::nullopt};  // none of the five
    for (const char* file : kRecordFiles)
        cases.emplace_back(QString::fromLatin1(file));
    for (const std::optional<QString>& damaged : cases) {
        SCOPED_TRACE(damaged.value_or(QStringLiteral("no files")).toStdString());
        for (const char* file : kRecordFiles)
            QFile::remove(shop.path() + QLatin1Char('/') + QLatin1String(file));
        // Starts like a schema but cannot be parsed; the same bytes go into whichever file the
        // round damages.
        const QByteArray garbage = "{\"tables\": [ not json";
        if (damaged) {
            // The parent folder is made first because "data/" may not exist once its file has been
            // removed.
            QDir().mkpath(QFileInfo(shop.path() + QLatin1Char('/') + *damaged).absolutePath());
            QFile out(shop.path() + QLatin1Char('/') + *damaged);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(garbage);
        }
        // Refilled every round, so each fallback has to be stored and cannot just be left over
        // from the previous round.
        fillWithNonDefaults(*state);
        // Cleared so any status the open writes shows in the check below.
        state->setStatusLine(QString());
        state->setActiveProject(shop);
        state->openProject(shop);
        EXPECT_EQ(state->projectDesign(), DesignSystem());
        // Pins the default accent literal as well as equality with a default DesignSystem.
        EXPECT_EQ(state->projectDesign().accent, QStringLiteral("#5b5cf0"));
        EXPECT_EQ(state->design().projectDatabase(), DatabaseSchema::empty());
        EXPECT_TRUE(state->design().pageDesigns().isEmpty());
        EXPECT_TRUE(state->design().pageExtraDesigns().isEmpty());
        EXPECT_EQ(state->mysqlSource(), std::nullopt);
        EXPECT_EQ(state->mysqlTestResult(), std::nullopt);
        EXPECT_EQ(state->preview().expectSlug(), std::nullopt);
        EXPECT_TRUE(state->preview().expectSelectors().isEmpty());
        // Fallbacks are silent: the open writes no status text.
        EXPECT_EQ(state->statusLine(), QString());
        if (damaged) {
            // The damaged bytes are still on disk: the open did not rewrite or delete the file.
            EXPECT_EQ(TestSupport::readFile(shop.path() + QLatin1Char('/') + *damaged), garbage);
        }
    }
}

// Each readable file lands in its own place.
TEST_F(StartupTest, OpenProjectStoresEachFile)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    DesignSystem design;
    design.accent = QStringLiteral("#ff8800");
    DesignSystem::saveProjectDesign(design, shop);
    DatabaseSchema schema = DatabaseSchema::empty();
    schema.tables.append(DatabaseSchema::Table{
        QStringLiteral("orders"), {DatabaseSchema::Field{QStringLiteral("total"), {}, true}}, {}, {}, {}});
    schema.save(shop);
    const QMap<QString, PageDesign> primary{{QStringLiteral("sales"), PageDesign{"orders", "dashboard", {}, {}}}};
    const QMap<QString, QList<PageDesign>> extra{{QStringLiteral("sales"), {PageDesign{"orders", "table", {}, {}}}}};
    PageDesign::savePageDesigns(primary, shop);
    PageDesign::savePageRows(extra, shop);
    // A full connection, whose five values must all be loaded unchanged.
    const MySQLConnectionConfig source{"127.0.0.1", 3307, "shop", "secret", "shopdb"};
    MySQLSource::saveConnection(source, shop);

    fillWithNonDefaults(*state);
    state->setActiveProject(shop);
    state->openProject(shop);
    EXPECT_EQ(state->projectDesign().accent, QStringLiteral("#ff8800"));
    EXPECT_EQ(state->design().projectDatabase(), schema);
    EXPECT_EQ(state->design().pageDesigns(), primary);
    EXPECT_EQ(state->design().pageExtraDesigns(), extra);
    EXPECT_EQ(state->mysqlSource(), source);
    // Loading a connection does not restore an earlier test result; the filled-in "Connected." is
    // cleared.
    EXPECT_EQ(state->mysqlTestResult(), std::nullopt);
    // The expected preview slug is cleared even though every other file was readable.
    EXPECT_EQ(state->preview().expectSlug(), std::nullopt);
}

// Opening takes the manifest's provider and model folder but never writes
// the manifest, and scans for bundles with the project's own folder.
TEST_F(StartupTest, OpenProjectRestoresAISettingsWithoutWritingTheManifest)
{
    TestSupport::TempDir bundles;
    // A bundle folder outside the models folder, found only when the manifest names it.
    bundles.write(QStringLiteral("Own.aimodel/Manifest.json"), "{}");
    struct Case {
        const char* name;
        QByteArray ai;  // the manifest's "ai" member, or nothing
        AIProviderOption provider;
        std::optional<QString> resource;
    };
    // The bundle path is spliced into the JSON text as it is, so it is read back exactly as
    // written.
    const QByteArray withFolder =
        R"({"provider": "foundation", "coreAIResourcePath": ")" + QFile::encodeName(bundles.file("Own.aimodel")) + "\"}";
    const Case cases[] = {
        {"stored foundation", R"({"provider": "foundation"})", AIProviderOption::foundation, std::nullopt},
        {"stored cloud", R"({"provider": "privateCloud"})", AIProviderOption::privateCloud, std::nullopt},
        // Without the local model folder the stored choice cannot be honoured.
        {"stored local model", R"({"provider": "varnelithCore"})", AIProviderOption::foundation, std::nullopt},
        {"unknown provider", R"({"provider": "somethingElse"})", AIProviderOption::foundation, std::nullopt},
        {"no ai settings", QByteArray(), AIProviderOption::foundation, std::nullopt},
        {"own model folder", withFolder, AIProviderOption::foundation, bundles.file("Own.aimodel")},
    };
    const AppProject made = makeProject(QStringLiteral("Shop"));
    const QString manifestPath = made.path() + QStringLiteral("/app.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an "ai" member the object is just closed; otherwise the member is appended
        // before the closing brace.
        QByteArray manifest = R"({"name": "Shop", "app": {"pages": ["index.php"]})";
        manifest += c.ai.isNull() ? QByteArray("}") : ", \"ai\": " + c.ai + "}";
        QFile out(manifestPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(manifest);
        out.close();
        // A different choice first, so the open has something to change.
        state->setActiveProject(std::nullopt);
        // Picks whichever of foundation and privateCloud the case does not expect, so a provider
        // left unchanged would fail.
        state->setAiProvider(AIProviderOption::privateCloud == c.provider ? AIProviderOption::foundation
                                                                           : AIProviderOption::privateCloud);
        // Loaded afresh so the project carries the manifest just written.
        const AppProject shop = ProjectManager::loadProject(made.path());
        state->setActiveProject(shop);
        state->openProject(shop);
        // Byte equality shows nothing rewrote the manifest while the settings were restored.
        EXPECT_EQ(TestSupport::readFile(manifestPath), manifest);
        EXPECT_EQ(state->aiProvider(), c.provider);
        // The restoring flag is off again once openProject returns.
        EXPECT_FALSE(state->restoringProjectAISettings());
        QStringList names;
        for (const CoreAIModelDescriptor& model : state->discoveredCoreAIModels())
            names << model.name;
        // Only the case that names the folder gets a resource URL, and only then does the scan
        // list "Own".
        if (c.resource) {
            EXPECT_EQ(state->coreAIResourceURL(), QUrl::fromLocalFile(*c.resource));
            EXPECT_TRUE(names.contains(QStringLiteral("Own")));
        } else {
            EXPECT_EQ(state->coreAIResourceURL(), std::nullopt);
            EXPECT_FALSE(names.contains(QStringLiteral("Own")));
        }
    }
}

TEST_F(StartupTest, SiteChromeIsWrittenOnlyWhenMissing)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    const QString chrome = shop.path() + QStringLiteral("/assets/site-chrome.json");
    QFile::remove(chrome);
    state->setActiveProject(shop);
    state->openProject(shop);
    // The defaults, up to the fresh id each link gets.
    const auto withoutIds = [](json settings) {
        for (json& link : settings["navLinks"])
            link.erase("id");
        return settings;
    };
    const json written = readJsonFile(chrome);
    ASSERT_TRUE(written.contains("settings")) << written.dump();
    // The written settings equal the defaults made for the project's own name.
    EXPECT_EQ(withoutIds(written["settings"]), withoutIds(SiteChromeSettings::defaults(QStringLiteral("Shop")).toJson()));

    // Content that is not the settings layout; because the file exists, neither openProject nor
    // ensureSiteChrome may replace it.
    const QByteArray own = "{ \"hand\": \"written\" }\n";
    QFile out(chrome);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(own);
    out.close();
    state->openProject(shop);
    state->ensureSiteChrome(shop);
    EXPECT_EQ(TestSupport::readFile(chrome), own);
}

TEST_F(StartupTest, StartServerNeedsPhpAndAProject)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    struct Case {
        const char* name;
        std::optional<PHPInstallation> php;
        std::optional<AppProject> project;
    };
    // Each case lacks exactly one of the two preconditions.
    const Case cases[] = {{"no php", std::nullopt, shop}, {"no project", realPhp(), std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state with no php beside it, and an empty text record, for each case.
        withExecutableFolder(false);
        state->server().setPhp(c.php);
        state->setActiveProject(c.project);
        // A page list that only the start could change.
        state->setPages({QStringLiteral("old")});
        const QFuture<void> started = state->startServer();
        // The future is already finished: nothing was started, no text was written and the pages
        // are untouched.
        EXPECT_TRUE(started.isFinished());
        EXPECT_EQ(statusTexts, QStringList());
        EXPECT_EQ(state->pages(), QStringList{QStringLiteral("old")});
        EXPECT_FALSE(state->server().serverRunning());
    }
}

// A missing library file stops before the page list; a server that never
// answers fails after it.
TEST_F(StartupTest, StartServerFailures)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    state->server().setPhp(realPhp());
    state->setActiveProject(shop);
    // "old" is listed and current but has no file on disk, so a relisting would drop it.
    state->setPages({QStringLiteral("index"), QStringLiteral("old")});
    state->setCurrentPage(QStringLiteral("old"));

    // After this call resources() names the folder whose library file is deleted below.
    useStandInResources();
    // The first library file's name, which the failure text must quote.
    const QString missing = ProjectManager::libraryFileNames().first();
    ASSERT_TRUE(QFile::remove(resources() + QStringLiteral("/CorvanelleAssets/") + missing));
    ASSERT_TRUE(settles(state->startServer()));
    // The failure text quotes the missing name between curly quotes, after the starting text.
    EXPECT_EQ(serverTexts(), (QStringList{QStringLiteral("Starting server…"),
                                          QStringLiteral("Varnelith is missing the bundled asset “%1”.").arg(missing)}));
    // The page list and current page are untouched: the start stopped before listing pages.
    EXPECT_EQ(state->pages(), (QStringList{"index", "old"}));
    EXPECT_EQ(state->currentPage(), QStringLiteral("old"));
    EXPECT_FALSE(state->server().serverRunning());

    // A php that exits at once; the router is rewritten by the start, so
    // only the php itself can be the fault here.
    useShipped();
    statusTexts.clear();
    TestSupport::TempDir failing;
    // A script that exits with status 1 at once, so the server never answers.
    const QString phpStandIn = failing.write(QStringLiteral("php"), "#!/bin/sh\nexit 1\n");
    // Owner read, write and execute, so the script can be run as php.
    QFile::setPermissions(phpStandIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    state->server().setPhp(PHPInstallation{phpStandIn, QStringLiteral("8.2")});
    ASSERT_TRUE(settles(state->startServer()));
    EXPECT_EQ(serverTexts(),
              (QStringList{QStringLiteral("Starting server…"),
                           QStringLiteral("The PHP server did not start. Check the project folder and PHP version.")}));
    // Pages were relisted from disk before the failure: "old" is gone, "about" appears, and
    // current falls back to "index".
    EXPECT_EQ(state->pages(), (QStringList{"index", "about"}));
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
    EXPECT_FALSE(state->server().serverRunning());
    // A failed start leaves no preview URL.
    EXPECT_EQ(state->server().previewURL(), std::nullopt);
    // Even though "about" was listed, the failed start gave it no search item.
    EXPECT_EQ(SpotlightIndex::item(QStringLiteral("Shop/about")), std::nullopt);
}

TEST_F(StartupTest, StartServerWithoutPagesListsNoneAndKeepsIndexCurrent)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    // With index.php gone the project has no pages on disk.
    QFile::remove(shop.path() + QStringLiteral("/index.php"));
    state->server().setPhp(realPhp());
    state->setCurrentPage(QStringLiteral("old"));
    state->setActiveProject(shop);
    state->openProject(shop);
    // Whether php answers without a home page is the server's business.
    ASSERT_TRUE(settles(state->startServer()));
    EXPECT_EQ(state->pages(), QStringList());
    // Current becomes "index" even though the list is empty.
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
}

// Links the user follows in the preview pick the page; nothing reloads it.
TEST_F(StartupTest, PreviewNavigationSelectsListedPagesOfThisServer)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    state->server().setPhp(realPhp());
    ASSERT_TRUE(makeCurrent(shop));
    ASSERT_TRUE(state->server().previewURL().has_value());
    const QUrl base = *state->server().previewURL();
    // The running server's URL with only its path replaced.
    const auto at = [&](const QString& path) {
        QUrl url = base;
        url.setPath(path);
        return url;
    };
    // Same path on a neighbouring port, another host name, and no host: none of these is this
    // server.
    QUrl otherPort = at(QStringLiteral("/about"));
    otherPort.setPort(base.port() + 1);
    QUrl otherHost = at(QStringLiteral("/about"));
    otherHost.setHost(QStringLiteral("localhost"));
    QUrl noHost = at(QStringLiteral("/about"));
    noHost.setHost(QString());

    struct Case {
        QUrl url;
        const char* from;
        const char* to;
    };
    // Root, an empty path and index.php map to "index"; a trailing slash or a .php suffix still
    // names the page. A nested path, an unlisted page and any other host or port keep the current
    // page, and the last row navigates to the page already current.
    const Case cases[] = {
        {at(QStringLiteral("/")), "about", "index"},
        {at(QString()), "about", "index"},
        {at(QStringLiteral("/index.php")), "about", "index"},
        {at(QStringLiteral("/about")), "index", "about"},
        {at(QStringLiteral("/about/")), "index", "about"},
        {at(QStringLiteral("/about.php")), "index", "about"},
        {at(QStringLiteral("/about.php/")), "index", "about"},
        {at(QStringLiteral("/about/team")), "index", "index"},
        {at(QStringLiteral("/missing")), "index", "index"},
        {otherPort, "index", "index"},
        {otherHost, "index", "index"},
        {noHost, "index", "index"},
        {at(QStringLiteral("/about")), "about", "about"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString() + " from " + c.from);
        state->setCurrentPage(QString::fromLatin1(c.from));
        // Loads the editor for the row's start page, so any change below comes from the
        // navigation.
        state->reloadEditorSurface();
        // Captured to show that navigation never triggers a preview reload.
        const QUuid reload = state->preview().reloadID();
        const std::optional<QString> editorPage = state->editor().surfacePage();
        state->previewDidNavigate(c.url);
        EXPECT_EQ(state->currentPage(), QString::fromLatin1(c.to));
        EXPECT_EQ(state->preview().reloadID(), reload);
        // Only a page change prepares the editor for the new page; staying on the same page leaves
        // it as it was.
        if (qstrcmp(c.from, c.to) != 0) {
            // Prepared for the editor.
            EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QString::fromLatin1(c.to)));
        } else {
            EXPECT_EQ(state->editor().surfacePage(), editorPage);
        }
    }

    // Without a server nothing matches.
    state->server().stop();
    state->setCurrentPage(QStringLiteral("index"));
    state->previewDidNavigate(at(QStringLiteral("/about")));
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
}

TEST_F(StartupTest, PreviewNavigationReadsAnAbsentPortAs80)
{
    const AppProject shop = makeProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    activate(shop);
    // A URL with no port and one with an explicit 80 match in both directions.
    state->server().setPreviewURL(QUrl(QStringLiteral("http://127.0.0.1")));
    state->previewDidNavigate(QUrl(QStringLiteral("http://127.0.0.1:80/about")));
    EXPECT_EQ(state->currentPage(), QStringLiteral("about"));
    state->server().setPreviewURL(QUrl(QStringLiteral("http://127.0.0.1:80")));
    state->previewDidNavigate(QUrl(QStringLiteral("http://127.0.0.1/index.php")));
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
}

// Picking the current page's own file reloads the editor from it; any other
// file only shows in the source tab.
TEST_F(StartupTest, OpenSourceFileReloadsTheEditorOnlyForTheCurrentPage)
{
    struct Case {
        const char* current;
        const char* picked;
        bool reloads;
    };
    const Case cases[] = {
        {"index", "index.php", true},
        {"about", "about.php", true},
        {"about", "index.php", false},
        {"index", "about.php", false},
        {"about", "assets/pages.json", false},
    };
    // open() and addPage() give a current project with an "about" page beside "index".
    const AppProject shop = open(QStringLiteral("Shop"));
    addPage(shop, QStringLiteral("about"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.picked);
        state->setCurrentPage(QString::fromLatin1(c.current));
        // Loads the editor from disk before the outside edit below.
        state->reloadEditorSurface();
        // Written behind the editor's back, as an outside edit would be.
        const json changed = surfaceWith(json::array({text("note", std::string("changed on disk for ") + c.current)}));
        SurfacePage::save(changed, shop, QString::fromLatin1(c.current));
        // What the editor showed before the pick, which must stay when the pick does not reload.
        const std::optional<json> before = state->editor().surface();
        state->openSourceFile(QString::fromLatin1(c.picked));
        EXPECT_EQ(state->sources().selectedSource(), std::optional<QString>(QString::fromLatin1(c.picked)));
        // Only the current page's own .php file reloads the editor; other pages' files and record
        // files such as assets/pages.json do not.
        EXPECT_EQ(state->editor().surface(), c.reloads ? std::optional<json>(changed) : before);
    }
}

// An edit still waiting for its save when the user picks another project in
// the list: it lands in its own project, and the editor shows the new one.
TEST_F(StartupTest, ProjectSwitchKeepsAPendingEditAndReloadsTheEditor)
{
    const AppProject first = makeProject(QStringLiteral("First"));
    const AppProject second = makeProject(QStringLiteral("Second"));
    state->server().setPhp(realPhp());
    ASSERT_TRUE(makeCurrent(first));
    // Makes the page editable, so editor changes are saved as a surface.
    state->convertCurrentPageForEditing();
    // Second's index bytes before the switch, to show the pending edit is not written there.
    const QByteArray secondIndex = pageBytes(second, QStringLiteral("index"));
    const json edited = surfaceWith(json::array({text("hello", "Made in First")}));
    // The change schedules a save that has not yet run, as the assertion below checks.
    state->editorSurfaceDidChange(edited);
    ASSERT_TRUE(state->editor().hasScheduledSave());

    ASSERT_TRUE(makeCurrent(second));
    // Switching projects saved the pending edit into First, where it was made.
    EXPECT_EQ(SurfacePage::readSurface(first, QStringLiteral("index")), edited);
    EXPECT_EQ(pageBytes(second, QStringLiteral("index")), secondIndex);
    // The editor was reloaded from Second's index, and its surface project is now Second.
    EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(second, QStringLiteral("index")));
    EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("index")));
    ASSERT_TRUE(state->editorSurfaceProject().has_value());
    EXPECT_EQ(state->editorSurfaceProject()->name, QStringLiteral("Second"));
}

// The local model is loaded at start-up only when its folder exists; its
// texts share the status line with the server's, so only their own order is
// pinned.
TEST_F(StartupTest, StartupPreparesTheLocalModelWhenItsFolderExists)
{
    // The folder start-up checks under the application support folder.
    const QString folder = Platform::applicationSupportDirectory() + QStringLiteral("/Varnelith/Models/varnelithcore-mlx");
    struct Case {
        const char* name;
        std::function<void()> place;
        bool prepared;
    };
    const Case cases[] = {
        {"kit folder",
         [&] {
             TestSupport::ModelKit::Script script;
             script.defaultReply = "ok";
             TestSupport::ModelKit::write(script, folder.toStdString());
         },
         true},
        {"damaged folder",
         [&] {
             QDir().mkpath(folder);
             QFile config(folder + QStringLiteral("/config.json"));
             ASSERT_TRUE(config.open(QIODevice::WriteOnly));
             config.write("{\"model_type\": ");
         },
         false},
        {"no folder", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        c.place();
        QString failure;
        // For a folder that must fail, the model is loaded directly to learn the exact error text
        // that the status line should show.
        if (QFile::exists(folder) && !c.prepared) {
            try {
                VarnelithCoreModel::init();
            } catch (const std::exception& error) {
                failure = StatusText::errorDescription(error);
            }
            ASSERT_FALSE(failure.isEmpty());
        }
        // No php, so no server texts join the record and only the model's texts are expected.
        withExecutableFolder(false);
        state->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
        QStringList expected;
        if (QFile::exists(folder)) {
            // Waits up to 120 s for both model texts, since loading can take longer than
            // detection.
            ASSERT_TRUE(QTest::qWaitFor([&] { return statusTexts.size() >= 2; }, 120000));
            expected = {QStringLiteral("Loading VarnelithCore (local model)…"),
                        c.prepared ? QStringLiteral("VarnelithCore is ready.")
                                   : QStringLiteral("VarnelithCore preparation failed: ") + failure};
        }
        // Lets every pool task end, so a late or extra text would still show in the comparison.
        finishDetection();
        // With no folder the record stays empty: start-up does not try to load the model.
        EXPECT_EQ(statusTexts, expected);
        EXPECT_EQ(state->varnelithCorePrepared(), c.prepared);
        // The generator holds a model only when preparation succeeded.
        EXPECT_EQ(state->generator().varnelithCore() != nullptr, c.prepared);
    }
    QDir(folder).removeRecursively();
}
