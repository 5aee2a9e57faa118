/*
 * Tests how AppState carries out project and page changes with real php on a free port. It checks
 * the order of status texts, the server stop and start around renames and deletes, and
 * SpotlightIndex entries. It also checks that editor saves are never written into a folder that
 * has gone or moved. ProjectFlowTest records every status write and counts thumbnail clears. Most
 * cases are gtest parameter tables whose lambdas reach the fixture through ProjectFlowTable's
 * public using-declarations. Further tests cover failed file-system moves, unreadable design files
 * kept aside when a page is added, and both export kinds with their server needs, progress and
 * cancellation.
 */
#include "EditorStateFixture.h"
#include "StatePrinters.h"
#include "common/Platform.h"
#include "project/PHPRuntime.h"
#include "data/PageDesign.h"
#include "state/PreviewSession.h"
#include "project/ProjectError.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/SpotlightIndex.h"
#include "state/ThumbnailStore.h"
#include "support/EventMarks.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

// Counts how often the state empties the thumbnails.
class CountingThumbnails : public ThumbnailStore {
public:
    // Keeps a reference to the fixture's counter. TearDown resets the state before the fixture
    // member goes away, so the reference does not outlive it.
    explicit CountingThumbnails(int& count) : m_count(count) {}
    // Only the clear is overridden. The test counts how often the state clears thumbnails, for
    // example once when the active project is deleted.
    void clearImages() override { ++m_count; }

private:
    int& m_count;
};

// A state with real php, its own server port, a thumbnail store that counts
// and a record of every status text written.
class ProjectFlowTest : public EditorStateTest {
protected:
    // The stored preferred port gives each test a server port nobody else is using. TearDown
    // removes it again.
    void SetUp() override
    {
        EditorStateTest::SetUp();
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        usePhp(TestSupport::phpPath());
        // The store is created with the fixture's counter, so later checks read thumbnailClears
        // directly.
        state->setThumbnailCapture(std::make_unique<CountingThumbnails>(thumbnailClears));
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { texts << state->statusLine(); });
    }

    void TearDown() override
    {
        // The server is stopped before the state is destroyed, so no php process is left serving a
        // folder the base TearDown removes.
        if (state)
            state->server().stop();
        state.reset();
        // Listed projects lose their index entries, and so do the fixed names tests rename from or
        // delete, because those are no longer listed.
        for (const AppProject& project : ProjectManager::listProjects())
            SpotlightIndex::removeProject(project);
        for (const QString& name : {QStringLiteral("Shop"), QStringLiteral("Store"), QStringLiteral("Other"),
                                    QStringLiteral("Else")})
            SpotlightIndex::removeProject(AppProject{name, {}});
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        EditorStateTest::TearDown();
    }

    void usePhp(const QString& path)
    {
        // The version string is given as-is, and setPhpChecked marks the installation as already
        // checked. The failing-php test swaps the binary through this same helper.
        state->server().setPhp(PHPInstallation{path, QStringLiteral("8.2")});
        state->server().setPhpChecked(true);
    }

    static bool settles(const QFuture<void>& future)
    {
        // Processes events while waiting, up to 60 seconds. It returns false on timeout, so
        // callers can ASSERT on it.
        return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
    }

    // The project list's sequence: active, opened, served.
    void serve(const AppProject& project)
    {
        // The steps are active, opened, served. texts is cleared at the end so each test sees only
        // the texts its own action writes.
        state->setActiveProject(project);
        state->openProject(project);
        ASSERT_TRUE(settles(state->startServer()));
        ASSERT_TRUE(state->server().serverRunning());
        texts.clear();
    }

    QString runningText() const
    {
        // This must match the server's own running text, including the port chosen at start.
        return QStringLiteral("Running at http://127.0.0.1:%1").arg(state->server().runtime().port());
    }

    // Collects the unique identifiers, such as "Shop/about", of the index items whose domain
    // identifier is the page domain followed by the project name.
    static QStringList itemsOf(const QString& project)
    {
        QStringList found;
        for (const SpotlightItem& item : SpotlightIndex::items())
            if (item.domainIdentifier == QStringLiteral("com.varnelith.page/") + project)
                found << item.uniqueIdentifier;
        return found;
    }

    static QString folderOf(const QString& name) { return ProjectManager::projectsRoot() + QLatin1Char('/') + name; }

    QString activeName() const { return state->activeProject() ? state->activeProject()->name : QString(); }

    QStringList texts;
    int thumbnailClears = 0;
};

// Declared ahead because FlowCase's function takes a ProjectFlowTable&.
class ProjectFlowTable;

struct FlowCase {
    const char* name;
    std::function<void(ProjectFlowTable&)> flow;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FlowCase& c, std::ostream* out) { *out << c.name; }

