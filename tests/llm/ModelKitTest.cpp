/*
 * Exercises the kit that writes scripted model folders. ModelKit::write turns a Script into a
 * folder; the Script holds trigger rules, a default reply, a context window, a weight format and a
 * group size. ModelKit::load opens that folder through the real loader, and ChatSession replies
 * are compared with the scripted text. The expected reply comes from the earliest rule whose
 * trigger appears anywhere in the rendered conversation, or else from the default reply.
 * Parameterised cases repeat the main conversation over five weight formats. Other tests cover
 * multi-turn sessions, refused scripts, replies sharing text, nested triggers, many rules and
 * seeded random weights.
 */
#include "support/ModelKit.h"

#include "llm/ChatSession.h"
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace llm;
using TestSupport::ModelKit;
namespace fs = std::filesystem;

namespace {

// The context window of the scripted model; the long prompts below are sized against it.
constexpr int kWindow = 2048;

const std::string kRepeated = "alpha beta alpha beta alpha beta alpha beta alpha beta";
const std::string kJson =
    "{\n  \"surface\": \"Orders\",\n  \"root\": {\n    \"type\": \"Stack\",\n    \"id\": \"s1\",\n"
    "    \"children\": [\n      {\"type\": \"Text\", \"id\": \"t1\", \"text\": \"Caf\\u00e9 \\\"quoted\\\"\\n\"}\n"
    "    ]\n  }\n}";
const std::string kEmoji = "Ready \xF0\x9F\x9A\x80 \xE2\x9C\x85 na\xC3\xAFve \\u2603 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD done";
const std::string kExactPrompt =
    "Fix this Corvanelle surface JSON. The validator reported:\nnode \"t1\" has no type\n"
    "Return the corrected surface JSON only.";
const std::string kDefault = "I can only answer with JSON.";

// Rule order is priority: when several triggers appear, the earlier rule's reply is expected.
// kExactPrompt is a trigger like any other, so its whole text must appear; a shortened or altered
// copy falls back to the default reply.
ModelKit::Script conversationScript() {
    ModelKit::Script s;
    s.rules = {
        {"\xC2\xAB" "ALPHA" "\xC2\xBB", kRepeated},
        {"BRAVO-7", kJson},
        {"emoji please", kEmoji},
        {kExactPrompt, "{\"fixed\": true}"},
        {"SYSTEM-ONLY-MODE", "system rule"},
    };
    s.defaultReply = kDefault;
    s.contextWindow = kWindow;
    return s;
}

// Text without any trigger, `bytes` long (every byte one token: the kit's
// tokenizer has no merges).
std::string filler(size_t bytes) {
    // The sentence holds no trigger. The result is cut to the exact byte count, so filler(10)
    // gives "The quick ".
    const std::string sentence = "The quick brown fox jumps over the lazy dog; then it rests. ";
    std::string out;
    while (out.size() < bytes) out += sentence;
    out.resize(bytes);
    return out;
}

// One parameter set: the weight format and the quantisation group size written into the folder.
struct FormatCase {
    const char* name;
    ModelKit::Weights weights;
    int groupSize;
};

// Lets gtest print a parameter by its name instead of by its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class ModelKitFormatTest : public ::testing::TestWithParam<FormatCase> {};

}  // namespace

