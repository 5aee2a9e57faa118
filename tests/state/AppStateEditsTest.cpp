/*
 * These tests cover the edit flow of `AppState`: `generateEdit`, applying or cancelling a pending
 * redesign proposal, and retrying with preservation. The `EditsTest` fixture gives each test a
 * private temporary folder and data home. The AI worker runs from the built program, and every
 * status text the state emits is recorded. Model folders are written as kit scripts that answer
 * one trigger phrase with a canned reply. Each test then checks the reply, the status line, the
 * bytes on disk, the page list, the preview reload ID, and that the worker left no run folders
 * behind.
 */
#include "EditorStateFixture.h"
#include "ScriptedGenerator.h"
#include "StatePrinters.h"
#include "ai/AIWorker.h"
#include "common/CancellationError.h"
#include "ai/SystemModels.h"
#include "ai/VarnelithAIError.h"
#include "ai/WorkerTestSupport.h"
#include "project/PHPRuntime.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "state/BuilderInstructions.h"
#include "support/EventMarks.h"
#include "support/ModelKit.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <filesystem>

#include <signal.h>

using TestSupport::ModelKit;

namespace {

// Prefix of the reply when a request fails. The parameterised test prepends it to the failure
// status, so the reply is this text followed by the status message.
const QString kFailed = QStringLiteral("I couldn’t apply that change: ");
// Longer than the generator gives a worker run (300 s): on a busy machine a
// run of a kit model takes minutes, and the request's own limit must decide.
constexpr int kRequestWaitMs = 330000;
// Status expected once the local model answers an edit with a whole replacement page instead of an
// edit.
const QString kConflictStatus = QStringLiteral("The model proposed a full redesign — your decision.");

// Builds the JSON a model answers with: a summary plus an array of path/contents objects.
// nlohmann's default object sorts keys, so `editJson("x", {{"index.php", "<?php\n"}})` dumps as
// `{"files":[{"contents":"<?php\n","path":"index.php"}],"summary":"x"}`.
std::string editJson(const std::string& summary, const std::vector<std::pair<std::string, std::string>>& files)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [path, contents] : files)
        list.push_back({{"path", path}, {"contents", contents}});
    return nlohmann::json{{"summary", summary}, {"files", list}}.dump();
}

