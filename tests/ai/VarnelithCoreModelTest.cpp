/*
 * Tests VarnelithCoreModel, which finds its model folder among the application's resources and
 * runs generate, completeSurface and fixSurface turns over it. Each test writes a scripted
 * ModelKit folder, whose reply is picked by trigger text that occurs in the conversation, then
 * loads the model through VarnelithCoreModel::init. The cases check the exact prompt texts, how
 * replies are cut and trimmed, which completions are kept, and the error kinds and messages. They
 * also check concurrent use from two threads and stopping through a StopCheck that counts its
 * calls.
 */
#include "ModelFolders.h"

#include "ai/TransformersLoader.h"
#include "ai/VarnelithCoreError.h"
#include "ai/VarnelithCoreModel.h"
#include "common/CancellationError.h"
#include "common/Platform.h"
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "llm/TokenizerError.h"
#include "support/ModelKit.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using TestSupport::ModelKit;
namespace fs = std::filesystem;

namespace {

// Prefix of generationFailed messages; the underlying error's text follows it.
const QString kGenerationFailed = QStringLiteral("VarnelithCore could not generate a reply: ");

// A stop check that answers true from its `firesAt`-th call on.
struct CountingStop {
    int firesAt;
    // Shared so that copies of the check handed to the model and the test itself see one counter;
    // the test reads it after the turn.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    StopCheck check() const
    {
        // With firesAt 3, the first two calls answer false and the third and every later call
        // true.
        return [calls = calls, firesAt = firesAt] { return ++*calls >= firesAt; };
    }
};

// Text without any trigger, `bytes` long (one token a byte in the kit's tokenizer).
std::string filler(size_t bytes)
{
    const std::string sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    std::string out;
    while (out.size() < bytes)
        out += sentence;
    // Cut to exactly `bytes`, so filler(3000) adds 3000 tokens of prompt.
    out.resize(bytes);
    return out;
}

// The model folder sits where the lookup finds it: in the application's
// resources, with Application Support pointing at an empty folder.
class VarnelithCoreModelTest : public ModelFolders {
protected:
    fs::path folder() const { return fs::path(resources.toStdString()) / "varnelithcore-mlx"; }
    ModelKit::Folder write(const ModelKit::Script& script) const
    {
        // Removing the old folder first keeps files from a previous write out of this one.
        fs::remove_all(folder());
        return ModelKit::write(script, folder());
    }
    std::shared_ptr<VarnelithCoreModel> load(const ModelKit::Script& script) const
    {
        write(script);
        // init is given no path; it must find the folder written just above.
        return VarnelithCoreModel::init();
    }
};

// Turns of each kind, run by the table tests below.
using Turn = std::function<QString(const VarnelithCoreModel&, const StopCheck&)>;

}  // namespace

TEST_F(VarnelithCoreModelTest, LoadingFailsWithoutFolderAndPassesRuntimeErrorsOn)
{
    // Before any write there is no folder, so init throws bundleNotFound.
    try {
        VarnelithCoreModel::init();
        ADD_FAILURE() << "loaded without a model folder";
    } catch (const VarnelithCoreError& e) {
        EXPECT_EQ(e.kind(), VarnelithCoreError::Case::bundleNotFound);
        EXPECT_EQ(e.message(), "The VarnelithCore model folder was not found.");
    }

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        llm::LLMError::Case kind;
    };
    const Case cases[] = {
        {"broken config.json", [](const fs::path& f) { std::ofstream(f / "config.json") << "{\"model_type\": "; },
         llm::LLMError::Case::configInvalid},
        {"missing tensor",
         [](const fs::path& f) {
             // Renamed in the header (same length, so every offset stays): the
             // model's final norm is no longer there.
             std::fstream file(f / "model.safetensors", std::ios::in | std::ios::out | std::ios::binary);
             // Reads the first 4096 bytes, enough to reach the name in the kit's header;
             // "model.norm.unused" has the same length as the name it overwrites.
             std::string head(4096, '\0');
             file.read(head.data(), static_cast<std::streamsize>(head.size()));
             const size_t at = head.find("model.norm.weight");
             ASSERT_NE(at, std::string::npos);
             // If the file is shorter than 4096 bytes, the read sets eof and fail, and seekp and
             // the write would then do nothing until the flags are cleared.
             file.clear();
             file.seekp(static_cast<std::streamoff>(at));
             file << "model.norm.unused";
         },
         llm::LLMError::Case::weightsInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelKit::Script script;
        script.defaultReply = "{}";
        write(script);
        c.damage(folder());
        std::string direct;
        try {
            // Loads straight through the runtime to capture its own message for the same damage.
            llm::ModelContainer::load(folder(), TransformersLoader{});
        } catch (const llm::LLMError& e) {
            direct = e.what();
        }
        ASSERT_FALSE(direct.empty()) << "the runtime loaded the damaged folder";
        try {
            VarnelithCoreModel::init();
            ADD_FAILURE() << "loaded a damaged folder";
        } catch (const llm::LLMError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            // init must pass the runtime's LLMError on unchanged, with the same kind and the same
            // text, not wrapped in a VarnelithCoreError.
            EXPECT_EQ(std::string(e.what()), direct);
        }
    }
}