// The acceptance table: every conversation through the real loader,
// tokenizer, chat template and session gives exactly the scripted reply.
TEST_P(ModelKitFormatTest, GreedyRepliesFollowTheScript) {
    TestSupport::TempDir dir;
    ModelKit::Script script = conversationScript();
    script.weights = GetParam().weights;
    script.groupSize = GetParam().groupSize;
    // write returns the folder path together with, for each rule, the chunks its reply is cut
    // into.
    const ModelKit::Folder folder = ModelKit::write(script, fs::path(dir.path().toStdString()) / "model");
    const auto container = ModelKit::load(folder.path);
    // Long replies come out as several tokens.
    for (size_t rule : {0u, 1u, 2u}) EXPECT_GT(folder.replyChunks[rule].size(), 2u) << rule;

    // The system text is 40 bytes long, so each long prompt is 2048 - 80 - 40 - (number of rule 0
    // chunks) bytes, which is the same number of tokens.
    const std::string system = "You compose pages. Reply with JSON only.";
    // The trigger is taken from the script rather than written out, so this test follows any
    // change to rule 0.
    const std::string alpha = script.rules[0].trigger;
    // Room for the template's text, the system text and the reply.
    const size_t longPrompt = kWindow - 80 - system.size() - folder.replyChunks[0].size();
    struct Turn {
        const char* name;
        std::string system, prompt, reply;
    };
    // Long prompts put the trigger at either end to show that its position does not matter. The
    // priority cases put the lower-priority trigger first in the text.
    const Turn turns[] = {
        {"trigger at the start of a long prompt", system, alpha + filler(longPrompt), kRepeated},
        {"trigger at the end of a long prompt", system, filler(longPrompt) + alpha, kRepeated},
        {"long prompt without trigger", system, filler(longPrompt), kDefault},
        {"earlier rule wins though later in the text", system, "BRAVO-7 then " + alpha, kRepeated},
        {"earlier rule wins, second pair", system, "emoji please, and BRAVO-7", kJson},
        {"no trigger", system, "Make me a page.", kDefault},
        {"empty prompt", system, "", kDefault},
        {"no system text", "", "BRAVO-7", kJson},
        {"trigger only in the system text", "SYSTEM-ONLY-MODE is on.", "Make me a page.", "system rule"},
        {"trigger split by the prompt is no trigger", system, "BRAVO 7 and ALPHA", kDefault},
        {"escapes and emoji", system, "emoji please", kEmoji},
        {"exact prompt", system, kExactPrompt, "{\"fixed\": true}"},
        {"exact prompt one character short", system, kExactPrompt.substr(0, kExactPrompt.size() - 1), kDefault},
        {"exact prompt with one character changed", system,
         std::string(kExactPrompt).replace(kExactPrompt.find("t1"), 2, "t2"), kDefault},
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.name);
        // A new session for each turn keeps triggers from other turns out of the rendered text.
        ChatSession session(container, t.system);
        EXPECT_EQ(session.respond(t.prompt), t.reply);
    }

    // The long prompts really come close to the window.
    const auto tokens = container->tokenizer()->applyChatTemplate(
        {{"system", system}, {"user", filler(longPrompt) + alpha}});
    EXPECT_GT(tokens.size(), static_cast<size_t>(kWindow - 64));
    EXPECT_LT(tokens.size() + folder.replyChunks[0].size() + 1, static_cast<size_t>(kWindow));
}

// With only "<|endoftext|>" as stop id the end marker follows the reply as
// text; a reply may itself hold the marker's text.
TEST_P(ModelKitFormatTest, EndMarkerComesOutAsTextWhenItDoesNotStop) {
    TestSupport::TempDir dir;
    ModelKit::Script script;
    script.weights = GetParam().weights;
    script.groupSize = GetParam().groupSize;
    // Only the end-of-text token stops generation, so the chat end marker is produced as ordinary
    // text after the reply.
    script.endMarkerStops = false;
    // The reply itself ends with the marker's text and a line break, so the marker appears twice
    // in the expected output.
    script.rules = {{"MARKED", "{\"surface\": \"a\"}<|im_end|>\n"}};
    script.defaultReply = "";
    const ModelKit::Folder folder = ModelKit::write(script, fs::path(dir.path().toStdString()) / "model");
    const auto container = ModelKit::load(folder.path);
    ASSERT_EQ(container->endTokenIds().size(), 1u);
    EXPECT_EQ(container->tokenizer()->idToToken(container->endTokenIds()[0]), "<|endoftext|>");

    ChatSession marked(container, "s");
    EXPECT_EQ(marked.respond("MARKED"), "{\"surface\": \"a\"}<|im_end|>\n<|im_end|>");
    ChatSession empty(container, "s");
    // The expected text for an empty reply comes from the kit's turnReply rather than from a
    // literal.
    EXPECT_EQ(empty.respond("anything"), ModelKit::turnReply(script, ""));
}