// The flows are lambdas, not members, so they can reach only public names. The using-declarations
// re-export the fixture's protected helpers and state.
class ProjectFlowTable : public ProjectFlowTest, public ::testing::WithParamInterface<FlowCase> {
public:
    // The table's flows reach the fixture through these.
    using ProjectFlowTest::activeName;
    using ProjectFlowTest::folderOf;
    using ProjectFlowTest::itemsOf;
    using ProjectFlowTest::runningText;
    using ProjectFlowTest::serve;
    using ProjectFlowTest::settles;
    using ProjectFlowTest::state;
    using ProjectFlowTest::texts;
    using ProjectFlowTest::thumbnailClears;
    using EditorStateTest::addPage;
};

const QString stopped = QStringLiteral("Server stopped.");
const QString starting = QStringLiteral("Starting server…");

}  // namespace

// Each parameter runs on a fresh fixture, with its own state, port and texts.
TEST_P(ProjectFlowTable, ReportsInOrderAndKeepsTheStateInStep)
{
    GetParam().flow(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, ProjectFlowTable,
    ::testing::Values(
        FlowCase{"CreateOpensAndServes",
                 [](ProjectFlowTable& t) {
                     // The surrounding spaces are trimmed, so the project is named "Shop".
                     // Creating also opens and serves it, which is why the starting and running
                     // texts follow.
                     ASSERT_TRUE(t.settles(t.state->createProject(QStringLiteral("  Shop "))));
                     EXPECT_EQ(t.texts, (QStringList{starting, t.runningText()}));
                     EXPECT_EQ(t.activeName(), QStringLiteral("Shop"));
                     EXPECT_EQ(t.state->projects().size(), 1);
                     EXPECT_TRUE(t.state->server().serverRunning());
                     EXPECT_EQ(TestSupport::httpGet(t.state->server().runtime().port(), "/").status, 200);
                 }},
        FlowCase{"CreateRefusals",
                 [](ProjectFlowTable& t) {
                     // Created through ProjectManager directly, so the state writes no text for
                     // it. It exists only to cause the duplicate-name refusal.
                     ProjectManager::createProject(QStringLiteral("Shop"));
                     // Each refusal writes exactly one text, opens nothing and starts no server.
                     const std::vector<std::pair<QString, QString>> refusals{
                         {QStringLiteral("  "), QStringLiteral("Project name cannot be empty.")},
                         {QStringLiteral("Shop"), QStringLiteral("A project named “Shop” already exists.")},
                         {QStringLiteral("a/b"), QStringLiteral("Project name cannot contain “/” or be “.” or “..”.")}};
                     for (const auto& [name, text] : refusals) {
                         t.texts.clear();
                         ASSERT_TRUE(t.settles(t.state->createProject(name)));
                         EXPECT_EQ(t.texts, QStringList{text}) << name.toStdString();
                         EXPECT_EQ(t.state->activeProject(), std::nullopt);
                         EXPECT_FALSE(t.state->server().serverRunning());
                     }
                     EXPECT_EQ(ProjectManager::listProjects().size(), 1);
                 }},
        FlowCase{"RenameTheServedProject",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     ProjectManager::addPage(QStringLiteral("about"), shop);
                     t.serve(shop);
                     // The running server is stopped for the move and started again in the new
                     // folder. The rename's own text comes last and repeats the name as typed,
                     // "Store ", while the project itself is named "Store".
                     ASSERT_TRUE(t.settles(t.state->renameProject(shop, QStringLiteral("Store "))));
                     EXPECT_EQ(t.texts, (QStringList{stopped, starting, t.runningText(),
                                                     QStringLiteral("Renamed to “Store ”.")}));
                     EXPECT_EQ(t.activeName(), QStringLiteral("Store"));
                     EXPECT_TRUE(t.state->server().serverRunning());
                     // Index entries move with the project: none remain under Shop, and about is
                     // now indexed under Store.
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Shop")), QStringList());
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Store")), QStringList{QStringLiteral("Store/about")});
                     EXPECT_FALSE(QFileInfo::exists(t.folderOf(QStringLiteral("Shop"))));
                     ASSERT_EQ(t.state->projects().size(), 1);
                     EXPECT_EQ(t.state->projects().first().name, QStringLiteral("Store"));
                 }},
        FlowCase{"RenameKeepsThePageShown",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     ProjectManager::addPage(QStringLiteral("about"), shop);
                     ProjectManager::addPage(QStringLiteral("orders"), shop);
                     t.serve(shop);
                     // Selects a page other than index, to check that the rename keeps it shown in
                     // the editor under the renamed project.
                     t.state->selectPage(QStringLiteral("orders"));
                     ASSERT_TRUE(t.settles(t.state->renameProject(shop, QStringLiteral("Store"))));
                     EXPECT_EQ(t.state->currentPage(), QStringLiteral("orders"));
                     EXPECT_EQ(t.state->editor().surfacePage(), std::optional<QString>(QStringLiteral("orders")));
                     EXPECT_EQ(t.state->editorSurfaceProject()->name, QStringLiteral("Store"));
                 }},
        FlowCase{"RenameToTheSameName",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     t.serve(shop);
                     // A rename to the current name still reports success and leaves the server
                     // running.
                     ASSERT_TRUE(t.settles(t.state->renameProject(shop, QStringLiteral("Shop"))));
                     EXPECT_EQ(t.texts.last(), QStringLiteral("Renamed to “Shop”."));
                     EXPECT_EQ(t.activeName(), QStringLiteral("Shop"));
                     EXPECT_TRUE(t.state->server().serverRunning());
                 }},
        FlowCase{"RenameRefusalsChangeNothing",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     ProjectManager::createProject(QStringLiteral("Other"));
                     ProjectManager::addPage(QStringLiteral("about"), shop);
                     t.serve(shop);
                     // The port is kept so the test can check that the same server still answers
                     // after each refusal, which means it was never stopped.
                     const int port = t.state->server().runtime().port();
                     const std::vector<std::pair<QString, QString>> refusals{
                         {QStringLiteral(" "), QStringLiteral("Project name cannot be empty.")},
                         {QStringLiteral("Other"), QStringLiteral("A project named “Other” already exists.")}};
                     for (const auto& [name, text] : refusals) {
                         t.texts.clear();
                         ASSERT_TRUE(t.settles(t.state->renameProject(shop, name)));
                         EXPECT_EQ(t.texts, QStringList{text}) << name.toStdString();
                         EXPECT_TRUE(t.state->server().serverRunning());
                         EXPECT_EQ(TestSupport::httpGet(port, "/").status, 200);
                         EXPECT_EQ(t.itemsOf(QStringLiteral("Shop")), QStringList{QStringLiteral("Shop/about")});
                         EXPECT_EQ(t.activeName(), QStringLiteral("Shop"));
                     }
                 }},
        FlowCase{"RenameAnotherProject",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     const AppProject other = ProjectManager::createProject(QStringLiteral("Other"));
                     t.serve(shop);
                     // Renaming a project that is not served writes only the rename text. The
                     // active project and its server are untouched.
                     ASSERT_TRUE(t.settles(t.state->renameProject(other, QStringLiteral("Else"))));
                     EXPECT_EQ(t.texts, QStringList{QStringLiteral("Renamed to “Else”.")});
                     EXPECT_EQ(t.activeName(), QStringLiteral("Shop"));
                     EXPECT_TRUE(t.state->server().serverRunning());
                     EXPECT_TRUE(QFileInfo::exists(t.folderOf(QStringLiteral("Else"))));
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Else")), QStringList());
                 }},
        FlowCase{"DeleteTheOnlyProject",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     ProjectManager::addPage(QStringLiteral("about"), shop);
                     // A custom accent is saved so the reset to the default design after deletion
                     // can be seen.
                     DesignSystem design = DesignSystem::loadProjectDesign(shop);
                     design.accent = QStringLiteral("#112233");
                     DesignSystem::saveProjectDesign(design, shop);
                     t.serve(shop);
                     ASSERT_FALSE(t.state->sources().sourceFiles().isEmpty());
                     // Deleting the only project writes only the stop text. It clears the sources,
                     // the design and the thumbnails once. The page list is left as it was.
                     ASSERT_TRUE(t.settles(t.state->deleteProject(shop)));
                     EXPECT_EQ(t.texts, QStringList{stopped});
                     EXPECT_EQ(t.state->activeProject(), std::nullopt);
                     EXPECT_FALSE(t.state->server().serverRunning());
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Shop")), QStringList());
                     EXPECT_EQ(t.state->sources().sourceFiles(), QStringList());
                     EXPECT_EQ(t.state->sources().sourceContent(), QString());
                     EXPECT_EQ(t.state->sources().selectedSource(), std::nullopt);
                     EXPECT_EQ(t.state->projectDesign(), DesignSystem());
                     EXPECT_EQ(t.state->projectDesign().accent, QStringLiteral("#5b5cf0"));
                     EXPECT_EQ(t.thumbnailClears, 1);
                     EXPECT_EQ(t.state->pages(), (QStringList{"index", "about"}));
                     EXPECT_TRUE(t.state->projects().isEmpty());
                     EXPECT_FALSE(QFileInfo::exists(t.folderOf(QStringLiteral("Shop"))));
                 }},
        FlowCase{"DeleteTheActiveOpensTheFirstLeft",
                 [](ProjectFlowTable& t) {
                     ProjectManager::createProject(QStringLiteral("Other"));
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     t.serve(shop);
                     // The first remaining project, Other, becomes active and is served, which is
                     // why starting and running follow the stop.
                     ASSERT_TRUE(t.settles(t.state->deleteProject(shop)));
                     EXPECT_EQ(t.texts, (QStringList{stopped, starting, t.runningText()}));
                     EXPECT_EQ(t.activeName(), QStringLiteral("Other"));
                     EXPECT_TRUE(t.state->server().serverRunning());
                     EXPECT_EQ(t.thumbnailClears, 1);
                 }},
        FlowCase{"AddPageShowsAFailedDesignSaveLast",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     t.serve(shop);
                     // A folder where the designs file goes: the save cannot replace it.
                     const QString designs = shop.path() + QStringLiteral("/assets/pages.json");
                     QFile::remove(designs);
                     QFile::remove(shop.path() + QStringLiteral("/assets/page-rows.json"));
                     ASSERT_TRUE(QDir().mkpath(designs + QStringLiteral("/blocked")));
                     t.state->addPage(QStringLiteral("Sales"));
                     // The page is added and reported first. The failed design save is reported
                     // after it, as the last text.
                     ASSERT_GE(t.texts.size(), 2);
                     EXPECT_EQ(t.texts[t.texts.size() - 2],
                               QStringLiteral("Added page “sales”. Describe it in the chat to build it."));
                     EXPECT_TRUE(t.texts.last().startsWith(QStringLiteral("Couldn’t clear the new page’s design state: ")))
                         << t.texts.last().toStdString();
                     EXPECT_EQ(t.state->currentPage(), QStringLiteral("sales"));
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Shop")), QStringList{QStringLiteral("Shop/sales")});
                     EXPECT_FALSE(QFileInfo::exists(shop.path() + QStringLiteral("/assets/page-rows.json")));
                 }},
        FlowCase{"DeleteAnotherProject",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     const AppProject other = ProjectManager::createProject(QStringLiteral("Other"));
                     t.serve(shop);
                     ASSERT_TRUE(t.settles(t.state->deleteProject(other)));
                     EXPECT_EQ(t.texts, QStringList());
                     EXPECT_EQ(t.activeName(), QStringLiteral("Shop"));
                     EXPECT_TRUE(t.state->server().serverRunning());
                     ASSERT_EQ(t.state->projects().size(), 1);
                     EXPECT_EQ(t.state->projects().first().name, QStringLiteral("Shop"));
                     EXPECT_EQ(t.thumbnailClears, 0);
                 }},
        FlowCase{"AddPageDropsADeletedPagesDesigns",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     // Designs are left under "sales" as if a page of that name had been deleted.
                     // Adding "Sales", which becomes "sales", must drop them from the model and
                     // from both files.
                     const PageDesign old{"orders", "charts", {}, {}};
                     PageDesign::savePageDesigns({{QStringLiteral("sales"), old}}, shop);
                     PageDesign::savePageRows({{QStringLiteral("sales"), {old}}}, shop);
                     t.serve(shop);
                     ASSERT_EQ(t.state->design().pageDesigns().size(), 1);
                     t.state->addPage(QStringLiteral("Sales"));
                     EXPECT_EQ(t.texts.last(),
                               QStringLiteral("Added page “sales”. Describe it in the chat to build it."));
                     EXPECT_EQ(t.state->currentPage(), QStringLiteral("sales"));
                     EXPECT_EQ(t.state->pages(), (QStringList{"index", "sales"}));
                     EXPECT_TRUE(t.state->design().pageDesigns().isEmpty());
                     EXPECT_TRUE(t.state->design().pageExtraDesigns().isEmpty());
                     EXPECT_TRUE(PageDesign::loadPageDesigns(shop).isEmpty());
                     EXPECT_TRUE(PageDesign::loadPageRows(shop).isEmpty());
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Shop")), QStringList{QStringLiteral("Shop/sales")});
                 }},
        FlowCase{"DeletePages",
                 [](ProjectFlowTable& t) {
                     const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
                     ProjectManager::addPage(QStringLiteral("about"), shop);
                     t.serve(shop);
                     // index cannot be deleted. The call does nothing and writes no text.
                     t.state->deleteCurrentPage();  // on "index": nothing
                     EXPECT_EQ(t.texts, QStringList());
                     EXPECT_EQ(t.state->pages(), (QStringList{"index", "about"}));
                     t.state->selectPage(QStringLiteral("about"));
                     t.texts.clear();
                     t.state->deleteCurrentPage();
                     EXPECT_EQ(t.texts.last(), QStringLiteral("Page deleted."));
                     EXPECT_EQ(t.state->pages(), QStringList{QStringLiteral("index")});
                     EXPECT_EQ(t.state->currentPage(), QStringLiteral("index"));
                     EXPECT_FALSE(QFileInfo::exists(shop.path() + QStringLiteral("/about.php")));
                     EXPECT_EQ(t.itemsOf(QStringLiteral("Shop")), QStringList());
                 }}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