// Each turn sends exactly its prompt under the builder system text: the kit
// answers only when the whole expected text occurs in the conversation.
TEST_F(VarnelithCoreModelTest, TurnsSendTheirExactPrompts)
{
    const std::string surface = R"({"surface": "Orders", "root": {"type": "Stack", "id": "s1"}})";
    // Lacks the final closing brace, so it does not parse.
    const std::string unreadable = R"({"surface": "Orders", "root": {"type": "Stack", "id": "s1")";
    struct Case {
        const char* name;
        std::string trigger;
        Turn turn;
    };
    // Each trigger is the whole text the turn should send. The completion prompt is fixed
    // instructions, a blank line, then the unreadable text. The fix prompt joins the problems by
    // line breaks, so an empty list leaves an empty line after "reported:".
    const Case cases[] = {
        {"builder system text",
         "You are VarnelithCore, the build agent inside Varnelith. Compose user interfaces exclusively as Corvanelle "
         "surface JSON (protocol corvanelle.surface/1.0) using components from the Corvanelle catalog. Rules: every "
         "node needs a type and a short unique id; use only catalog properties with valid enum values; never place "
         "HTML, credentials, endpoints, or script URLs in a surface; keep nesting shallow. Reply with JSON only - no "
         "prose, no markdown fences.",
         [](const VarnelithCoreModel& m, const StopCheck& s) { return m.generate("Make an orders page.", s); }},
        {"generation prompt unchanged", "Make an orders page.\n\nCurrent surface: {}",
         [](const VarnelithCoreModel& m, const StopCheck& s) {
             return m.generate("Make an orders page.\n\nCurrent surface: {}", s);
         }},
        {"completion prompt",
         "The following text was supposed to be Corvanelle surface JSON but is incomplete or invalid.\n"
         "Return the COMPLETE corrected surface JSON only \u2014 valid JSON, a top-level \"surface\" name and a "
         "\"root\" node, no prose.\n\n" + unreadable,
         [&](const VarnelithCoreModel& m, const StopCheck& s) {
             // value_or("none") turns a dropped completion into text that fails the comparison.
             return m.completeSurface(QString::fromStdString(unreadable), s).value_or("none");
         }},
        {"fix prompt",
         "Fix this Corvanelle surface JSON. The validator reported:\nnode \"s1\": unknown property \"x\"\n"
         "root: missing \"surface\"\nReturn the corrected surface JSON only, with no prose and no markdown fences.\n"
         "Keep the original structure and content: change only what the errors require, and do not remove, empty, "
         "or simplify nodes.\n\n" + surface,
         [&](const VarnelithCoreModel& m, const StopCheck& s) {
             return m.fixSurface(QString::fromStdString(surface),
                                 {"node \"s1\": unknown property \"x\"", "root: missing \"surface\""}, s);
         }},
        {"fix prompt without problems",
         "Fix this Corvanelle surface JSON. The validator reported:\n\nReturn the corrected surface JSON only, with "
         "no prose and no markdown fences.\nKeep the original structure and content: change only what the errors "
         "require, and do not remove, empty, or simplify nodes.\n\n" + surface,
         [&](const VarnelithCoreModel& m, const StopCheck& s) {
             return m.fixSurface(QString::fromStdString(surface), {}, s);
         }},
    };
    const std::string answer = R"({"surface": "Answer", "root": {"type": "Text", "id": "t1"}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelKit::Script script;
        script.rules = {{c.trigger, answer}};
        // Differs from the answer, so any other prompt shows up as a mismatch.
        script.defaultReply = "{\"wrong\": \"prompt\"}";
        // Each case writes and loads its own folder, with only that case's rule.
        const auto model = load(script);
        EXPECT_EQ(c.turn(*model, {}), QString::fromStdString(answer));
    }
}