// The name generator gives test names such as f32, bf16 and q4_group32. q4 runs with both a small
// and a large group size.
INSTANTIATE_TEST_SUITE_P(Formats, ModelKitFormatTest,
                         ::testing::Values(FormatCase{"f32", ModelKit::Weights::f32, 64},
                                           FormatCase{"bf16", ModelKit::Weights::bf16, 64},
                                           FormatCase{"q4_group32", ModelKit::Weights::q4, 32},
                                           FormatCase{"q4_group128", ModelKit::Weights::q4, 128},
                                           FormatCase{"q8_group64", ModelKit::Weights::q8, 64}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Turns of one session: the second renders the first turn again, and a
// trigger from an earlier turn still counts.
TEST(ModelKitTest, LaterTurnsOfOneSessionFollowTheScript) {
    TestSupport::TempDir dir;
    ModelKit::Script script = conversationScript();
    script.weights = ModelKit::Weights::q4;
    const auto container = ModelKit::load(ModelKit::write(script, fs::path(dir.path().toStdString()) / "m").path);
    ChatSession session(container, "Be brief.");
    EXPECT_EQ(session.respond("Hello"), kDefault);
    EXPECT_EQ(session.respond("emoji please"), kEmoji);
    EXPECT_EQ(session.respond("BRAVO-7"), kJson);  // the earlier rule wins over the earlier turn's trigger
    // This prompt has no trigger, but the earlier turns are rendered again, and BRAVO-7 still
    // outranks emoji please.
    EXPECT_EQ(session.respond("Thanks"), kJson);
}

TEST(ModelKitTest, FolderWithoutTemplateLoadsAndTheTurnFails) {
    TestSupport::TempDir dir;
    ModelKit::Script script = conversationScript();
    // The folder is written without a chat template; loading still succeeds, and only building the
    // turn fails.
    script.chatTemplate = false;
    const auto container = ModelKit::load(ModelKit::write(script, fs::path(dir.path().toStdString()) / "m").path);
    ASSERT_TRUE(container->tokenizer());
    ChatSession session(container, "Be brief.");
    try {
        session.respond("BRAVO-7");
        ADD_FAILURE() << "replied without a chat template";
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kind(), LLMError::Case::missingChatTemplate) << e.what();
    }
}

// Scripts the model cannot honour are refused while writing, naming the rule.
TEST(ModelKitTest, ScriptsItCannotHonourAreRefused) {
    struct Case {
        const char* name;
        std::vector<ModelKit::Rule> rules;
        std::string defaultReply;
        int window;
        const char* message;  // a part of the refusal
    };
    // The cases with a window of 64 cannot fit a 2000-byte reply. The other cases keep a 4096
    // window, so only the rule named in the message is at fault.
    const Case cases[] = {
        {"two rules with one trigger", {{"PING", "a"}, {"PONG", "b"}, {"PING", "c"}}, "d", 4096,
         "rule 3: it has the trigger of rule 1"},
        {"chunk text used twice", {{"PING", "", {"ab", "cd"}}, {"PONG", "", {"xy", "cd"}}}, "d", 4096,
         "the chunk text 'cd' is used twice"},
        {"reply longer than the window", {{"PING", "a"}, {"PONG", std::string(2000, 'x')}}, "d", 64,
         "rule 2: the reply needs"},
        {"default reply longer than the window", {}, std::string(2000, 'x'), 64, "the default reply: the reply needs"},
        {"overlapping triggers", {{"PING", "a"}, {"abc", "b"}, {"bcd", "c"}}, "d", 4096, "rules 2 and 3"},
        {"trigger holding a chat marker", {{"PING", "a"}, {"x<|im_end|>", "b"}}, "d", 4096, "rule 2"},
        {"trigger overlapping the template's text", {{"\nPING", "a"}}, "d", 4096, "rule 1"},
        {"trigger inside the template's text", {{"PING", "a"}, {"assistant", "b"}}, "d", 4096, "rule 2"},
        {"empty trigger", {{"", "a"}}, "d", 4096, "rule 1: the trigger is empty"},
        {"two empty replies", {{"PING", ""}, {"PONG", ""}}, "d", 4096, "rules 1 and 2"},
        {"reply of just a line break", {{"PING", "a"}, {"PONG", "\n"}}, "d", 4096, "rule 2: a reply of just a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        ModelKit::Script script;
        script.rules = c.rules;
        script.defaultReply = c.defaultReply;
        script.contextWindow = c.window;
        const fs::path folder = fs::path(dir.path().toStdString()) / "m";
        try {
            // write must throw ScriptRefused for every case; reaching the next line means the
            // script was written.
            ModelKit::write(script, folder);
            ADD_FAILURE() << "written";
        } catch (const ModelKit::ScriptRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A refused script leaves no config.json in the target folder.
        EXPECT_FALSE(fs::exists(folder / "config.json"));
    }
}

// Identical replies and replies that share substrings are cut differently,
// and each still comes out whole; one-byte and empty replies too.
TEST(ModelKitTest, RepliesSharingTextAreCutApart) {
    TestSupport::TempDir dir;
    ModelKit::Script script;
    // Three rules reply with the same OK text, one reply is a single byte and one is empty, and
    // the default reply shares the text too.
    script.rules = {{"#one", "OK"}, {"#two", "OK"}, {"#three", "OK OK OK OK OK OK"}, {"#four", "X"}, {"#five", ""}};
    script.defaultReply = "OK OK";
    script.weights = ModelKit::Weights::q8;
    const ModelKit::Folder folder = ModelKit::write(script, fs::path(dir.path().toStdString()) / "m");
    const auto container = ModelKit::load(folder.path);
    for (size_t i = 0; i < script.rules.size(); ++i) {
        SCOPED_TRACE(script.rules[i].trigger);
        ChatSession session(container, "");
        // Each trigger is prefixed with "say ", so it sits inside other text rather than making up
        // the whole prompt.
        EXPECT_EQ(session.respond("say " + script.rules[i].trigger), script.rules[i].reply);
    }
    ChatSession session(container, "");
    EXPECT_EQ(session.respond("say nothing"), "OK OK");
}

// A trigger inside a longer one (a short marker inside an exact prompt): the
// tokenizer keeps only the longer token, and it still counts for both rules.
TEST(ModelKitTest, TriggersInsideLongerTriggersStillCount) {
    TestSupport::TempDir dir;
    const fs::path root(dir.path().toStdString());
    struct Case {
        const char* name;
        std::vector<ModelKit::Rule> rules;
        std::string prompt, reply;
    };
    // The same two rules in both orders; the long trigger contains the short one.
    const std::vector<ModelKit::Rule> shortFirst = {{"JSON", "short rule"}, {"Send JSON now", "long rule"}};
    const std::vector<ModelKit::Rule> longFirst = {{"Send JSON now", "long rule"}, {"JSON", "short rule"}};
    // When the full long text appears, the earlier rule wins. When that text is cut or absent,
    // only the short trigger is present.
    const Case cases[] = {
        {"short rule first, long text", shortFirst, "Send JSON now", "short rule"},
        {"long rule first, long text", longFirst, "Send JSON now", "long rule"},
        {"long rule first, short text", longFirst, "JSON please", "short rule"},
        {"long rule first, long text cut", longFirst, "Send JSON no", "short rule"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelKit::Script script;
        script.rules = c.rules;
        script.defaultReply = "none";
        script.weights = ModelKit::Weights::q4;
        // Each case writes its own numbered folder under root.
        const auto container = ModelKit::load(ModelKit::write(script, root / std::to_string(n++)).path);
        ChatSession session(container, "s");
        EXPECT_EQ(session.respond(c.prompt), c.reply);
    }
}

// The priorities of many rules stay apart in the least precise formats: for
// every pair of neighbouring rules the earlier one wins, whatever the order
// in the prompt.
TEST(ModelKitTest, ManyRulesKeepTheirOrder) {
    TestSupport::TempDir dir;
    ModelKit::Script script;
    // 64 rules with triggers #r100 to #r163, all the same length, so no trigger contains another.
    const int count = 64;
    auto trigger = [](int i) { return "#r" + std::to_string(100 + i); };
    for (int i = 0; i < count; ++i) script.rules.push_back({trigger(i), "reply number " + std::to_string(i)});
    script.defaultReply = "none";
    int n = 0;
    // The least precise formats tried: bf16, q8 with group 128 and q4 with group 64.
    for (const auto& [weights, group] : {std::pair{ModelKit::Weights::bf16, 64}, std::pair{ModelKit::Weights::q8, 128},
                                          std::pair{ModelKit::Weights::q4, 64}}) {
        script.weights = weights;
        script.groupSize = group;
        const auto container = ModelKit::load(ModelKit::write(script, fs::path(dir.path().toStdString()) / std::to_string(n++)).path);
        for (int i = 0; i < count; ++i) {
            // The trace shows the format as its enum number.
            SCOPED_TRACE(trigger(i) + " in format " + std::to_string(static_cast<int>(weights)));
            ChatSession alone(container, "");
            EXPECT_EQ(alone.respond(trigger(i)), script.rules[static_cast<size_t>(i)].reply);
            if (i + 1 < count) {
                ChatSession pair(container, "");
                // The later rule's trigger comes first in the prompt, yet rule i must win.
                EXPECT_EQ(pair.respond(trigger(i + 1) + " " + trigger(i)), script.rules[static_cast<size_t>(i)].reply);
            }
        }
    }
}

namespace {

// Reads the whole file in binary, so the comparisons are byte for byte.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Random weights with the script's tokenizer: reproducible from the seed,
// loadable and generating in every format.
TEST(ModelKitTest, SeededRandomFoldersLoadAndGenerate) {
    TestSupport::TempDir dir;
    const fs::path root(dir.path().toStdString());
    GenerationSettings settings;
    settings.maxTokens = 6;
    // Declared outside the loop; each format overwrites it before the comparison.
    std::string reply;
    for (const auto weights : {ModelKit::Weights::f32, ModelKit::Weights::bf16, ModelKit::Weights::q4, ModelKit::Weights::q8}) {
        ModelKit::Script script = conversationScript();
        script.weights = weights;
        // With randomSeed set, the weights are random. Equal seeds must give byte-identical weight
        // files, and seed 8 must give a different one.
        script.randomSeed = 7;
        const auto a = ModelKit::write(script, root / ("a" + std::to_string(static_cast<int>(weights))));
        const auto b = ModelKit::write(script, root / ("b" + std::to_string(static_cast<int>(weights))));
        EXPECT_EQ(fileText(a.path / "model.safetensors"), fileText(b.path / "model.safetensors"));
        script.randomSeed = 8;
        const auto c = ModelKit::write(script, root / ("c" + std::to_string(static_cast<int>(weights))));
        EXPECT_NE(fileText(a.path / "model.safetensors"), fileText(c.path / "model.safetensors"));

        // Generation is capped at six tokens, and the two folders written from the same seed must
        // produce the same reply.
        ChatSession first(ModelKit::load(a.path), "s", settings);
        ChatSession second(ModelKit::load(b.path), "s", settings);
        reply = first.respond("BRAVO-7");
        EXPECT_EQ(second.respond("BRAVO-7"), reply);
    }
}

TEST(ModelKitTest, HalfBillionShapedRandomFolderLoadsAndGenerates) {
    TestSupport::TempDir dir;
    ModelKit::Script script;
    script.weights = ModelKit::Weights::q4;
    script.randomSeed = 1;
    // The qwen2_0_5B shape gives the sizes checked below, which match the base config of the
    // config test.
    script.shape = ModelKit::Shape::qwen2_0_5B;
    const auto folder = ModelKit::write(script, fs::path(dir.path().toStdString()) / "m");
    const auto container = ModelKit::load(folder.path);
    const ModelConfig& c = container->configuration();
    EXPECT_EQ(c.hiddenSize, 896);
    EXPECT_EQ(c.numLayers, 24);
    EXPECT_EQ(c.numHeads, 14);
    EXPECT_EQ(c.numKVHeads, 2);
    EXPECT_EQ(c.intermediateSize, 4864);
    EXPECT_EQ(c.vocabSize, 151936);
    EXPECT_TRUE(c.tieWordEmbeddings);
    GenerationSettings settings;
    // Three tokens are enough to show that the model runs; the random reply itself is not checked.
    settings.maxTokens = 3;
    ChatSession session(container, "s", settings);
    EXPECT_NO_THROW(session.respond("Hello"));
    // One turn in a session created with a system text leaves three messages in the session.
    EXPECT_EQ(session.messages().size(), 3u);
}