namespace {

struct PendingSaveCase {
    const char* name;
    std::function<QFuture<void>(AppState&, const AppProject&)> act;
    // The path is checked only after the debounce has passed, so a late save that recreates it
    // fails the test.
    QString goneFile;  // relative to the projects folder; never comes back
};

void PrintTo(const PendingSaveCase& c, std::ostream* out) { *out << c.name; }

class PendingSaveTable : public ProjectFlowTest, public ::testing::WithParamInterface<PendingSaveCase> {};

}  // namespace

// An edit still inside the editor's debounce when the page or the project
// goes must not write anything back afterwards.
TEST_P(PendingSaveTable, AWaitingEditWritesNothingBack)
{
    const PendingSaveCase& c = GetParam();
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    serve(shop);
    state->selectPage(QStringLiteral("about"));
    ASSERT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("about")));
    // The edit only schedules a save. It is still waiting on the debounce when the action runs.
    state->editorSurfaceDidChange(surfaceWith(nlohmann::json::array({text("t", "Edited")})));
    ASSERT_TRUE(state->editor().hasScheduledSave());

    // Waits for the action and then past saveDelayMs and any save it triggers. Only then is the
    // folder checked.
    ASSERT_TRUE(settles(c.act(*state, shop)));
    // Past the debounce and any reload it caused.
    ASSERT_TRUE(TestSupport::TimerMark(EditorSession::saveDelayMs).wait());
    ASSERT_TRUE(waitForDebouncedSave());
    EXPECT_FALSE(QFileInfo::exists(folderOf(c.goneFile))) << c.goneFile.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Projects, PendingSaveTable,
    ::testing::Values(
        PendingSaveCase{"DeleteCurrentPage",
                        [](AppState& state, const AppProject&) {
                            // deleteCurrentPage returns nothing, so a ready future fits the
                            // table's signature.
                            state.deleteCurrentPage();
                            return QtFuture::makeReadyFuture();
                        },
                        QStringLiteral("Shop/about.php")},
        PendingSaveCase{"Rename",
                        [](AppState& state, const AppProject& shop) {
                            return state.renameProject(shop, QStringLiteral("Store"));
                        },
                        QStringLiteral("Shop")},
        PendingSaveCase{"Delete", [](AppState& state, const AppProject& shop) { return state.deleteProject(shop); },
                        QStringLiteral("Shop")}),
    [](const ::testing::TestParamInfo<PendingSaveCase>& info) { return std::string(info.param.name); });