// A state over real projects whose system models are kit folders in a private
// data home, answered by the built program in its worker mode.
class EditsTest : public EditorStateTest {
protected:
    // The folders are created before the environment points at them. `TMPDIR` makes the worker's
    // run folders land where `leftovers()` looks, and `XDG_DATA_HOME` places the system, large and
    // local model folders under the private root.
    void SetUp() override
    {
        EditorStateTest::SetUp();
        for (const char* name : {"tmp", "data-home"})
            QDir().mkpath(m_root.file(QLatin1String(name)));
        m_env.set("TMPDIR", m_root.file(QStringLiteral("tmp")));
        m_env.set("XDG_DATA_HOME", m_root.file(QStringLiteral("data-home")));
        // Requests start the built program in its worker mode rather than whatever executable the
        // test runs as.
        AIWorker::setExecutableOverride(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"));
        watchStatus();
    }
    // Records every status text of the current state.
    void watchStatus()
    {
        // The connection uses the current state as its context, so it ends when that state is
        // destroyed. Each function that replaces `state` must call this again, as `freshState` and
        // `scriptAnswer` do.
        statusTexts.clear();
        QObject::connect(state.get(), &AppState::statusLineChanged, state.get(),
                         [this] { statusTexts << state->statusLine(); });
    }
    // A new state: nothing loaded into its editor yet.
    void freshState()
    {
        // The old state is destroyed here together with its status connection.
        state = std::make_unique<AppState>();
        watchStatus();
    }
    // A new state whose generator answers every edit with `result`, for
    // tests about what the state does with an answer rather than about the models.
    void scriptAnswer(GenerationResult result)
    {
        // The scripted generator replaces the model path entirely, so no worker or model folder is
        // involved in such tests.
        state = std::make_unique<AppState>(Platform::executableDirectory(),
                                           std::make_unique<ScriptedGenerator>(std::move(result)));
        watchStatus();
    }
    // No projects, and a new state.
    void startOver()
    {
        // Deletes every listed project, so cases run in a loop start from the same empty list.
        for (const AppProject& p : ProjectManager::listProjects())
            ProjectManager::deleteProject(p);
        freshState();
    }
    void TearDown() override
    {
        // Order matters: the preview server is stopped while its state still exists, then the
        // stored port and the executable override are undone before the base teardown.
        if (state)
            state->server().stop();
        state.reset();
        Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
        AIWorker::setExecutableOverride(std::nullopt);
        EditorStateTest::TearDown();
    }

    // The project list's sequence: opened and served by real php.
    void serve(const AppProject& project)
    {
        // A free port is stored as the preferred one before the project is opened and started, so
        // runs never compete for a fixed port.
        Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
        state->server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
        state->server().setPhpChecked(true);
        state->openProject(project);
        // Waits up to 60 s for the start. A fatal assertion here only returns from `serve`, so the
        // calling test goes on and reports its own failures.
        const QFuture<void> started = state->startServer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
        ASSERT_TRUE(state->server().serverRunning());
    }

    // All model folders hang off the private data home set in `SetUp`.
    QString dataHome() const { return m_root.file(QStringLiteral("data-home")); }
    QString systemModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/SystemModel"); }
    QString largeModelFolder() const { return dataHome() + QStringLiteral("/Varnelith/LargeModel"); }
    // Files left in the temporary folder: run folders of the worker.
    QStringList leftovers() const
    {
        // Hidden and system entries count too, and only `.` and `..` are excluded. An empty list
        // means every worker run removed its run folder.
        return QDir(m_root.file(QStringLiteral("tmp")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // A model folder answering any prompt that contains `trigger` with `reply`.
    static void placeModel(const QString& folder, const std::string& trigger, const std::string& reply,
                           std::optional<int> contextWindow = std::nullopt)
    {
        // The folder is cleared first so a script from an earlier placement cannot survive. Any
        // prompt without the trigger gets the default reply.
        QDir(folder).removeRecursively();
        ModelKit::Script script;
        script.defaultReply = "I cannot see that prompt.";
        script.rules = {{trigger, reply}};
        // The builder instructions and the project's files take thousands of tokens.
        script.contextWindow = contextWindow.value_or(32768);
        // `encodeName` gives the local 8-bit file name, so non-ASCII temporary paths reach
        // `std::filesystem` unchanged.
        ModelKit::write(script, std::filesystem::path(QFile::encodeName(folder).toStdString()));
    }

    // The reply once the request has finished.
    QString await(QFuture<QString> future)
    {
        // `EXPECT` rather than `ASSERT`, so a time-out is reported and the test continues with
        // `"<no reply>"`. The same marker comes back when the future finished without a result, as
        // a cancelled one does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, kRequestWaitMs));
        if (!future.isFinished() || future.resultCount() == 0)
            return QStringLiteral("<no reply>");
        return future.result();
    }
    void awaitTask(QFuture<void> future)
    {
        // Same wait as `await` for requests that produce no reply text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, kRequestWaitMs));
    }

    static QByteArray fileBytes(const AppProject& project, const QString& path)
    {
        // `"<missing>"` is a marker for a file that cannot be opened. Expectations compare against
        // it to prove a refused or deleted file was never created.
        QFile file(project.path() + QLatin1Char('/') + path);
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll();
    }

    QStringList transcript() const
    {
        QStringList texts;
        // Every message must come from the assistant: these calls never add the user's prompt to
        // the chat.
        for (const ChatMessage& message : state->chatMessages()) {
            EXPECT_EQ(message.role, ChatMessage::Role::assistant);
            texts << message.text;
        }
        return texts;
    }

    // Filled by `watchStatus` in emission order; tests clear it to count only the changes a step
    // makes.
    QStringList statusTexts;

private:
    // Root of the private `tmp` and `data-home` folders.
    TestSupport::TempDir m_root;
    // Holds the `TMPDIR` and `XDG_DATA_HOME` settings made in `SetUp`.
    EnvironmentScope m_env;
};

// `none` places no folder, `answers` places a model with a 32768-token window, and `overflows`
// places one whose 256-token window cannot hold the project context.
enum class Model { none, answers, overflows };
// Each outcome selects the expected reply, status line and file contents in `WhatTheUserSees`.
enum class Outcome { written, writtenByTheLargeModel, refused, outOfScope, contextLimit, noSystemModel, noModelBundle };

// One row of the table instantiated below; `name` also becomes the test's name.
struct OutcomeCase {
    const char* name;
    QString prompt;
    AIProviderOption provider;
    Model system;
    Model large;
    bool served;  // the preview server runs during the request
    Outcome outcome;
};

// Lets gtest print a failing parameter as its case name instead of raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

// One case a test: each waits for model runs, which take long on a busy machine.
class RequestOutcomes : public EditsTest, public ::testing::WithParamInterface<OutcomeCase> {};

// What the user sees for each outcome of a request through the system models.
TEST_P(RequestOutcomes, WhatTheUserSees)
{
    // `open` loads Shop into the state, so the request below has a project to edit.
    const OutcomeCase& c = GetParam();
    const AppProject project = open(QStringLiteral("Shop"));
    const QByteArray indexBefore = fileBytes(project, QStringLiteral("index.php"));
    // Sentence appended to the reply when the request falls back to the large model.
    const QString note = QStringLiteral(
        "Switched to the large language model for this update because it needs a larger context window.");
    // The builder's instructions alone take thousands of tokens.
    const QString limit = QStringLiteral("The project context alone fills the system model’s context window of 256 "
                                         "tokens, so no request fits: use a system model with a larger context "
                                         "window, or add the large language model at "
                                         "~/.local/share/Varnelith/LargeModel.");
    // The store refuses its own router: the reply says so.
    const std::string twoFiles = editJson("Added a banner.", {{"index.php", "<?php echo 'banner';\n"},
                                                              {"router.php", "<?php echo 'mine';\n"},
                                                              {"assets/site.css", "body { color: red; }\n"}});
    // `router.php` must stay byte-identical in every case, even though `twoFiles` proposes new
    // contents for it.
    const QByteArray routerBefore = fileBytes(project, QStringLiteral("router.php"));
    const QString skippedRouter = QStringLiteral("\n\nSkipped router.php: the file belongs to Varnelith.");
    // Three paths that are all refused, two as belonging to the program and one as leaving the
    // project folder, so nothing at all is written.
    const std::string refusedOnly = editJson("Sneaky.", {{"config.php", "<?php $x = 1;\n"},
                                                         {"data/x.php", "<?php echo 1;\n"},
                                                         {"../x.php", "<?php echo 1;\n"}});
    // Only the refused case answers with the refused paths; every other answering model gets the
    // two-file edit.
    const std::string reply = c.outcome == Outcome::refused ? refusedOnly : twoFiles;
    // The model answers only prompts containing "add a banner"; `none` leaves the folder absent.
    const auto place = [&](Model model, const QString& folder) {
        if (model == Model::answers)
            placeModel(folder, "add a banner", reply);
        if (model == Model::overflows)
            placeModel(folder, "add a banner", reply, 256);
    };
    // The system and large models are placed independently, so the overflow case can pair an
    // overflowing system model with an answering large one.
    place(c.system, systemModelFolder());
    place(c.large, largeModelFolder());
    // Started before the request, so the written status can say whether preview is stopped.
    if (c.served)
        serve(project);
    state->setAiProvider(c.provider);
    // Markers: "before", "stale" and the current page show afterwards whether the request touched
    // the status line and the page list.
    state->setStatusLine(QStringLiteral("before"));
    state->setPages({QStringLiteral("stale")});
    state->setCurrentPage(QStringLiteral("index"));
    // Cleared after the setup calls above, so only the request's own status changes are recorded.
    statusTexts.clear();
    // Compared after the request: the ID changes only when files were written.
    const QUuid reloadBefore = state->preview().reloadID();

    // An empty `expectedReply` after the switch means the reply is the failure prefix plus the
    // status.
    QString expectedReply;
    std::optional<QString> status;  // none: the status line is not touched
    switch (c.outcome) {
    case Outcome::written:
        // Reply is the summary, the current page and the skipped router line. The status lists
        // only the two written files and mentions the stopped preview when nothing is served.
        expectedReply = QStringLiteral("Added a banner. Page: index.") + skippedRouter;
        status = c.served ? QStringLiteral("Updated index.php, assets/site.css")
                          : QStringLiteral("Updated index.php, assets/site.css. Preview is stopped.");
        break;
    case Outcome::writtenByTheLargeModel:
        // Fallback to the large model adds the note to the reply and a marker to the status. These
        // cases never serve, so preview is stopped.
        expectedReply = QStringLiteral("Added a banner. Page: index.") + skippedRouter + QStringLiteral("\n\n") + note;
        status = QStringLiteral("Updated index.php, assets/site.css. Preview is stopped. · Large language model used");
        break;
    // When nothing was written, the reply opens with the status and then lists each refused path
    // in the order the model gave them.
    case Outcome::refused:
        status = QStringLiteral("No safe project files were changed.");
        expectedReply = *status
            + QStringLiteral("\n\nSkipped config.php: the file belongs to Varnelith.\n"
                             "Skipped data/x.php: the file belongs to Varnelith.\n"
                             "Skipped ../x.php: the path leaves the project folder.");
        break;
    // Out-of-scope prompts get a fixed reply and leave `status` empty, so the status line must
    // stay "before".
    case Outcome::outOfScope:
        expectedReply = BuilderInstructions::outOfScopeReply();
        break;
    case Outcome::contextLimit:
        status = limit;
        break;
    // No folder was placed, so the unavailability reason must exist. Its description goes into the
    // error message the user sees.
    case Outcome::noSystemModel: {
        const auto reason = SystemModels::systemModelUnavailableReason();
        ASSERT_TRUE(reason);
        status = VarnelithAIError::foundationUnavailable(SystemModels::describe(*reason)).message();
        break;
    }
    // Selecting the `coreAI` provider with nothing placed yields the missing-model error.
    case Outcome::noModelBundle:
        status = VarnelithAIError::coreAIModelMissing().message();
        break;
    }
    // For example, `contextLimit` leaves the reply empty, so it becomes `kFailed + limit`.
    // `outOfScope` sets a reply, so its empty `status` is never dereferenced here.
    if (expectedReply.isEmpty())
        expectedReply = kFailed + *status;
    // Only the two written outcomes reload pages, preview and editor.
    const bool refreshed = c.outcome == Outcome::written || c.outcome == Outcome::writtenByTheLargeModel;
    // On failure, `index.php` keeps its bytes and the refused paths must not exist
    // (`"<missing>"`).
    const QMap<QString, QByteArray> files =
        refreshed ? QMap<QString, QByteArray>{{QStringLiteral("index.php"), "<?php echo 'banner';\n"},
                                              {QStringLiteral("assets/site.css"), "body { color: red; }\n"}}
                  : QMap<QString, QByteArray>{{QStringLiteral("index.php"), indexBefore},
                                              {QStringLiteral("config.php"), "<missing>"},
                                              {QStringLiteral("data/x.php"), "<missing>"}};

    // `ChatIntent::edit` for every case; the outcome depends only on prompt, provider, models and
    // server.
    EXPECT_EQ(await(state->generateEdit(c.prompt, ChatIntent::edit)), expectedReply);

    EXPECT_EQ(state->statusLine(), status.value_or(QStringLiteral("before")));
    // An untouched status also means no change signal at all, not just the same final text.
    if (!status) {
        EXPECT_EQ(statusTexts, QStringList());
    }
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(fileBytes(project, it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(fileBytes(project, QStringLiteral("router.php")), routerBefore);
    // The page list is re-read from the project only after a write, replacing the "stale" marker
    // with the real list.
    EXPECT_EQ(state->pages(), refreshed ? QStringList{QStringLiteral("index")} : QStringList{QStringLiteral("stale")});
    EXPECT_EQ(state->preview().reloadID() != reloadBefore, refreshed);
    EXPECT_EQ(state->editorSurfaceProject().has_value(), refreshed);
    // No worker run folder may survive any outcome, failures included.
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(state->pendingPreservationChoice());
    // The running server serves the new `index.php` without a restart.
    if (c.served) {
        // The page the server hands out now is the generated one.
        EXPECT_EQ(TestSupport::httpGet(state->server().runtime().port(), QStringLiteral("/")).body, "banner");
    }
}

// Matches the trigger given to `placeModel`, so the model answers with the edit.
const QString aBanner = QStringLiteral("add a banner");

// Nine cases, one test each. The empty prompt and the joke reach the out-of-scope reply before any
// model is needed.
INSTANTIATE_TEST_SUITE_P(
    Edits, RequestOutcomes,
    ::testing::Values(
        OutcomeCase{"TwoFilesServerStopped", aBanner, AIProviderOption::foundation, Model::answers, Model::none, false,
                    Outcome::written},
        OutcomeCase{"TwoFilesServerRunning", aBanner, AIProviderOption::foundation, Model::answers, Model::none, true,
                    Outcome::written},
        OutcomeCase{"OnlyRefusedPaths", aBanner, AIProviderOption::foundation, Model::answers, Model::none, false,
                    Outcome::refused},
        OutcomeCase{"EmptyPrompt", QString(), AIProviderOption::foundation, Model::answers, Model::none, false,
                    Outcome::outOfScope},
        OutcomeCase{"PromptOutsideWebsiteWork", QStringLiteral("tell me a joke about cats"),
                    AIProviderOption::foundation, Model::answers, Model::none, false, Outcome::outOfScope},
        OutcomeCase{"OverflowTheLargeModelAnswers", aBanner, AIProviderOption::foundation, Model::overflows,
                    Model::answers, false, Outcome::writtenByTheLargeModel},
        OutcomeCase{"OverflowWithoutALargeModel", aBanner, AIProviderOption::foundation, Model::overflows, Model::none,
                    false, Outcome::contextLimit},
        OutcomeCase{"NoSystemModel", aBanner, AIProviderOption::foundation, Model::none, Model::none, false,
                    Outcome::noSystemModel},
        OutcomeCase{"NoModelBundle", aBanner, AIProviderOption::coreAI, Model::none, Model::none, false,
                    Outcome::noModelBundle}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// Without an open project nothing is asked and nothing reported but the reply.
TEST_F(EditsTest, NoOpenProjectOnlyReplies)
{
    // `makeProject` creates the project without opening it, so the state has no active project.
    makeProject(QStringLiteral("Shop"));
    placeModel(systemModelFolder(), "add a banner", editJson("x", {{"index.php", "<?php\n"}}));
    EXPECT_EQ(await(state->generateEdit(QStringLiteral("add a banner"), ChatIntent::edit)),
              QStringLiteral("Create or select a project first."));
    // The refusal is only the reply: the status line never changes and no worker runs.
    EXPECT_EQ(statusTexts, QStringList());
    EXPECT_EQ(leftovers(), QStringList());
}

// A pending proposal for `projectName` and `page`, as the local model's conflict leaves it. Only
// `files` varies between tests.
PreservationChoice choiceFor(const QString& projectName, const QString& page,
                             const std::vector<GeneratedProjectFile>& files)
{
    PreservationChoice choice;
    choice.projectName = projectName;
    choice.page = page;
    choice.verb = QStringLiteral("editing");
    choice.prompt = QStringLiteral("add a banner");
    choice.intent = ChatIntent::edit;
    choice.replacement = {QStringLiteral("Redesigned."), files, std::nullopt};
    return choice;
}

// Applying a proposal writes it into the project it was made for, whichever
// is open; each outcome is a status text and an assistant message.
TEST_F(EditsTest, ApplyingAProposal)
{
    // Assistant message for a written redesign; the status line says only "Applied the redesign."
    const QString applied = QStringLiteral("Applied the replacement page — this was an intentional full redesign.");
    const QString empty = QStringLiteral("The redesign didn’t contain any safe changes.");
    const QString gone = QStringLiteral("The project “Shop” no longer exists — cancelled.");
    // `openShop` chooses which project is active while the proposal, always for Shop, is applied.
    struct Case {
        const char* name;
        bool deleteShop;
        bool openShop;  // else Blog is open
        std::vector<GeneratedProjectFile> files;
        QString status;
        QString message;
        QByteArray shopIndex;
        bool editorReloaded;
    };
    const std::vector<GeneratedProjectFile> redesign = {{QStringLiteral("index.php"), QStringLiteral("<?php echo 'new';\n")}};
    // `"<kept>"` in `shopIndex` means Shop's `index.php` must keep its bytes from before the
    // apply.
    const Case cases[] = {
        {"written into the open project", false, true, redesign, QStringLiteral("Applied the redesign."), applied,
         "<?php echo 'new';\n", true},
        {"written while another project is open", false, false, redesign, QStringLiteral("Applied the redesign."),
         applied, "<?php echo 'new';\n", false},
        {"only refused files: the reply names them", false, true,
         {{QStringLiteral("config.php"), QStringLiteral("<?php\n")}}, empty,
         empty + QStringLiteral("\n\nSkipped config.php: the file belongs to Varnelith."), "<kept>", false},
        {"project deleted meanwhile", true, false, redesign, gone, gone, "<missing>", false},
    };
    // `startOver` for each case, so projects and state from the previous case cannot leak into
    // this one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const AppProject shop = makeProject(QStringLiteral("Shop"));
        const QByteArray shopIndexBefore = fileBytes(shop, QStringLiteral("index.php"));
        const AppProject blog = makeProject(QStringLiteral("Blog"));
        const QByteArray blogIndexBefore = fileBytes(blog, QStringLiteral("index.php"));
        activate(c.openShop ? shop : blog);
        // Deleted after activation, so the proposal names a project that no longer exists.
        if (c.deleteShop)
            ProjectManager::deleteProject(shop);
        const PreservationChoice choice = choiceFor(QStringLiteral("Shop"), QStringLiteral("index"), c.files);
        // Set pending first, so the check below proves applying drops it on every path.
        state->setPendingPreservationChoice(choice);

        state->applyPreservationChoice(choice);

        EXPECT_FALSE(state->pendingPreservationChoice());
        EXPECT_EQ(state->statusLine(), c.status);
        EXPECT_EQ(transcript(), QStringList{c.message});
        // The proposal lands in Shop even while Blog is open, and Blog is never touched.
        EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), c.shopIndex == "<kept>" ? shopIndexBefore : c.shopIndex);
        EXPECT_EQ(fileBytes(blog, QStringLiteral("index.php")), blogIndexBefore);
        // The editor reloads only when the written project is the open one.
        EXPECT_EQ(state->editorSurfaceProject().has_value(), c.editorReloaded);
        if (c.deleteShop) {
            EXPECT_FALSE(QDir(shop.path()).exists());
        }
    }
}

// Cancelling reports each time it is asked, and drops the proposal unwritten.
TEST_F(EditsTest, CancellingTwiceRepeatsTheReport)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    const QByteArray before = fileBytes(shop, QStringLiteral("index.php"));
    state->setPendingPreservationChoice(
        choiceFor(shop.name, QStringLiteral("index"), {{QStringLiteral("index.php"), QStringLiteral("<?php\n")}}));
    // Called twice with one proposal: the second call finds none pending yet still reports again.
    state->cancelPreservationChoice();
    state->cancelPreservationChoice();
    EXPECT_FALSE(state->pendingPreservationChoice());
    EXPECT_EQ(state->statusLine(), QStringLiteral("Cancelled — page unchanged."));
    // One identical message per call, while the status line holds the same report once.
    EXPECT_EQ(transcript(), QStringList(2, QStringLiteral("Cancelled — your page is unchanged.")));
    EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), before);
}

// The retry asks again for the choice's project and page, even after the
// user opened another project, and clears its flag on every path.
TEST_F(EditsTest, RetryRunsForTheChoicesProjectAndPage)
{
    // Shop gets an extra page, so the retry's page (`about`) differs from Shop's first page.
    const AppProject shop = open(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), shop);
    const AppProject blog = makeProject(QStringLiteral("Blog"));
    const QByteArray blogIndex = fileBytes(blog, QStringLiteral("index.php"));
    activate(blog);
    placeModel(systemModelFolder(), "add a banner", editJson("Kept the page.", {{"index.php", "<?php echo 'kept';\n"}}));
    // No files: the retry asks the model again instead of reusing the proposal's replacement.
    const PreservationChoice choice = choiceFor(shop.name, QStringLiteral("about"), {});
    state->setPendingPreservationChoice(choice);

    // Records the flag's value at each change signal, to check both the rise and the fall.
    QList<bool> flags;
    QObject::connect(state.get(), &AppState::isRetryingPreservationChanged, state.get(),
                     [&] { flags << state->isRetryingPreservation(); });
    // The flag rises and the proposal is dropped before the returned task finishes.
    const QFuture<void> task = state->retryWithPreservation(choice);
    EXPECT_TRUE(state->isRetryingPreservation());
    EXPECT_FALSE(state->pendingPreservationChoice());
    awaitTask(task);

    EXPECT_EQ(flags, (QList<bool>{true, false}));
    // The retried answer is written into Shop even though Blog is open.
    EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), "<?php echo 'kept';\n");
    EXPECT_EQ(fileBytes(blog, QStringLiteral("index.php")), blogIndex);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Applied with preservation framing."));
    EXPECT_EQ(transcript(), QStringList{QStringLiteral("Kept the page. Page: about.")});
    // The page list stays Blog's, the open project's, and is not Shop's.
    EXPECT_EQ(state->pages(), ProjectManager::pages(blog));
    EXPECT_EQ(leftovers(), QStringList());

    // A failed retry reports the error in both places.
    QDir(systemModelFolder()).removeRecursively();
    const QString unavailable = VarnelithAIError::foundationUnavailable(
                                    SystemModels::describe(*SystemModels::systemModelUnavailableReason()))
                                    .message();
    flags.clear();
    awaitTask(state->retryWithPreservation(choice));
    // The flag still rises and falls on the failing path.
    EXPECT_EQ(flags, (QList<bool>{true, false}));
    EXPECT_EQ(state->statusLine(), unavailable);
    EXPECT_EQ(transcript().last(), kFailed + unavailable);

    // The choice's project gone: nothing asked, nothing written.
    ProjectManager::deleteProject(shop);
    // Shop deleted: the retry cancels before asking any model.
    awaitTask(state->retryWithPreservation(choice));
    EXPECT_EQ(state->statusLine(), QStringLiteral("The project “Shop” no longer exists — cancelled."));
    EXPECT_EQ(transcript().last(), QStringLiteral("The project “Shop” no longer exists — cancelled."));
    EXPECT_FALSE(state->isRetryingPreservation());
    EXPECT_FALSE(QDir(shop.path()).exists());

    // Without an open project the retry stops silently.
    state->setActiveProject(std::nullopt);
    statusTexts.clear();
    flags.clear();
    awaitTask(state->retryWithPreservation(choice));
    EXPECT_EQ(statusTexts, QStringList());
    EXPECT_EQ(flags, QList<bool>());
}

