/*
 * Tests two things: how the system and large model folders are found through the XDG data
 * directories, and how a model worker bounds prompts by the model's context window and reports
 * broken model folders. The lookup tests set XDG_DATA_HOME and XDG_DATA_DIRS through
 * EnvironmentScope over fresh temporary roots. Folders are asked for anew on each call, so a
 * folder made or removed between calls is seen at once. The worker tests write a scripted model
 * folder with ModelKit and sometimes damage it. They then compare what runJob returns with an
 * expected reply or failure text.
 */
#include "ai/SystemModels.h"

#include "common/Platform.h"
#include "llm/ChatSession.h"
#include "llm/ModelContainer.h"
#include "support/QtPrinters.h"
#include "WorkerTestSupport.h"

#include <QDir>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace {

// Puts a model folder (with config.json, or without when `complete` is false) at `path`.
void makeModel(const QString& path, bool complete = true)
{
    // mkpath also makes every missing parent, so a folder without config.json still exists on
    // disk; the incomplete cases rely on that.
    QDir().mkpath(path);
    if (complete) {
        QFile config(path + QStringLiteral("/config.json"));
        // A fatal assertion inside a void helper returns only from the helper, so the calling test
        // carries on.
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The lookup cases differ only in whether config.json exists, so an empty JSON object is
        // enough content.
        config.write("{}");
    }
}

}  // namespace

TEST(SystemModels, DataDirectoriesFollowXdgRules)
{
    EnvironmentScope env;
    // Unset and empty both fall back to /usr/local/share then /usr/share. A trailing slash is
    // dropped, so "/opt/a/" gives "/opt/a". In "rel::/x:./y:/z" the relative entries and the empty
    // one are skipped, leaving /x and /z. A value with only relative entries gives an empty list,
    // not the defaults.
    struct Case {
        const char* name;
        std::optional<QString> value;
        QStringList expected;
    } cases[] = {
        {"unset", std::nullopt, {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}},
        {"empty", QString(), {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}},
        {"in order", QStringLiteral("/opt/b:/opt/a/"), {QStringLiteral("/opt/b"), QStringLiteral("/opt/a")}},
        {"relative and empty entries", QStringLiteral("rel::/x:./y:/z"), {QStringLiteral("/x"), QStringLiteral("/z")}},
        {"only relative", QStringLiteral("share"), {}},
    };
    // Every case sets or unsets the variable before asking, so no case sees the value left by the
    // one before it.
    for (const auto& c : cases) {
        if (c.value)
            env.set("XDG_DATA_DIRS", *c.value);
        else
            env.unset("XDG_DATA_DIRS");
        // The lists are compared whole, so both the entries and their order must match.
        EXPECT_EQ(Platform::dataDirectories(), c.expected) << c.name;
    }
}