// The reply is cut at the first end marker (on the text: here the marker is
// no stop id) and trimmed of Unicode white space.
TEST_F(VarnelithCoreModelTest, RepliesAreCutAtTheMarkerAndTrimmed)
{
    struct Case {
        const char* name;
        std::string trigger, reply;
        QString cleaned;
    };
    const Case cases[] = {
        {"object, marker, line break, marker", "MARKED", "{\"surface\": \"a\"}<|im_end|>\n", "{\"surface\": \"a\"}"},
        {"white space around", "SPACED", "  \n\t{\"b\": 1}\n  ", "{\"b\": 1}"},
        {"unicode spaces", "WIDE", "\u2003{\"c\": 2}\u3000\u00a0", "{\"c\": 2}"},
        {"inner spaces stay", "INNER", "{\"d\":\n  3}", "{\"d\":\n  3}"},
    };
    ModelKit::Script script;
    // The end marker then does not stop generation; it reaches the reply text, and the model must
    // cut there itself.
    script.endMarkerStops = false;
    for (const Case& c : cases)
        script.rules.push_back({c.trigger, c.reply});
    // A prompt without a trigger yields nothing, which stays an empty string after cleanup.
    script.defaultReply = "";
    const auto model = load(script);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->generate(QString::fromStdString(c.trigger)), c.cleaned);
    }
    EXPECT_EQ(model->generate("nothing to say"), "");
}

TEST_F(VarnelithCoreModelTest, CompletionKeepsTheModelsTextOrGivesNone)
{
    // Reads only after the comma repairs: a missing comma between lines, and
    // one before a closing brace.
    const std::string repairable =
        "{\n  \"surface\": \"Orders\"\n  \"root\": {\"type\": \"Stack\", \"id\": \"s1\",}\n}";
    // Each unreadable input below starts with its trigger word, then " {".
    ModelKit::Script script;
    script.rules = {
        {"REPAIRABLE", repairable},
        {"MALFORMED", "{\"surface\": \"Orders\", \"root\": {\"type\": "},
        {"ROOTLESS", "{\"surface\": \"Orders\", \"root\": \"s1\"}"},
        {"PROSE", "Here is your page: it has a header."},
    };
    script.defaultReply = "{}";
    const auto model = load(script);
    struct Case {
        const char* name;
        QString unreadable;
        std::optional<QString> completed;
    };
    // When the reply reads after the repairs, the model's own unrepaired text comes back. A reply
    // that does not parse, whose root is not an object, or that is prose gives nullopt.
    const Case cases[] = {
        {"reads after comma repairs", "REPAIRABLE {", QString::fromStdString(repairable)},
        {"malformed", "MALFORMED {", std::nullopt},
        {"root not an object", "ROOTLESS {", std::nullopt},
        {"prose", "PROSE {", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->completeSurface(c.unreadable), c.completed);
    }
}

// Without a chat template the folder still loads; every turn fails, the
// completion turn quietly.
TEST_F(VarnelithCoreModelTest, MissingTemplateFailsTheTurnsByName)
{
    ModelKit::Script script;
    script.rules = {{"PING", "{\"surface\": \"a\", \"root\": {\"type\": \"Stack\", \"id\": \"s\"}}"}};
    script.defaultReply = "{}";
    script.chatTemplate = false;
    const auto model = load(script);
    // The message is the generation prefix followed by the tokenizer's own missing-template text.
    const QString expected = kGenerationFailed + QString::fromUtf8(llm::TokenizerError::missingChatTemplate().what());
    const std::pair<const char*, std::function<void()>> failing[] = {
        {"generate", [&] { model->generate("PING"); }},
        {"fix", [&] { model->fixSurface("PING", {"a problem"}); }},
    };
    for (const auto& [name, turn] : failing) {
        SCOPED_TRACE(name);
        try {
            turn();
            ADD_FAILURE() << "replied without a chat template";
        } catch (const VarnelithCoreError& e) {
            EXPECT_EQ(e.kind(), VarnelithCoreError::Case::generationFailed);
            EXPECT_EQ(e.message(), expected);
        }
    }
    // The completion turn gives no result instead of throwing.
    EXPECT_EQ(model->completeSurface("PING"), std::nullopt);
}