// Scripted answer writing one file; the tests using it add " Page: index." to its summary in the
// reply.
GenerationResult banner()
{
    return GenerationResult{QStringLiteral("Banner."),
                            {{QStringLiteral("index.php"), QStringLiteral("<?php echo 'banner';\n")}},
                            std::nullopt};
}

// The request keeps the project it started for: another project opened, or
// the kept one deleted, before the model's answer arrives.
TEST_F(EditsTest, RequestKeepsItsProject)
{
    // Replaces the state before `open`, so the opened project belongs to the scripted state.
    scriptAnswer(banner());
    const AppProject shop = open(QStringLiteral("Shop"));
    const AppProject blog = makeProject(QStringLiteral("Blog"));
    ProjectManager::addPage(QStringLiteral("news"), blog);
    const QByteArray blogIndex = fileBytes(blog, QStringLiteral("index.php"));

    QFuture<QString> reply = state->generateEdit(QStringLiteral("add a banner"), ChatIntent::edit);
    // Switches projects while the request runs: the answer must still go to Shop.
    activate(blog);
    EXPECT_EQ(await(reply), QStringLiteral("Banner. Page: index."));
    EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), "<?php echo 'banner';\n");
    EXPECT_EQ(fileBytes(blog, QStringLiteral("index.php")), blogIndex);
    // The page list is Blog's own, including its added "news" page.
    EXPECT_EQ(state->pages(), (QStringList{QStringLiteral("index"), QStringLiteral("news")}));

    activate(shop);
    reply = state->generateEdit(QStringLiteral("add a banner"), ChatIntent::edit);
    // Deleted while the second request is still pending: the result is cancelled and the folder is
    // not recreated.
    ProjectManager::deleteProject(shop);
    const QString gone = QStringLiteral("The project “Shop” no longer exists — cancelled.");
    EXPECT_EQ(await(reply), gone);
    EXPECT_EQ(state->statusLine(), gone);
    EXPECT_FALSE(QDir(shop.path()).exists());
}