// Which folder counts: the data home's Varnelith/… first, then each data
// dir's varnelith/… in order, only with config.json; relative entries never.
TEST(SystemModels, FolderLookup)
{
    struct Case {
        const char* name;
        QStringList complete;  // relative to a fresh root
        QStringList incomplete;
        QString dataDirs;  // ':'-separated, relative to the root unless they start with '.'
        QString expectedSystem;  // relative to the root, empty: none
        // Same convention as expectedSystem, for the LargeModel folder. The "spelling per place"
        // row puts lowercase varnelith under the data home and Varnelith under a data dir, and
        // expects neither, so each place has its own spelling.
        QString expectedLarge;
    } cases[] = {
        {"nothing", {}, {}, QStringLiteral("a:b"), {}, {}},
        {"data home first",
         {QStringLiteral("home/Varnelith/SystemModel"), QStringLiteral("a/varnelith/SystemModel")}, {},
         QStringLiteral("a"), QStringLiteral("home/Varnelith/SystemModel"), {}},
        {"data dirs in order",
         {QStringLiteral("b/varnelith/SystemModel"), QStringLiteral("a/varnelith/SystemModel")}, {},
         QStringLiteral("a:b"), QStringLiteral("a/varnelith/SystemModel"), {}},
        {"second data dir", {QStringLiteral("b/varnelith/SystemModel")}, {}, QStringLiteral("a:b"),
         QStringLiteral("b/varnelith/SystemModel"), {}},
        {"without config.json passed over", {QStringLiteral("b/varnelith/SystemModel")},
         {QStringLiteral("home/Varnelith/SystemModel"), QStringLiteral("a/varnelith/SystemModel")},
         QStringLiteral("a:b"), QStringLiteral("b/varnelith/SystemModel"), {}},
        {"relative entry ignored", {QStringLiteral("rel/varnelith/SystemModel")}, {}, QStringLiteral(".rel"), {}, {}},
        {"spelling per place",
         {QStringLiteral("home/varnelith/SystemModel"), QStringLiteral("a/Varnelith/SystemModel")}, {},
         QStringLiteral("a"), {}, {}},
        {"the two folders apart",
         {QStringLiteral("a/varnelith/LargeModel"), QStringLiteral("home/Varnelith/SystemModel")}, {},
         QStringLiteral("a"), QStringLiteral("home/Varnelith/SystemModel"), QStringLiteral("a/varnelith/LargeModel")},
        {"large model at home first",
         {QStringLiteral("home/Varnelith/LargeModel"), QStringLiteral("a/varnelith/LargeModel")}, {},
         QStringLiteral("a"), {}, QStringLiteral("home/Varnelith/LargeModel")},
    };
    // The lookup resolves relative entries against the current directory, so each case moves it
    // into its own root and restores it afterwards.
    const QString startDir = QDir::currentPath();
    for (const auto& c : cases) {
        TestSupport::TempDir root;
        EnvironmentScope env;
        QDir::setCurrent(root.path());  // where a relative entry would point
        for (const QString& folder : c.complete)
            makeModel(root.file(folder));
        for (const QString& folder : c.incomplete)
            makeModel(root.file(folder), false);
        QStringList dirs;
        for (const QString& entry : c.dataDirs.split(QLatin1Char(':')))
            dirs << (entry.startsWith(QLatin1Char('.')) ? entry.mid(1) : root.file(entry));
        // The data home is root/home, where the capitalised Varnelith spelling is looked for.
        env.set("XDG_DATA_HOME", root.file(QStringLiteral("home")));
        env.set("XDG_DATA_DIRS", dirs.join(QLatin1Char(':')));
        // An empty expectation stays an empty QString, meaning no folder. Any other expectation is
        // made absolute under this case's root.
        auto expected = [&](const QString& relative) { return relative.isEmpty() ? QString() : root.file(relative); };
        EXPECT_EQ(SystemModels::systemModelFolder(), expected(c.expectedSystem)) << c.name;
        EXPECT_EQ(SystemModels::largeModelFolder(), expected(c.expectedLarge)) << c.name;
        // Availability must agree with the folder lookup in every row.
        EXPECT_EQ(SystemModels::isSystemModelAvailable(), !c.expectedSystem.isEmpty()) << c.name;
        EXPECT_EQ(SystemModels::isLargeModelAvailable(), !c.expectedLarge.isEmpty()) << c.name;
        // Restored inside the loop so the next case starts from the original directory.
        QDir::setCurrent(startDir);
    }
}

// Nothing is remembered: a folder that appears (or goes) is seen by the next question.
TEST(SystemModels, FolderAddedLaterIsFound)
{
    TestSupport::TempDir root;
    EnvironmentScope env;
    env.set("XDG_DATA_HOME", root.file(QStringLiteral("home")));
    env.set("XDG_DATA_DIRS", root.file(QStringLiteral("share")));
    // ASSERT, because the checks below only make sense when the lookup starts from no folder at
    // all.
    ASSERT_EQ(SystemModels::systemModelUnavailableReason(), SystemModels::UnavailableReason::modelNotReady);
    // The text names the usual home path, not the XDG_DATA_HOME set above.
    EXPECT_EQ(SystemModels::describe(SystemModels::UnavailableReason::modelNotReady),
              QStringLiteral("model not ready — add a system model folder at ~/.local/share/Varnelith/SystemModel"));
    // A data dir entry, so the lowercase varnelith spelling applies.
    const QString folder = root.file(QStringLiteral("share/varnelith/SystemModel"));
    makeModel(folder);
    // No reason means the system model counts as available.
    EXPECT_EQ(SystemModels::systemModelUnavailableReason(), std::nullopt);
    EXPECT_EQ(SystemModels::systemModelFolder(), folder);
    QDir(folder).removeRecursively();
    // Once the folder is removed, the very next lookup returns an empty path.
    EXPECT_EQ(SystemModels::systemModelFolder(), QString());
}