// The conversation belongs to the project, not to its old name.
TEST_F(ProjectFlowTest, TheTranscriptFollowsARename)
{
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    serve(shop);
    const ChatMessage said = ChatMessage::make(ChatMessage::Role::user, QStringLiteral("make it blue"));
    // The message is added while the project is named Shop. The rename must keep it with the
    // project.
    state->appendChatMessage(said);
    ASSERT_TRUE(settles(state->renameProject(shop, QStringLiteral("Store"))));
    EXPECT_EQ(state->chatMessages(), QList<ChatMessage>{said});
    EXPECT_FALSE(state->chatsByProjectID().contains(QStringLiteral("Shop")));

    // A new project reusing the old name starts with no messages, which shows the transcript is
    // not looked up by name.
    ASSERT_TRUE(settles(state->createProject(QStringLiteral("Shop"))));
    EXPECT_EQ(activeName(), QStringLiteral("Shop"));
    EXPECT_TRUE(state->chatMessages().isEmpty());
}

namespace {

struct FailedMoveCase {
    const char* name;
    // Leaves the project so that the file system refuses the operation.
    std::function<bool(const AppProject&)> obstruct;
    // The action runs after obstruct and must end in the store's error.
    std::function<QFuture<void>(AppState&, const AppProject&)> act;
    QString error;
    bool folderWhole;  // the project's files all still there
};

void PrintTo(const FailedMoveCase& c, std::ostream* out) { *out << c.name; }

class FailedMoveTable : public ProjectFlowTest, public ::testing::WithParamInterface<FailedMoveCase> {};

// Marks a file or folder immutable (or not): the one obstruction even root's
// renames and deletes give way to. False where the file system or the
// user's rights do not allow it.
bool setImmutable(const QString& path, bool on)
{
    // O_NOFOLLOW stops a symlink from being followed. Any failure to open, or to read or set the
    // flags, returns false so the caller can skip.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the immutable bit is turned on or off. The other flags read from the file are
        // written back as they were.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The file the delete case makes immutable, so that part of the folder survives.
QString keptFile(const AppProject& project) { return project.path() + QStringLiteral("/notes.txt"); }

}  // namespace

// The store fails after the server was stopped for the change: the user sees
// "Server stopped." and then the store's message, the project stays open and
// listed with its conversation, and a waiting edit is in its folder.
TEST_P(FailedMoveTable, TheProjectStaysOpenWithItsWork)
{
    const FailedMoveCase& c = GetParam();
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    // Lifts the immutable flags even when an assertion ends the test early, so the folders can be
    // removed afterwards.
    const auto release = qScopeGuard([&] {
        setImmutable(ProjectManager::projectsRoot(), false);
        setImmutable(keptFile(shop), false);
    });
    if (!c.obstruct(shop))
        GTEST_SKIP() << "*** this file system or user cannot make a file immutable ***";
    serve(shop);
    // The state's list is filled so the test can check the project is still listed after the
    // failure.
    state->setProjects(ProjectManager::listProjects());
    const ChatMessage said = ChatMessage::make(ChatMessage::Role::user, QStringLiteral("make it blue"));
    state->appendChatMessage(said);
    state->selectPage(QStringLiteral("about"));
    state->editorSurfaceDidChange(surfaceWith(nlohmann::json::array({text("t", "Edited")})));
    ASSERT_TRUE(state->editor().hasScheduledSave());
    texts.clear();

    ASSERT_TRUE(settles(c.act(*state, shop)));

    // The waiting edit goes into the folder first.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Saved “about”."), stopped, c.error}));
    EXPECT_EQ(activeName(), QStringLiteral("Shop"));
    EXPECT_FALSE(state->server().serverRunning());
    ASSERT_EQ(state->projects().size(), 1);
    EXPECT_EQ(state->projects().first().name, QStringLiteral("Shop"));
    EXPECT_EQ(state->chatMessages(), QList<ChatMessage>{said});
    EXPECT_EQ(state->pages(), (QStringList{"index", "about"}));
    EXPECT_EQ(state->currentPage(), QStringLiteral("about"));
    EXPECT_FALSE(state->sources().sourceFiles().isEmpty());
    // A failed change must not clear the thumbnails.
    EXPECT_EQ(thumbnailClears, 0);
    // Removed before the store was asked, and not put back.
    EXPECT_EQ(itemsOf(QStringLiteral("Shop")), QStringList());
    // Only the rename leaves every file in place. The delete case may already have removed
    // everything but notes.txt.
    if (c.folderWhole) {
        EXPECT_TRUE(QFileInfo::exists(shop.path() + QStringLiteral("/app.json")));
        EXPECT_TRUE(pageBytes(shop, QStringLiteral("about")).contains("Edited"));
        ASSERT_EQ(ProjectManager::listProjects().size(), 1);
        EXPECT_EQ(ProjectManager::listProjects().first().name, QStringLiteral("Shop"));
    }
    // Nothing is saved afterwards into a folder of another name: past any debounce.
    ASSERT_TRUE(TestSupport::TimerMark(EditorSession::saveDelayMs).wait());
    EXPECT_EQ(QDir(ProjectManager::projectsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Shop")});
}

INSTANTIATE_TEST_SUITE_P(
    Projects, FailedMoveTable,
    ::testing::Values(
        FailedMoveCase{"RenameInAFolderThatCannotChange",
                       [](const AppProject&) { return setImmutable(ProjectManager::projectsRoot(), true); },
                       [](AppState& state, const AppProject& shop) {
                           return state.renameProject(shop, QStringLiteral("Store"));
                       },
                       QStringLiteral("Could not move “Shop” to “Store”: Operation not permitted"), true},
        FailedMoveCase{"DeleteAFolderThatCannotGo",
                       [](const AppProject& shop) {
                           // Writes notes.txt and checks that all four bytes landed. The comma
                           // expression closes the file before the file is made immutable. The
                           // delete then removes the rest and leaves this file behind.
                           QFile kept(keptFile(shop));
                           return kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4 && (kept.close(), true)
                               && setImmutable(keptFile(shop), true);
                       },
                       [](AppState& state, const AppProject& shop) { return state.deleteProject(shop); },
                       QStringLiteral("Could not delete everything of the project “Shop”: “notes.txt” was left "
                                      "(Operation not permitted)."),
                       false}),
    [](const ::testing::TestParamInfo<FailedMoveCase>& info) { return std::string(info.param.name); });

namespace {

struct NoticeCase {
    const char* name;
    QByteArray designs;  // assets/pages.json before; empty: a folder in its place
    QByteArray rows;     // assets/page-rows.json before; empty: a folder in its place
    QStringList keptAside;  // files kept aside, in the order the notices name them
    std::optional<QString> unreplaceable;  // the file whose save fails
};

void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class AddPageNoticeTable : public ProjectFlowTest, public ::testing::WithParamInterface<NoticeCase> {};

const QString pageAdded = QStringLiteral("Added page “sales”. Describe it in the chat to build it.");

}  // namespace

// An unreadable design file is kept aside before the new page's save replaces
// it; its notice follows the final status text, so the user learns where it went.
TEST_P(AddPageNoticeTable, KeptCopiesFollowTheFinalText)
{
    const NoticeCase& c = GetParam();
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    const QString assets = shop.path() + QStringLiteral("/assets/");
    // Empty bytes mean a folder with a child in place of the file, which the save cannot replace.
    // Other bytes are written as the file's content.
    const auto place = [&](const QString& file, const QByteArray& bytes) {
        QFile::remove(assets + file);
        if (bytes.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(assets + file + QStringLiteral("/blocked")));
            return;
        }
        QFile out(assets + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    place(QStringLiteral("pages.json"), c.designs);
    place(QStringLiteral("page-rows.json"), c.rows);
    serve(shop);

    state->addPage(QStringLiteral("Sales"));

    QStringList notices;
    // Each kept-aside file must have exactly one copy, named base.unreadable-<8 digits>-<6
    // digits>.json. For pages.json that is pages.unreadable-….json, holding the original bytes.
    for (const QString& file : c.keptAside) {
        const QFileInfo original(file);
        const QStringList copies = QDir(assets).entryList(
            {original.completeBaseName() + QStringLiteral(".unreadable-*.") + original.suffix()}, QDir::Files);
        ASSERT_EQ(copies.size(), 1) << file.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z-]+\\.unreadable-\\d{8}-\\d{6}\\.json$"))
                        .match(copies.first())
                        .hasMatch())
            << copies.first().toStdString();
        EXPECT_EQ(TestSupport::readFile(assets + copies.first()),
                  file == QStringLiteral("pages.json") ? c.designs : c.rows);
        notices << QStringLiteral("The unreadable file “") + file + QStringLiteral("” was kept as “") + copies.first()
                       + QStringLiteral("”.");
    }
    // Notices are joined with spaces, in the order the case lists the files, and appended to the
    // final text.
    const QString notice = notices.join(QLatin1Char(' '));
    // When a save fails, the page-added text comes second to last. The last text is the failure,
    // followed by the notices.
    if (c.unreplaceable) {
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[texts.size() - 2], pageAdded);
        EXPECT_EQ(texts.last(), QStringLiteral("Couldn’t clear the new page’s design state: The file “") + assets
                                    + *c.unreplaceable + QStringLiteral("” could not be read, so it was not replaced. ")
                                    + notice);
    } else {
        // Otherwise the notices follow the page-added text, and both design files now read as
        // empty maps.
        EXPECT_EQ(texts.last(), pageAdded + QLatin1Char(' ') + notice);
        EXPECT_EQ(PageDesign::loadPageDesigns(shop), (QMap<QString, PageDesign>()));
        EXPECT_EQ(PageDesign::loadPageRows(shop), (QMap<QString, QList<PageDesign>>()));
    }
    EXPECT_EQ(state->currentPage(), QStringLiteral("sales"));
    EXPECT_EQ(itemsOf(QStringLiteral("Shop")), QStringList{QStringLiteral("Shop/sales")});
}

INSTANTIATE_TEST_SUITE_P(
    Projects, AddPageNoticeTable,
    ::testing::Values(
        NoticeCase{"DesignsUnreadable", "{broken", "{}", {QStringLiteral("pages.json")}, std::nullopt},
        NoticeCase{"BothUnreadable", "[1, 2]", "{\"sales\": 7}",
                   {QStringLiteral("pages.json"), QStringLiteral("page-rows.json")}, std::nullopt},
        NoticeCase{"RowsCannotBeReplaced", "{broken", QByteArray(), {QStringLiteral("pages.json")},
                   QStringLiteral("page-rows.json")}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

namespace {

// A php that exits at once: no server ever answers.
QString failingPhp(const TestSupport::TempDir& dir)
{
    // Writes a shell script that exits with 1 and makes it executable by its owner. The path is
    // returned even if the write failed.
    const QString path = dir.file(QStringLiteral("php"));
    QFile script(path);
    if (script.open(QIODevice::WriteOnly)) {
        script.write("#!/bin/sh\nexit 1\n");
        script.close();
    }
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

const QString serverNeeded = QStringLiteral("The server couldn't start — export needs it to render the pages.");

}  // namespace

TEST_F(ProjectFlowTest, ExportsWithTheServerTheyNeed)
{
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    state->setActiveProject(shop);
    state->openProject(shop);
    TestSupport::TempDir out;

    // The source copy needs no server and starts none.
    ASSERT_TRUE(settles(state->exportWebsite(WebsiteExportKind::php, out.file(QStringLiteral("source")))));
    EXPECT_FALSE(state->server().serverRunning());
    EXPECT_EQ(state->server().runtime().processId(), -1);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_FALSE(texts.last().startsWith(QStringLiteral("Export failed")));
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("source/about.php"))));

    // The snapshot starts the server first and renders every listed page.
    texts.clear();
    // The html snapshot starts the server first, so starting and running come before the export's
    // own text. Both pages are rendered.
    ASSERT_TRUE(settles(state->exportWebsite(WebsiteExportKind::html, out.file(QStringLiteral("static")))));
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.mid(0, 2), (QStringList{starting, runningText()}));
    EXPECT_FALSE(texts.last().startsWith(QStringLiteral("Export failed")));
    EXPECT_TRUE(state->server().serverRunning());
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("static/index.html"))));
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("static/about.html"))));

    struct Refusal {
        WebsiteExportKind kind;
        QString destination;
        QString text;
    };
    const QString holdsSite =
        QStringLiteral("Export failed: The chosen folder already contains a website. Pick an empty folder.");
    const QString insideProject =
        QStringLiteral("Export failed: The export can’t go into the project’s own folder. Pick a folder outside it.");
    // Alternating texts: an equal status write would notify nobody.
    const std::vector<Refusal> refusals{
        {WebsiteExportKind::php, out.file(QStringLiteral("source")), holdsSite},
        {WebsiteExportKind::html, shop.path() + QStringLiteral("/export"), insideProject},
        // The source copy has an assets folder of its own; the snapshot may overwrite only its own.
        {WebsiteExportKind::html, out.file(QStringLiteral("source")),
         QStringLiteral("Export failed: The chosen folder already has an “assets” folder that is not from a static "
                        "export. Pick an empty folder.")},
        {WebsiteExportKind::php, shop.path() + QStringLiteral("/export"), insideProject}};
    // Each refusal writes exactly one text. The expected order alternates the texts so each write
    // changes the status line.
    for (const Refusal& r : refusals) {
        texts.clear();
        ASSERT_TRUE(settles(state->exportWebsite(r.kind, r.destination)));
        EXPECT_EQ(texts, QStringList{r.text}) << r.destination.toStdString();
    }
}

