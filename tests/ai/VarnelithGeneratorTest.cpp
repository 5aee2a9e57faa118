/*
 * Checks VarnelithGenerator's request paths: the exact job sent to the system models, and failures
 * with their single rerun on the large model. It also covers the bundle provider's two errors,
 * unreadable project files, loading and keeping the local model, cancelling requests, and
 * delivering results to the main thread. Each test builds a project through the GeneratorTest
 * fixture, then drives generateProjectEditNow, or generateProjectEdit for the future form. It
 * compares outcomes, recorded worker jobs and leftovers. Worker runs are answered by run number
 * through answerRun, so a case's result list also fixes which runs can succeed or fail.
 */
#include "GeneratorFixture.h"

#include "ai/AIWorkerJob.h"
#include "ai/CorvanelleReference.h"
#include "ai/SystemModels.h"
#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreError.h"
#include "ai/VarnelithCoreModel.h"
#include "common/FileError.h"
#include "llm/LLMError.h"
#include "project/ProjectManager.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

const QString kInstructions = QStringLiteral("You build small PHP websites.");

// lines holds the page and intent lines. It is empty for the home page with a question. The rest
// is the project, the request, the Corvanelle reference and the file dump, in that order.
QString systemPrompt(const QString& lines, const AppProject& project, const QString& request)
{
    return lines + QStringLiteral("Project: ") + project.name + QStringLiteral("\n\nRequest: ") + request
        + QStringLiteral("\n\n") + CorvanelleReference::promptText() + QStringLiteral("\n\nCurrent project files:\n")
        + ProjectManager::contextDump(project);
}

}  // namespace

// What reaches the system models: the actor's instructions with the reply's
// shape, and page line + intent line + project body; the provider only
// chooses the model, and `preserve` changes nothing.
TEST_F(GeneratorTest, SystemModelsGetTheirExactJob)
{
    placeSystemModel();
    placeLargeModel();
    const AppProject project = createProject(QStringLiteral("Shop"));
    useRecordingWorker();
    VarnelithGenerator generator(kInstructions);
    const QString request = QStringLiteral("add a banner");

    struct Case {
        const char* name;
        AIProviderOption provider;
        QString page;
        ChatIntent intent;
        bool preserve;
        QString lines;
    } cases[] = {
        {"home page, edit", AIProviderOption::foundation, QStringLiteral("index"), ChatIntent::edit, false,
         QStringLiteral("Intent: the user wants to EDIT existing content on the page.\n\n")},
        {"other page, add", AIProviderOption::foundation, QStringLiteral("about"), ChatIntent::add, false,
         QStringLiteral("Page: about.\n\nIntent: the user wants to ADD new content to the page.\n\n")},
        {"delete", AIProviderOption::foundation, QStringLiteral("team-2"), ChatIntent::delete_, false,
         QStringLiteral("Page: team-2.\n\nIntent: the user wants to REMOVE content from the page; return the page "
                        "without it.\n\n")},
        {"general sends no intent line", AIProviderOption::foundation, QStringLiteral("about"), ChatIntent::general,
         false, QStringLiteral("Page: about.\n\n")},
        {"question sends no intent line", AIProviderOption::foundation, QStringLiteral("index"),
         ChatIntent::question, false, QString()},
        {"preserve is ignored", AIProviderOption::foundation, QStringLiteral("index"), ChatIntent::edit, true,
         QStringLiteral("Intent: the user wants to EDIT existing content on the page.\n\n")},
        {"large model, same prompt", AIProviderOption::privateCloud, QStringLiteral("about"), ChatIntent::add, false,
         QStringLiteral("Page: about.\n\nIntent: the user wants to ADD new content to the page.\n\n")},
        {"large model, preserve ignored", AIProviderOption::privateCloud, QStringLiteral("about"), ChatIntent::add,
         true, QStringLiteral("Page: about.\n\nIntent: the user wants to ADD new content to the page.\n\n")},
    };
    // Runs are cleared and run 1 is answered afresh per case, so recordedJobs holds only this
    // case's job.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRuns();
        answerRun(1, editReply());
        // The outcome is not checked here; only the job that was sent matters.
        outcomeOf([&] {
            return generator.generateProjectEditNow(request, project, c.provider, std::nullopt, c.page, c.intent,
                                                    c.preserve);
        });
        const QList<AIWorkerJob> jobs = recordedJobs();
        ASSERT_EQ(jobs.size(), 1);
        // The reply-shape paragraph is appended to the instructions, never to the prompt.
        EXPECT_EQ(jobs[0].instructions, kInstructions + VarnelithGenerator::replyShapeParagraph());
        EXPECT_EQ(jobs[0].prompt, systemPrompt(c.lines, project, request));
        EXPECT_EQ(jobs[0].mode, QStringLiteral("generate"));
        // pcc is true exactly for privateCloud, which is how a run picks the large model.
        EXPECT_EQ(jobs[0].pcc, c.provider == AIProviderOption::privateCloud);
    }
}