namespace {

// Repeats the 60-byte sentence and cuts the result to exactly `bytes`. For 70, two sentences (120
// bytes) are cut to 70. The test asserts the fill is not negative before calling.
std::string filler(int bytes)
{
    const std::string sentence = "The quick brown fox jumps over the lazy dog; then it rests. ";
    std::string out;
    while (out.size() < size_t(bytes))
        out += sentence;
    out.resize(size_t(bytes));
    return out;
}

// Rewrites a JSON file of a model folder.
void editJson(const std::filesystem::path& file, const std::function<void(nlohmann::json&)>& edit)
{
    const QString path = QString::fromStdString(file.string());
    // Parses the whole file, so a file that is not JSON throws from nlohmann::json here.
    nlohmann::json json = nlohmann::json::parse(TestSupport::readFile(path).toStdString());
    edit(json);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncate matters: without it, a result shorter than the old file would leave the old file's
    // tail behind. The output is indented by two spaces.
    out.write(QByteArray::fromStdString(json.dump(2)));
}

// Drops one tensor from a safetensors header; the header keeps its length
// (padded with spaces) so that the data offsets stay right.
void dropTensor(const std::filesystem::path& file, const std::string& name)
{
    const QString path = QString::fromStdString(file.string());
    QByteArray bytes = TestSupport::readFile(path);
    ASSERT_GE(bytes.size(), 8);
    quint64 length = 0;
    // The first 8 bytes hold the header length as a little-endian 64-bit integer. Walking from
    // byte 7 down to 0 makes byte 0 the lowest. For bytes 0x10 00 00 00 00 00 00 00 the length is
    // 16.
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | quint8(bytes[i]);
    nlohmann::json header = nlohmann::json::parse(bytes.mid(8, qsizetype(length)).toStdString());
    // erase returns how many keys it removed, so 1 proves the tensor was in the header.
    ASSERT_EQ(header.erase(name), 1u) << name;
    QByteArray text = QByteArray::fromStdString(header.dump());
    // The header without the tensor is shorter. For example, with a length of 400 and a new dump
    // of 350 bytes, 50 spaces are added.
    text.append(QByteArray(qsizetype(length) - text.size(), ' '));
    // Same start and same length, so every byte after 8 + length, the tensor data, stays where it
    // was.
    bytes.replace(8, qsizetype(length), text);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

}  // namespace

// The model's own window is the only bound, on both models: a prompt and a
// reply that fill it exactly are answered, one token more overflows. The
// system model reports the overflow by its fixed text, the large one by its
// description. The prompt's tokens are counted with the job's instructions
// as the system message, so the edges only hold when the worker puts them there.
TEST_F(ModelWorkerFixture, ContextWindowBoundsPromptAndReply)
{
    using TestSupport::ModelKit;
    // The scripted reply for any prompt containing TALLY; its token count is the reply size in the
    // arithmetic below.
    const std::string tally = "one two three four five six seven eight nine ten";
    const QString instructions = QStringLiteral("Count for me.");
    struct Model {
        int window;
        int prompt0;  // tokens of the prompt without filler
        int reply;    // tokens of the scripted reply
    } models[2];
    // Index false is the system model and true the large one. Each is written once here only to
    // measure its template and reply sizes.
    for (const bool large : {false, true}) {
        ModelKit::Script script;
        script.rules = {{"TALLY", tally}};
        script.defaultReply = "No tally.";
        script.contextWindow = large ? 224 : 192;
        const ModelKit::Folder folder = writeModel(large, script);
        const auto container = ModelKit::load(folder.path);
        // The prompt's base cost: the chat template over the instructions as system message and
        // "TALLY " as user message, before any filler.
        const int prompt0 = int(container->tokenizer()
                                    ->applyChatTemplate({{"system", instructions.toStdString()}, {"user", "TALLY "}})
                                    .size());
        // The reply size is taken as the length of the folder's first reply chunk.
        models[large] = {script.contextWindow, prompt0, int(folder.replyChunks[0].size())};
        // The rows with spare -reply and -1 only test different edges when the reply is several
        // tokens long.
        ASSERT_GT(models[large].reply, 3);
    }
    // The system model's failure text starts with this fixed word.
    const QString overflow = QStringLiteral("contextSizeExceeded");
    struct Row {
        const char* name;
        bool large;
        int spare;  // window minus prompt and reply tokens
        bool answered;
    } rows[] = {
        {"system: prompt and reply just fit", false, 0, true},
        {"system: reply reaches the window", false, -1, false},
        {"system: prompt fills the window", false, -models[0].reply, false},
        {"system: prompt over the window", false, -models[0].reply - 1, false},
        {"large: prompt and reply just fit", true, 0, true},
        {"large: reply reaches the window", true, -1, false},
        {"large: prompt over the window", true, -models[1].reply - 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Model& model = models[row.large];
        // Each filler byte counts as one token, as promptTokens below assumes. For example, with
        // window 192, prompt0 30 and reply 10: spare 0 gives fill 152, exactly filling the window,
        // and spare -1 gives 153, one token over.
        const int fill = model.window - model.prompt0 - model.reply - row.spare;
        ASSERT_GE(fill, 0);
        const QString prompt = QStringLiteral("TALLY ") + QString::fromStdString(filler(fill));
        // The system model's overflow says whether the prompt left no room
        // for a reply, and how large it was.
        const int promptTokens = model.prompt0 + fill;
        const QString systemOverflow =
            overflow
            + (promptTokens >= model.window ? QStringLiteral(" prompt=%1").arg(promptTokens) : QStringLiteral(" reply"))
            + QStringLiteral(" window=%1").arg(model.window);
        const JobOutcome expected =
            row.answered ? reply(QString::fromStdString(tally))
            : row.large  ? failure(QStringLiteral("The request does not fit in the model's context window of %1 tokens.")
                                       .arg(model.window))
                         : failure(systemOverflow);
        EXPECT_EQ(runJob(instructions, prompt, row.large), expected);
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// Folders the worker finds but cannot run: each fails with its own
// description, never with the text of a missing model. The runtime itself
// still loads a folder that does not give its window.
TEST_F(ModelWorkerFixture, BrokenFoldersReportTheirFault)
{
    using TestSupport::ModelKit;
    // The system model's folder; every row damages this same path.
    const std::filesystem::path folder = modelFolder(false);
    const QString folderText = QString::fromStdString(folder.string());
    // Builds a damage step that removes one key from config.json.
    const auto withoutKey = [](const char* key) {
        return [key](const std::filesystem::path& f) {
            editJson(f / "config.json", [key](nlohmann::json& j) { j.erase(key); });
        };
    };
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        bool chatTemplate;
        QString error;
    } rows[] = {
        {"no context window", withoutKey("max_position_embeddings"), true,
         QStringLiteral("The model in “%1” does not give its context window: its config.json has no "
                        "“max_position_embeddings”.")
             .arg(folderText)},
        {"context window as text",
         [](const std::filesystem::path& f) {
             // The window is given as a JSON string rather than a number.
             editJson(f / "config.json", [](nlohmann::json& j) { j["max_position_embeddings"] = "4096"; });
         },
         true, QStringLiteral("config.json: \"max_position_embeddings\" is not an integer")},
        {"config not JSON",
         [](const std::filesystem::path& f) {
             QFile config(QString::fromStdString((f / "config.json").string()));
             ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Cut off in the middle, so config.json no longer parses.
             config.write("{\"model_type\": ");
         },
         true, QStringLiteral("config.json: not valid JSON")},
        {"missing size", withoutKey("hidden_size"), true, QStringLiteral("config.json: missing \"hidden_size\"")},
        {"missing tensor", [](const std::filesystem::path& f) { dropTensor(f / "model.safetensors", "model.norm.weight"); },
         true, QStringLiteral("model.safetensors: missing tensor \"model.norm.weight\"")},
        {"no chat template", {}, false,
         QStringLiteral("The tokenizer has no chat template: the model folder provides none in "
                        "tokenizer_config.json or chat_template.jinja.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ModelKit::Script script;
        script.rules = {{"PING", "pong"}};
        script.defaultReply = "hello";
        // Only the last row turns the chat template off; that row has no damage step.
        script.chatTemplate = row.chatTemplate;
        // Each row writes the model afresh, so one row's damage does not reach the next.
        writeModel(false, script);
        // An empty std::function converts to false, so rows without damage skip this call.
        if (row.damage)
            row.damage(folder);
        EXPECT_EQ(runJob(QStringLiteral("Be brief."), QStringLiteral("Say PING."), false), failure(row.error));
    }

    ModelKit::Script script;
    script.rules = {{"PING", "pong"}};
    const ModelKit::Folder written = writeModel(false, script);
    // The same missing key as the first row, but the folder is loaded without the worker.
    // ChatSession over ModelKit::load still answers "pong", so the window check belongs to the
    // worker.
    withoutKey("max_position_embeddings")(written.path);
    llm::ChatSession session(ModelKit::load(written.path), "Be brief.");
    EXPECT_EQ(session.respond("Say PING."), "pong");
}