// A save still waiting in the editor is flushed before the generated page is
// written, so the editor's older surface never lands over it.
TEST_F(EditsTest, WaitingEditorSaveDoesNotOverwriteTheGeneratedPage)
{
    // Scripted, so the answer arrives without a worker while edits keep the editor's save waiting.
    scriptAnswer(banner());
    const AppProject shop = open(QStringLiteral("Shop"));
    // Gives the editor a surface, so the surface changes below schedule saves.
    state->convertCurrentPageForEditing();
    ASSERT_TRUE(state->editor().surface());

    QFuture<QString> reply = state->generateEdit(QStringLiteral("add a banner"), ChatIntent::edit);
    // The user keeps editing while the model works: every edit restarts the
    // save's debounce, so one is still waiting when the result arrives.
    int edits = 0;
    QElapsedTimer sinceEdit;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (reply.isFinished())
                return true;
            // A new, different surface at most every 100 ms until the reply is done. The first
            // pass edits at once because the timer is not yet started.
            if (!sinceEdit.isValid() || sinceEdit.elapsed() >= 100) {
                state->editorSurfaceDidChange(surfaceWith({text("hello", "Hello " + std::to_string(++edits))}));
                sinceEdit.start();
            }
            return false;
        },
        kRequestWaitMs));
    EXPECT_EQ(await(reply), QStringLiteral("Banner. Page: index."));
    // "Saved" between generating and updated shows the waiting save was flushed before the
    // generated file was written.
    EXPECT_EQ(statusTexts, (QStringList{QStringLiteral("Generating with the system language model…"),
                                        QStringLiteral("Saved “index”."),
                                        QStringLiteral("Updated index.php. Preview is stopped.")}));
    ASSERT_TRUE(TestSupport::TimerMark(EditorSession::saveDelayMs).wait());  // past any debounce
    EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), "<?php echo 'banner';\n");
}