TEST_F(ProjectFlowTest, ASnapshotWithoutItsOwnServerWritesNothing)
{
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    const AppProject other = ProjectManager::createProject(QStringLiteral("Other"));
    TestSupport::TempDir out;

    // A php that never serves.
    TestSupport::TempDir bin;
    usePhp(failingPhp(bin));
    state->setActiveProject(shop);
    state->openProject(shop);
    // With a php that never serves, the snapshot stops with serverNeeded and creates no output
    // folder.
    ASSERT_TRUE(settles(state->exportWebsite(WebsiteExportKind::html, out.file(QStringLiteral("silent")))));
    EXPECT_EQ(texts.last(), serverNeeded);
    EXPECT_FALSE(QFileInfo::exists(out.file(QStringLiteral("silent"))));
    state->server().stop();

    // Another project is opened while the export's server start runs.
    usePhp(TestSupport::phpPath());
    texts.clear();
    // The export begins a server start for Shop. Other is then opened and started, which overtakes
    // that start.
    const QFuture<void> exported = state->exportWebsite(WebsiteExportKind::html, out.file(QStringLiteral("switched")));
    state->setActiveProject(other);
    state->openProject(other);
    ASSERT_TRUE(settles(state->startServer()));
    ASSERT_TRUE(settles(exported));
    // The overtaken start fails as soon as its php is stopped, which may be
    // before the other project's server answers.
    EXPECT_TRUE(texts.contains(serverNeeded)) << texts.join(QLatin1Char('|')).toStdString();
    // The overtaken snapshot writes no folder.
    EXPECT_FALSE(QFileInfo::exists(out.file(QStringLiteral("switched"))));
}