TEST_F(VarnelithCoreModelTest, ConcurrentTurnsEachGetTheirOwnReply)
{
    const std::string alpha = R"({"surface": "Alpha", "root": {"type": "Stack", "id": "a1"}})";
    const std::string bravo = R"({"surface": "Bravo", "root": {"type": "Text", "id": "b1", "text": "Hello"}})";
    ModelKit::Script script;
    script.rules = {{"ALPHA-1", alpha}, {"BRAVO-2", bravo}};
    script.defaultReply = "{}";
    const auto model = load(script);
    // Each vector is written only by its own thread and read only after both joins.
    std::vector<QString> first, second;
    std::thread a([&] {
        for (int i = 0; i < 4; ++i)
            first.push_back(model->generate("ALPHA-1"));
    });
    std::thread b([&] {
        for (int i = 0; i < 4; ++i)
            second.push_back(model->fixSurface("BRAVO-2", {}));
    });
    a.join();
    b.join();
    EXPECT_EQ(first, std::vector<QString>(4, QString::fromStdString(alpha)));
    EXPECT_EQ(second, std::vector<QString>(4, QString::fromStdString(bravo)));
}

// A stopped turn ends as cancelled, never as a short reply or as an
// unreadable one; the model answers the next turn as usual.
TEST_F(VarnelithCoreModelTest, StoppedTurnsEndAsCancelled)
{
    // Forty-one Text children plus the stack, long enough that generation is still running when
    // the twelfth check fires.
    std::string longReply = "{\"surface\": \"Long\", \"root\": {\"type\": \"Stack\", \"id\": \"s\", \"children\": [";
    for (int i = 0; i < 40; ++i)
        longReply += "{\"type\": \"Text\", \"id\": \"t" + std::to_string(i) + "\"},";
    longReply += "{\"type\": \"Text\", \"id\": \"end\"}]}}";
    ModelKit::Script script;
    script.rules = {{"LONG-REPLY", longReply}, {"SHORT-REPLY", "{\"a\": 1}", {"{\"a\": 1}"}}};
    script.defaultReply = "{}";
    const auto model = load(script);

    // 3000 filler tokens ahead of the trigger make prefill take several steps; the SHORT-REPLY
    // trigger decides the reply.
    const QString longPrompt = QString::fromStdString(filler(3000)) + "SHORT-REPLY";
    struct Case {
        const char* name;
        Turn turn;
        int firesAt;  // the prompt takes one prefill step, or seven
    };
    const Case cases[] = {
        {"generation, during a long reply",
         [](const VarnelithCoreModel& m, const StopCheck& s) { return m.generate("LONG-REPLY", s); }, 12},
        {"generation, during prefill of a long prompt",
         [&](const VarnelithCoreModel& m, const StopCheck& s) { return m.generate(longPrompt, s); }, 3},
        {"completion, during a long reply",
         [](const VarnelithCoreModel& m, const StopCheck& s) {
             return m.completeSurface("LONG-REPLY", s).value_or("none");
         },
         12},
        {"completion, during prefill",
         [&](const VarnelithCoreModel& m, const StopCheck& s) {
             return m.completeSurface(longPrompt, s).value_or("none");
         },
         3},
        {"fix, during a long reply",
         [](const VarnelithCoreModel& m, const StopCheck& s) { return m.fixSurface("LONG-REPLY", {"p"}, s); }, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CountingStop stop{c.firesAt};
        // The turn must end with CancellationError, not with a partial or unparsed result.
        EXPECT_THROW(c.turn(*model, stop.check()), CancellationError);
        // The count equals firesAt exactly, so the model stops asking once the check has fired.
        EXPECT_EQ(stop.calls->load(), c.firesAt);
        // After each stop, the same model instance answers a fresh turn normally.
        EXPECT_EQ(model->generate("SHORT-REPLY"), "{\"a\": 1}");
    }
    // A check that never fires changes nothing.
    const CountingStop never{1 << 30};
    // With the check never firing, the long prompt completes prefill and gets the short reply.
    EXPECT_EQ(model->generate(longPrompt, never.check()), "{\"a\": 1}");
    EXPECT_EQ(model->generate("LONG-REPLY", never.check()), QString::fromStdString(longReply));
}