// The three calls that write files, checked alike for write errors below.
enum class WriteStep { request, apply, retry };

struct WriteErrorCase {
    const char* name;
    WriteStep step;
    QString prefix;  // of the reply or message
};

void PrintTo(const WriteErrorCase& c, std::ostream* out) { *out << c.name; }

class WriteErrors : public EditsTest, public ::testing::WithParamInterface<WriteErrorCase> {};

// A file that cannot be written stops the write there: the files before it
// stay written, and the error reaches the status line and the user, for the
// request, the applied proposal and the retry alike.
TEST_P(WriteErrors, AreReportedAndEarlierFilesStay)
{
    // Each case takes one path through the write, set by `step`.
    const WriteErrorCase& c = GetParam();
    const std::vector<GeneratedProjectFile> files = {{QStringLiteral("index.php"), QStringLiteral("<?php echo 'first';\n")},
                                                     {QStringLiteral("assets/site.css"), QStringLiteral("body { color: red; }\n")}};
    // The scripted answer carries the same files as the proposal, so all three steps attempt
    // identical writes.
    scriptAnswer(GenerationResult{QStringLiteral("Restyled."), files, std::nullopt});
    const AppProject shop = open(QStringLiteral("Shop"));
    // A folder where the style sheet goes: the write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(shop.path() + QStringLiteral("/assets/site.css/kept")));
    // `site.css` is written after `index.php`, so the error names it and the first file stays
    // written.
    const QString description =
        QStringLiteral("Could not write “") + shop.path() + QStringLiteral("/assets/site.css”: Is a directory");
    const PreservationChoice choice = choiceFor(shop.name, QStringLiteral("index"), files);
    // Pending in every case; only the request path must leave it in place.
    state->setPendingPreservationChoice(choice);

    QString said;
    switch (c.step) {
    case WriteStep::request:
        said = await(state->generateEdit(QStringLiteral("add a banner"), ChatIntent::edit));
        break;
    case WriteStep::apply:
        state->applyPreservationChoice(choice);
        // `value(0)` yields an empty string if no message was added, failing the comparison
        // instead of crashing.
        said = transcript().value(0);
        break;
    case WriteStep::retry:
        awaitTask(state->retryWithPreservation(choice));
        said = transcript().value(0);
        EXPECT_FALSE(state->isRetryingPreservation());
        break;
    }

    // The user's message is the step's prefix plus the error, while the status line holds the
    // error alone.
    EXPECT_EQ(said, c.prefix + description);
    EXPECT_EQ(state->statusLine(), description);
    EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), "<?php echo 'first';\n");
    // The failed write leaves the folder that blocked it, with its contents.
    EXPECT_TRUE(QFileInfo(shop.path() + QStringLiteral("/assets/site.css/kept")).isDir());
    // A request leaves a pending proposal alone; a decision drops it.
    EXPECT_EQ(state->pendingPreservationChoice().has_value(), c.step == WriteStep::request);
    EXPECT_EQ(leftovers(), QStringList());
}