// The failures that are settled before or after the first run: which error
// arrives, and how many runs (on which model) it took.
TEST_F(GeneratorTest, SystemModelFailuresAndTheOneRerun)
{
    const AppProject project = createProject(QStringLiteral("Shop"));
    useRecordingWorker();
    VarnelithGenerator generator(kInstructions);
    const QString overflow = QStringLiteral("contextSizeExceeded");

    // Overflow texts with sizes are judged by the excess. prompt=4108 window=4096 is 12 tokens
    // over, no less than the 12-byte request, so the context alone fills the window. prompt=4107
    // is 11 over, so dropping the request would fit and the message tells the user to shorten it.
    // "reply window" marks an overflow while answering.
    struct Case {
        const char* name;
        AIProviderOption provider;
        bool systemModel;
        bool largeModel;
        QList<AIWorkerResult> results;
        Outcome outcome;
        QList<bool> runs;  // pcc of each run, in order
    } cases[] = {
        {"no system model", AIProviderOption::foundation, false, true, {},
         {QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: ")
                                    + SystemModels::describe(SystemModels::UnavailableReason::modelNotReady)
                                    + QLatin1Char('.')},
         {}},
        {"no large model", AIProviderOption::privateCloud, true, false, {},
         {QStringLiteral("ai"), QStringLiteral("The large language model is unavailable. Check its model folder at "
                                               "~/.local/share/Varnelith/LargeModel.")},
         {}},
        {"overflow without a large model", AIProviderOption::foundation, true, false,
         {AIWorkerResult::failure(overflow)},
         {QStringLiteral("ai"), QStringLiteral("This request does not fit in the system model’s context window: use a "
                                               "system model with a larger context window, or add the large language "
                                               "model at ~/.local/share/Varnelith/LargeModel.")},
         {false}},
        // "add a banner" is 12 bytes: a prompt 12 tokens over the window would
        // not fit without it either.
        {"the project context alone fills the window", AIProviderOption::foundation, true, false,
         {AIWorkerResult::failure(overflow + QStringLiteral(" prompt=4108 window=4096"))},
         {QStringLiteral("ai"), QStringLiteral("The project context alone fills the system model’s context window of "
                                               "4096 tokens, so no request fits: use a system model with a larger "
                                               "context window, or add the large language model at "
                                               "~/.local/share/Varnelith/LargeModel.")},
         {false}},
        {"the request's words tip it over", AIProviderOption::foundation, true, false,
         {AIWorkerResult::failure(overflow + QStringLiteral(" prompt=4107 window=4096"))},
         {QStringLiteral("ai"), QStringLiteral("This request and its project context do not fit in the system "
                                               "model’s context window of 4096 tokens. Shorten the request, use a "
                                               "system model with a larger context window, or add the large language "
                                               "model at ~/.local/share/Varnelith/LargeModel.")},
         {false}},
        {"the reply ran out of room", AIProviderOption::foundation, true, false,
         {AIWorkerResult::failure(overflow + QStringLiteral(" reply window=4096"))},
         {QStringLiteral("ai"), QStringLiteral("The reply did not fit in the system model’s context window of 4096 "
                                               "tokens. Ask for a smaller change, use a system model with a larger "
                                               "context window, or add the large language model at "
                                               "~/.local/share/Varnelith/LargeModel.")},
         {false}},
        {"overflow, the second run fails", AIProviderOption::foundation, true, true,
         {AIWorkerResult::failure(overflow), AIWorkerResult::failure(QStringLiteral("the large model broke"))},
         {QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: the large model broke.")},
         {false, true}},
        {"overflow twice is not rerun again", AIProviderOption::foundation, true, true,
         {AIWorkerResult::failure(overflow), AIWorkerResult::failure(overflow)},
         {QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: contextSizeExceeded.")},
         {false, true}},
        {"another failure is not rerun", AIProviderOption::foundation, true, true,
         {AIWorkerResult::failure(QStringLiteral("the folder is broken"))},
         {QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: the folder is broken.")},
         {false}},
        {"the large model's overflow is not rerun", AIProviderOption::privateCloud, true, true,
         {AIWorkerResult::failure(overflow)},
         {QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: contextSizeExceeded.")},
         {true}},
    };
    // Model folders are removed and then placed per case, so each case sees exactly the
    // availability its flags give.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRuns();
        removeSystemModels();
        if (c.systemModel)
            placeSystemModel();
        if (c.largeModel)
            placeLargeModel();
        // Each result answers the run with the same one-based number. A run with no answer of its
        // own would show up as an extra entry in runs.
        for (qsizetype i = 0; i < c.results.size(); ++i)
            answerRun(int(i) + 1, c.results[i]);
        EXPECT_EQ(outcomeOf([&] {
                      return generator.generateProjectEditNow(QStringLiteral("add a banner"), project, c.provider,
                                                              std::nullopt, QStringLiteral("index"), ChatIntent::edit,
                                                              false);
                  }),
                  c.outcome);
        // false marks a system-model run and true a large-model run.
        QList<bool> runs;
        for (const AIWorkerJob& job : recordedJobs())
            runs << job.pcc;
        // Only an overflow on the system model with a large model present adds a second run. Every
        // other case stops after one run or before any run.
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// The bundle provider never starts a worker: not even a run folder appears.
TEST_F(GeneratorTest, BundleProviderEndsInOneOfItsTwoErrors)
{
    placeSystemModel();
    placeLargeModel();
    const AppProject project = createProject(QStringLiteral("Shop"));
    useRecordingWorker();
    // A manifest that is a JSON object counts as a valid bundle, whatever its keys. An array
    // manifest and a folder without a manifest both count as missing.
    const QString bundle = scratch(QStringLiteral("bundles/Site.aimodel"));
    writeFile(bundle + QStringLiteral("/Manifest.json"), "{\"name\": \"site\"}");
    const QString notObject = scratch(QStringLiteral("bundles/List.aimodel"));
    writeFile(notObject + QStringLiteral("/Manifest.json"), "[1]");
    const QString empty = scratch(QStringLiteral("bundles/Empty.aimodel"));
    QDir().mkpath(empty);

    // Both errors are settled by inspecting the folder alone. One means no usable bundle, the
    // other a valid bundle with no adapter.
    const Outcome missing{QStringLiteral("ai"),
                          QStringLiteral("Choose an exported model bundle folder in Settings before using this "
                                         "provider.")};
    const Outcome adapter{QStringLiteral("ai"),
                          QStringLiteral("This model bundle is detected and available to Varnelith, but it needs a "
                                         "model-specific native inference adapter before it can generate app "
                                         "edits.")};
    struct Case {
        const char* name;
        std::optional<QString> location;
        Outcome outcome;
    } cases[] = {
        {"no folder chosen", std::nullopt, missing},
        {"a folder that does not exist", scratch(QStringLiteral("bundles/Gone.aimodel")), missing},
        {"a folder without a manifest", empty, missing},
        {"a manifest that is no object", notObject, missing},
        {"a valid bundle", bundle, adapter},
        {"a valid bundle as a file address", QUrl::fromLocalFile(bundle).toString(), adapter},
    };
    VarnelithGenerator generator(kInstructions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] {
                      return generator.generateProjectEditNow(QStringLiteral("add a banner"), project,
                                                              AIProviderOption::coreAI, c.location,
                                                              QStringLiteral("index"), ChatIntent::edit, false);
                  }),
                  c.outcome);
        EXPECT_EQ(recordedJobs().size(), 0);
        EXPECT_EQ(leftovers(), QStringList());
    }
    // Bundle requests never load the local model either.
    EXPECT_EQ(generator.varnelithCore(), nullptr);
}

// A page file of the context dump that is not text ends every provider with
// the file error, before any model or bundle is asked.
TEST_F(GeneratorTest, UnreadableProjectFileFailsEveryProvider)
{
    placeSystemModel();
    placeLargeModel();
    const AppProject project = createProject(QStringLiteral("Shop"));
    useRecordingWorker();
    // index.php is given content that is not valid UTF-8. The context dump reads this file, and
    // the expected message names its full path.
    writeFile(project.path() + QStringLiteral("/index.php"), "<?php echo 'caf\xe9';\n");
    const QString bundle = scratch(QStringLiteral("bundles/Site.aimodel"));
    // An empty-object manifest would otherwise bring the bundle provider to its adapter error, so
    // the file error must be raised before the bundle is checked.
    writeFile(bundle + QStringLiteral("/Manifest.json"), "{}");
    const QString expected = QStringLiteral("The file “%1” couldn’t be read because it isn’t valid UTF-8 text.")
                                 .arg(project.path() + QStringLiteral("/index.php"));

    VarnelithGenerator generator(kInstructions);
    // Every provider gets the same bundle location and preserve flag, and each must end in the
    // same file error.
    for (const AIProviderOption provider : {AIProviderOption::varnelithCore, AIProviderOption::foundation,
                                            AIProviderOption::privateCloud, AIProviderOption::coreAI}) {
        SCOPED_TRACE(provider.rawValue().toStdString());
        EXPECT_EQ(outcomeOf([&] {
                      return generator.generateProjectEditNow(QStringLiteral("add a banner"), project, provider,
                                                              bundle, QStringLiteral("index"), ChatIntent::edit, true);
                  }),
                  (Outcome{QStringLiteral("file"), expected}));
    }
    // No provider started a worker job.
    EXPECT_EQ(recordedJobs().size(), 0);
}

// The local model's folder lookup and loading, in a request and in the
// preparation at start-up.
TEST_F(GeneratorTest, LocalModelLookupAndLoading)
{
    const AppProject project = createProject(QStringLiteral("Shop"));
    VarnelithGenerator generator(kInstructions);
    const auto request = [&] {
        return outcomeOf([&] {
            return generator.generateProjectEditNow(QStringLiteral("add a banner"), project,
                                                    AIProviderOption::varnelithCore, std::nullopt,
                                                    QStringLiteral("index"), ChatIntent::edit, false);
        });
    };

    // No folder: preparing does nothing, a request names the install.
    EXPECT_NO_THROW(generator.prepareVarnelithCoreNow());
    // With no folder, preparing stores nothing and throws nothing.
    EXPECT_EQ(generator.varnelithCore(), nullptr);
    // The doubled full stop comes from the install note's own ending plus the full stop appended
    // after every wrapped reason.
    EXPECT_EQ(request(), (Outcome{QStringLiteral("ai"),
                                  QStringLiteral("VarnelithCore is unavailable: The surface specialist is an optional "
                                                 "install. Place the varnelithcore-mlx model folder in "
                                                 "~/.local/share/Varnelith/Models to enable it..")}));

    // A broken folder: preparing throws the runtime's error as it stands, a
    // request wraps its description; neither stores anything.
    writeFile(localModelFolder() + QStringLiteral("/config.json"), "{\"model_type\": ");
    // Keeps the runtime's text so the request's wrapped message and the future's error can both be
    // compared with it.
    std::string loadError;
    try {
        generator.prepareVarnelithCoreNow();
        ADD_FAILURE() << "prepared a broken folder";
    } catch (const llm::LLMError& e) {
        // A config.json cut off mid-value is reported as configInvalid.
        EXPECT_EQ(e.kind(), llm::LLMError::Case::configInvalid);
        loadError = e.what();
    }
    EXPECT_EQ(generator.varnelithCore(), nullptr);
    // The request form wraps the same text as "VarnelithCore is unavailable: " plus the error plus
    // a full stop. It stores nothing, as the next check shows.
    EXPECT_EQ(request(), (Outcome{QStringLiteral("ai"), QStringLiteral("VarnelithCore is unavailable: ")
                                                            + QString::fromStdString(loadError) + QLatin1Char('.')}));
    EXPECT_EQ(generator.varnelithCore(), nullptr);
    EXPECT_FALSE(loadError.empty());

    // The future form carries the same error.
    try {
        // waitForFinished rethrows the exception the future stored, so the same LLMError arrives
        // here.
        generator.prepareVarnelithCore().waitForFinished();
        ADD_FAILURE() << "prepared a broken folder";
    } catch (const llm::LLMError& e) {
        EXPECT_EQ(std::string(e.what()), loadError);
    }
}

// Prepared once, the model stays: a folder damaged afterwards is never read
// again, by a second preparation or by a request, whose turn runs on the
// model already loaded (this one has no chat template, so the turn fails
// with the local model's own error, passed on unchanged).
TEST_F(GeneratorTest, PreparedModelIsKeptAndUsed)
{
    const AppProject project = createProject(QStringLiteral("Shop"));
    ModelKit::Script script;
    script.defaultReply = "{}";
    // Without a chat template every turn throws. The request's outcome therefore shows that it ran
    // a turn on the loaded model.
    script.chatTemplate = false;
    writeLocalModel(script);

    VarnelithGenerator generator(kInstructions);
    generator.prepareVarnelithCore().waitForFinished();
    const std::shared_ptr<VarnelithCoreModel> loaded = generator.varnelithCore();
    ASSERT_NE(loaded, nullptr);

    // After the model is loaded, the folder is damaged so a reread would fail. A quiet second
    // preparation and an unchanged pointer show the folder was not read again.
    writeFile(localModelFolder() + QStringLiteral("/config.json"), "garbage");
    EXPECT_NO_THROW(generator.prepareVarnelithCoreNow());
    EXPECT_EQ(generator.varnelithCore(), loaded);

    const Outcome outcome = outcomeOf([&] {
        return generator.generateProjectEditNow(QStringLiteral("add a banner"), project,
                                                AIProviderOption::varnelithCore, std::nullopt,
                                                QStringLiteral("index"), ChatIntent::edit, false);
    });
    // Kind core is the local model's own error passed on unchanged, not an ai wrapper around a
    // load failure.
    EXPECT_EQ(outcome.kind, QStringLiteral("core")) << outcome.text.toStdString();
    EXPECT_EQ(generator.varnelithCore(), loaded);
}

// Two preparations at once: each loads (the field is still empty for both)
// and the one that finishes last is kept; neither fails.
TEST_F(GeneratorTest, OverlappingPreparationsBothSucceed)
{
    ModelKit::Script script;
    script.defaultReply = "{}";
    writeLocalModel(script);
    VarnelithGenerator generator(kInstructions);
    QFuture<void> first = generator.prepareVarnelithCore();
    QFuture<void> second = generator.prepareVarnelithCore();
    EXPECT_NO_THROW(first.waitForFinished());
    EXPECT_NO_THROW(second.waitForFinished());
    // Only checks that some model is stored, not which of the two preparations stored it.
    EXPECT_NE(generator.varnelithCore(), nullptr);
}

// Requests overlap: one finishes while another waits for its worker, and
// cancelling the waiting one's future ends its worker.
TEST_F(GeneratorTest, CancellingARequestEndsItsWorker)
{
    placeSystemModel();
    const AppProject project = createProject(QStringLiteral("Shop"));
    useRecordingWorker();
    // Workers started from here on do not finish on their own. The later check that slow is still
    // running relies on this.
    hangWorkers();
    VarnelithGenerator generator(kInstructions);
    const auto edit = [&] {
        return generator.generateProjectEdit(QStringLiteral("add a banner"), project, AIProviderOption::foundation,
                                             std::nullopt, QStringLiteral("index"), ChatIntent::edit, false);
    };

    QFuture<GenerationResult> slow = edit();
    // The worker's process id. kill(pid, 0) sends no signal and only tests whether the process
    // still exists.
    const long pid = waitForWorkerPid();
    ASSERT_GT(pid, 0);

    // A second request on the same generator, using the bundle provider with no location, finishes
    // with its error while the first request still waits.
    QFuture<GenerationResult> bundle =
        generator.generateProjectEdit(QStringLiteral("add a banner"), project, AIProviderOption::coreAI,
                                      std::nullopt, QStringLiteral("index"), ChatIntent::edit, false);
    EXPECT_EQ(futureOutcome(bundle),
              (Outcome{QStringLiteral("ai"), QStringLiteral("Choose an exported model bundle folder in Settings "
                                                            "before using this provider.")}));
    EXPECT_TRUE(slow.isRunning());
    EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "the worker ended before it was cancelled";

    // Cancelling the future must end the worker process and leave no leftovers.
    slow.cancel();
    // Through the future, a cancellation has empty text. The blocking form below carries a
    // message.
    EXPECT_EQ(futureOutcome(slow), (Outcome{QStringLiteral("cancelled"), {}}));
    EXPECT_TRUE(slow.isCanceled());
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the worker outlived its request";
    EXPECT_EQ(leftovers(), QStringList());

    // The blocking form throws the cancellation itself.
    clearRuns();
    // The stop check reads this flag. It is set only after a worker has started, so the request is
    // stopped mid-run.
    std::atomic<bool> stopped = false;
    Outcome blocking;
    // generateProjectEditNow blocks, so it runs on its own thread. This thread waits for the
    // worker to start and then raises the flag.
    std::thread caller([&] {
        blocking = outcomeOf([&] {
            return generator.generateProjectEditNow(QStringLiteral("add a banner"), project,
                                                    AIProviderOption::foundation, std::nullopt,
                                                    QStringLiteral("index"), ChatIntent::edit, false,
                                                    [&] { return stopped.load(); });
        });
    });
    const long second = waitForWorkerPid();
    stopped = true;
    caller.join();
    EXPECT_GT(second, 0);
    EXPECT_EQ(blocking, (Outcome{QStringLiteral("cancelled"), QStringLiteral("The request was cancelled.")}));
    // The second worker is gone once the blocking call has returned.
    EXPECT_NE(::kill(pid_t(second), 0), 0);
}

// The application state never blocks on a request: it attaches a
// continuation with a main-thread context object, which runs on the main
// thread once the request has ended, its error in hand.
TEST_F(GeneratorTest, OutcomesReachTheMainThread)
{
    // QCoreApplication needs argc and argv to outlive it, and these locals do.
    int argc = 1;
    char name[] = "test_ai";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const AppProject project = createProject(QStringLiteral("Shop"));
    VarnelithGenerator generator(kInstructions);

    // context lives on the main thread, so the continuation attached with it is queued to run
    // there.
    QObject context;
    QThread* ranOn = nullptr;
    Outcome seen;
    generator
        .generateProjectEdit(QStringLiteral("add a banner"), project, AIProviderOption::coreAI, std::nullopt,
                             QStringLiteral("index"), ChatIntent::edit, false)
        .then(&context, [&](QFuture<GenerationResult> finished) {
            ranOn = QThread::currentThread();
            seen = futureOutcome(finished);
            QCoreApplication::quit();
        });
    // Only a continuation that never runs meets this.
    QTimer::singleShot(120000, &application, &QCoreApplication::quit);
    // exec returns when the continuation calls quit, or after the 120000 ms (two-minute) timer
    // fires.
    application.exec();
    // The application's thread is the one that created it, which is this test's thread.
    EXPECT_EQ(ranOn, application.thread());
    EXPECT_EQ(seen, (Outcome{QStringLiteral("ai"), QStringLiteral("Choose an exported model bundle folder in "
                                                                  "Settings before using this provider.")}));
}
