#include "EditorStateFixture.h"
#include "StatePrinters.h"
#include "common/Platform.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "project/PHPRuntime.h"
#include "project/PageDesign.h"
#include "project/PreviewSession.h"
#include "project/ProjectTestSupport.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"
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
    void SetUp() override
    {
        EditorStateTest::SetUp();
        // Test programs run side by side: 8961 would be raced for.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
        withExecutableFolder(true);
    }

    void TearDown() override
    {
        state.reset();
        for (const AppProject& project : ProjectManager::listProjects())
            SpotlightIndex::removeProject(project);
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
        EditorStateTest::TearDown();
    }

    // A fresh state whose executable folder has php beside it or not.
    void withExecutableFolder(bool phpBeside)
    {
        executables = std::make_unique<TestSupport::TempDir>();
        if (phpBeside)
            QFile::link(TestSupport::phpPath(), executables->file(QStringLiteral("php")));
        state = std::make_unique<AppState>(executables->path());
        statusTexts.clear();
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { statusTexts << state->statusLine(); });
    }

    // The server start reads only the path.
    static PHPInstallation realPhp() { return {TestSupport::phpPath(), QStringLiteral("8.2")}; }

    // Lets a started detection end and its continuation run.
    void finishDetection()
    {
        QThreadPool::globalInstance()->waitForDone(60000);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Waits until a server start has written its last text.
    bool serverSettled()
    {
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
        QStringList texts;
        for (const QString& text : statusTexts)
            if (!text.startsWith(QStringLiteral("Loading VarnelithCore")) && !text.startsWith(QStringLiteral("VarnelithCore ")))
                texts << text;
        return texts;
    }

    QString runningText() const
    {
        return QStringLiteral("Running at http://127.0.0.1:%1").arg(state->server().runtime().port());
    }

    bool settles(const QFuture<void>& future)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
    }

    // The project list's sequence for making `project` current.
    bool makeCurrent(const AppProject& project)
    {
        state->setActiveProject(project);
        state->openProject(project);
        return settles(state->startServer());
    }

    std::unique_ptr<TestSupport::TempDir> executables;
    QStringList statusTexts;
};

enum class PhpAt { beside, customPath, nowhere };

struct StartupCase {
    const char* name;
    PhpAt php;
    QStringList projects;  // made before start, in this order
    std::optional<QString> opened;
    bool holdPreferredPort = false;
};

void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

class StartupTable : public StartupTest, public ::testing::WithParamInterface<StartupCase> {};

}  // namespace

TEST_P(StartupTable, DetectionDecidesWhatIsOpenedAndServed)
{
    const StartupCase& c = GetParam();
    withExecutableFolder(c.php == PhpAt::beside);
    if (c.php == PhpAt::customPath)
        Platform::userDefaults()->setValue(QStringLiteral("customPHPPath"), TestSupport::phpPath());
    for (const QString& name : c.projects)
        makeProject(name);
    QTcpServer holder;
    if (c.holdPreferredPort) {
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(PHPRuntime::startPort())));
    }

    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));

    if (c.php == PhpAt::nowhere) {
        EXPECT_EQ(state->server().php(), std::nullopt);
        EXPECT_TRUE(state->projects().isEmpty());
        EXPECT_EQ(state->activeProject(), std::nullopt);
        EXPECT_EQ(serverTexts(), QStringList());
        EXPECT_FALSE(state->server().serverRunning());
        return;
    }
    ASSERT_TRUE(state->server().php().has_value());
    EXPECT_EQ(state->server().php()->path, c.php == PhpAt::beside
                                               ? executables->file(QStringLiteral("php"))
                                               : TestSupport::phpPath());
    EXPECT_TRUE(state->server().php()->version.startsWith(QStringLiteral("8.")));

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
    EXPECT_EQ(state->projects().size(), c.projects.size());
    ASSERT_TRUE(serverSettled());
    const int port = state->server().runtime().port();
    if (c.holdPreferredPort) {
        EXPECT_GT(port, PHPRuntime::startPort());
    }
    EXPECT_EQ(serverTexts(), (QStringList{QStringLiteral("Starting server…"), runningText()}));
    EXPECT_EQ(state->server().previewURL(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    EXPECT_EQ(TestSupport::httpGet(port, QStringLiteral("/")).status, 200);
    EXPECT_EQ(state->pages(), QStringList{QStringLiteral("index")});
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
    EXPECT_TRUE(state->sources().sourceFiles().contains(QStringLiteral("index.php")));
}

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
    const QMap<QString, PageDesign> designs{{QStringLiteral("sales"), PageDesign{"orders", "charts", {}, {}}}};
    PageDesign::savePageDesigns(designs, shop);
    QFile::remove(shop.path() + QStringLiteral("/assets/site-chrome.json"));

    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
    ASSERT_TRUE(serverSettled());
    EXPECT_EQ(serverTexts().last(), runningText());
    EXPECT_EQ(state->pages(), (QStringList{"index", "about", "sales"}));
    EXPECT_EQ(state->design().pageDesigns(), designs);
    EXPECT_TRUE(QFile::exists(shop.path() + QStringLiteral("/assets/site-chrome.json")));

    QStringList items;
    for (const SpotlightItem& item : SpotlightIndex::items())
        if (item.domainIdentifier == QStringLiteral("com.varnelith.page/Shop"))
            items << item.uniqueIdentifier + QStringLiteral(": ") + item.contentDescription;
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
    const QStringList textsAfterFirst = statusTexts;
    const std::optional<PHPInstallation> php = state->server().php();

    // Would be listed first, and opened, by a start-up that ran again.
    makeProject(QStringLiteral("Atelier"));
    const QString bundle = CoreAIModelStore::modelsFolder() + QStringLiteral("/Later.aimodel");
    QDir().mkpath(bundle);
    QFile manifest(bundle + QStringLiteral("/Manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    manifest.close();

    state->start();
    finishDetection();
    QStringList found;
    for (const CoreAIModelDescriptor& model : state->discoveredCoreAIModels())
        found << model.name;
    EXPECT_TRUE(found.contains(QStringLiteral("Later"))) << "the bundle scan ran again";
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    EXPECT_EQ(state->projects().size(), 1);
    EXPECT_EQ(state->server().php(), php);
    EXPECT_EQ(serverTexts(), textsAfterFirst);

    const PHPInstallation other{QStringLiteral("/opt/other/php"), QStringLiteral("8.2.99")};
    state->phpDidBecomeAvailable(other);
    EXPECT_EQ(state->server().php(), other);
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    EXPECT_EQ(state->projects().size(), 1);
    EXPECT_EQ(serverTexts(), textsAfterFirst);
    QDir(bundle).removeRecursively();
}

TEST_F(StartupTest, PhpArrivingAfterAFailedDetectionOpensTheFirstProject)
{
    withExecutableFolder(false);
    makeProject(QStringLiteral("Shop"));
    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->server().phpChecked(); }, 60000));
    ASSERT_EQ(state->server().php(), std::nullopt);
    ASSERT_TRUE(state->projects().isEmpty());

    state->phpDidBecomeAvailable(realPhp());
    EXPECT_EQ(state->server().php(), realPhp());
    ASSERT_TRUE(state->activeProject().has_value());
    EXPECT_EQ(state->activeProject()->name, QStringLiteral("Shop"));
    ASSERT_TRUE(serverSettled());
    EXPECT_EQ(serverTexts(), (QStringList{QStringLiteral("Starting server…"), runningText()}));
    EXPECT_TRUE(state->server().serverRunning());
}