// The apply path has its own prefix; the request and the retry share `kFailed`.
INSTANTIATE_TEST_SUITE_P(
    Edits, WriteErrors,
    ::testing::Values(WriteErrorCase{"Request", WriteStep::request, kFailed},
                      WriteErrorCase{"ApplyingAProposal", WriteStep::apply,
                                     QStringLiteral("I couldn’t apply the redesign: ")},
                      WriteErrorCase{"RetryWithPreservation", WriteStep::retry, kFailed}),
    [](const ::testing::TestParamInfo<WriteErrorCase>& info) { return std::string(info.param.name); });

// The local model replacing the page instead of editing it: nothing is
// written, the proposal waits with the request's verb, and applying it
// writes the replacement.
TEST_F(EditsTest, LocalModelReplacementWaitsForTheUser)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    const QByteArray before = fileBytes(shop, QStringLiteral("index.php"));
    // The default reply answers every prompt with a whole surface instead of an edit.
    ModelKit::Script script;
    script.defaultReply = R"({"surface": "Fresh", "root": {"type": "Stack", "id": "fresh", "children": )"
                          R"([{"type": "Text", "id": "fresh-text", "text": "Fresh start"}]}})";
    // Local model folder for the `varnelithCore` provider selected below.
    const QString folder = dataHome() + QStringLiteral("/Varnelith/Models/varnelithcore-mlx");
    ModelKit::write(script, std::filesystem::path(QFile::encodeName(folder).toStdString()));
    state->setAiProvider(AIProviderOption::varnelithCore);

    struct Case {
        ChatIntent intent;
        QString verb;
    };
    // Each intent has its own verb, which appears in both the reply and the stored choice.
    for (const Case& c : {Case{ChatIntent::edit, QStringLiteral("editing")},
                          Case{ChatIntent::add, QStringLiteral("adding to")}}) {
        SCOPED_TRACE(c.verb.toStdString());
        // The reply asks the user to choose. The proposal waits, and nothing is written.
        EXPECT_EQ(await(state->generateEdit(QStringLiteral("add a banner"), c.intent)),
                  QStringLiteral("The model proposed replacing this page instead of ") + c.verb
                      + QStringLiteral(" it — choose how to continue."));
        EXPECT_EQ(state->statusLine(), kConflictStatus);
        ASSERT_TRUE(state->pendingPreservationChoice());
        const PreservationChoice& choice = *state->pendingPreservationChoice();
        EXPECT_EQ(choice.verb, c.verb);
        EXPECT_EQ(choice.projectName, QStringLiteral("Shop"));
        EXPECT_EQ(choice.page, QStringLiteral("index"));
        EXPECT_EQ(choice.prompt, QStringLiteral("add a banner"));
        EXPECT_EQ(choice.intent, c.intent);
        // Shop's file is unchanged after each conflict, so nothing is written before the user
        // decides.
        EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), before);
    }

    // Applies the proposal left by the last request (`add` intent), writing the model's
    // replacement page.
    state->applyPreservationChoice(*state->pendingPreservationChoice());
    EXPECT_EQ(state->statusLine(), QStringLiteral("Applied the redesign."));
    EXPECT_TRUE(fileBytes(shop, QStringLiteral("index.php")).contains("Fresh start"));
}