namespace {

// An asset of `size` bytes that takes no room: a sparse file reads as zeros.
void sparseAsset(const AppProject& project, const QString& name, qint64 size)
{
    // resize extends the file without writing data, so a multi-gigabyte asset costs almost no
    // disk.
    QFile file(project.path() + QStringLiteral("/assets/") + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

}  // namespace

// Both exports run beside the window's thread: the state's future reports how
// far they are, and cancelling it stops the copy and takes back what was
// written, for the source copy and for the snapshot alike.
TEST_F(ProjectFlowTest, ExportsRunAsideWithProgressAndCancelLeavesNoHalfExport)
{
    const AppProject shop = ProjectManager::createProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    state->setActiveProject(shop);
    state->openProject(shop);
    TestSupport::TempDir out;
    // 48 << 20 is 50,331,648 bytes, large enough for progress to be reported between 0 and 1000.
    sparseAsset(shop, QStringLiteral("film.mp4"), qint64(48) << 20);

    for (const WebsiteExportKind kind : {WebsiteExportKind::php, WebsiteExportKind::html}) {
        SCOPED_TRACE(kind == WebsiteExportKind::php ? "php" : "html");
        const QString whole = out.file(kind == WebsiteExportKind::php ? QStringLiteral("whole-php")
                                                                       : QStringLiteral("whole-html"));
        QList<int> steps;
        QFutureWatcher<void> watcher;
        // Records each progress value. At least one must lie strictly between 0 and the maximum of
        // 1000.
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, [&](int value) { steps << value; });
        watcher.setFuture(state->exportWebsite(kind, whole));
        ASSERT_TRUE(settles(watcher.future()));
        EXPECT_FALSE(texts.last().startsWith(QStringLiteral("Export failed"))) << texts.last().toStdString();
        // The copied asset keeps its full size.
        EXPECT_EQ(QFileInfo(whole + QStringLiteral("/assets/film.mp4")).size(), qint64(48) << 20);
        // Progress came while the export ran: some step between nothing and all of it.
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](int v) { return v > 0 && v < 1000; }))
            << steps.size() << " steps";
        EXPECT_EQ(watcher.progressMaximum(), 1000);
    }

    // A large asset keeps the copy busy until the cancel arrives.
    sparseAsset(shop, QStringLiteral("film.mp4"), qint64(4) << 30);
    for (const WebsiteExportKind kind : {WebsiteExportKind::php, WebsiteExportKind::html}) {
        SCOPED_TRACE(kind == WebsiteExportKind::php ? "php" : "html");
        const QString cancelled = out.file(kind == WebsiteExportKind::php ? QStringLiteral("cancelled-php")
                                                                           : QStringLiteral("cancelled-html"));
        // The destination already holds a file of the user's. Cancelling must remove only what the
        // export wrote.
        QDir().mkpath(cancelled);
        QFile mine(cancelled + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        QFutureWatcher<void> watcher;
        QFuture<void> exported = state->exportWebsite(kind, cancelled);
        // The export is cancelled at the first positive progress value, so the cancel lands
        // mid-copy.
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, [&](int value) {
            if (value > 0)
                exported.cancel();
        });
        watcher.setFuture(exported);
        ASSERT_TRUE(settles(exported));
        EXPECT_EQ(state->statusLine(), QStringLiteral("Export cancelled."));
        // The tree shows only the user's notes.txt, so no half export is left.
        EXPECT_EQ(ProjectStoreTest::tree(cancelled), QStringList{QStringLiteral("/notes.txt")});
    }
}