// Stop during a run: the worker is ended, its run folder removed, nothing
// written, and the status line says the request was cancelled.
TEST_F(EditsTest, CancellingARequestStopsTheWorker)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    const QByteArray before = fileBytes(shop, QStringLiteral("index.php"));
    // A system model folder holding only a config file is enough for the request to start a
    // worker, as the wait on the pid file below shows.
    QDir().mkpath(systemModelFolder());
    QFile config(systemModelFolder() + QStringLiteral("/config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{}");
    config.close();
    const QString pidFile = dataHome() + QStringLiteral("/pid");
    const QString script = dataHome() + QStringLiteral("/hanging-worker");
    QFile worker(script);
    ASSERT_TRUE(worker.open(QIODevice::WriteOnly));
    // The worker writes its pid and then loops forever without answering, so only cancellation can
    // end the run.
    worker.write("#!/bin/sh\necho $$ >'" + QFile::encodeName(pidFile) + "'\nwhile :; do sleep 0.1; done\n");
    worker.close();
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Replaces the built-program override from `SetUp` for this test only; `TearDown` clears it.
    AIWorker::setExecutableOverride(script);

    QFuture<QString> reply = state->generateEdit(QStringLiteral("add a banner"), ChatIntent::edit);
    // The pid file appears only once the worker process runs, so cancelling happens mid-run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(pidFile).size() > 0; }, 60000));
    QFile pidText(pidFile);
    ASSERT_TRUE(pidText.open(QIODevice::ReadOnly));
    const long pid = pidText.readAll().trimmed().toLong();
    ASSERT_GT(pid, 0);
    // Cancelling the reply future is the stop the user issues.
    reply.cancel();

    const QString cancelled = CancellationError().message();
    // The status line shows the cancellation error's message.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->statusLine() == cancelled; }, 60000)) << state->statusLine().toStdString();
    // Signal 0 only checks existence: `kill` fails once the worker process is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 60000));
    // The run folder is removed on cancellation too, and Shop's file keeps its bytes.
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(fileBytes(shop, QStringLiteral("index.php")), before);
}

}  // namespace
