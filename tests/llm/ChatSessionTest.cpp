/*
 * Runs ChatSession against tiny models written into temporary folders, and compares its replies
 * with a Python float64 reference that computes each turn from an empty cache. writeModel builds a
 * random model with the reference script and then adds a one-byte-per-id vocabulary, so that token
 * ids and text map directly onto each other. The tests cover the recorded message history, a
 * missing chat template, refused settings, cache and token limits, and stop checks. The stop
 * checks use a scripted ModelKit model. Each failed or stopped turn must leave the conversation
 * unchanged.
 */
#include "TokenizerReference.h"

#include "llm/ChatSession.h"
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "llm/TokenizerBPE.h"
#include "llm/TokenizerText.h"
#include "support/ModelKit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace llm;
namespace fs = std::filesystem;

namespace {

// Wraps each message between the start and end markers, with its role on the first line, and adds
// an open assistant header when a generation prompt is asked for. It is written only when
// withTemplate is true.
const char* const kChatTemplate =
    "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n{% endfor %}"
    "{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}";

// The byte-level spelling of one byte (printable Latin-1 stands for itself).
std::string byteSpelling(unsigned char b) {
    std::string out;
    // These ranges are the bytes that spell themselves; every other byte is given a code point
    // from 256 upward.
    if ((b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174) {
        text::appendUtf8(out, b);
        return out;
    }
    // The byte's code point is 256 plus the count of non-printable bytes below it. For example,
    // byte 10 gets 266 and byte 32 (the space) gets 288.
    char32_t next = 256;
    for (int c = 0; c < b; ++c)
        if (!((c >= 33 && c <= 126) || (c >= 161 && c <= 172) || c >= 174)) ++next;
    text::appendUtf8(out, next);
    return out;
}

// A tiny random qwen3 model (101 ids; the reference script's generation
// config ends at ids 7 and 9) with a matching vocabulary: ids 7, 8 and 9 are
// the chat markers, every other id one byte; no merges.
fs::path writeModel(const TestSupport::TempDir& dir, bool withTemplate) {
    // The script writes the model into the qwen3-f32-untied subfolder of dir and is given two
    // minutes. EXPECT rather than ASSERT is used because this helper returns a path.
    const auto built = TestSupport::run(
        QStringLiteral("/usr/bin/python3"),
        {TestSupport::sourceDir() + QStringLiteral("/tests/llm/reference/qwen_reference.py"), dir.path(),
         QStringLiteral("qwen3-f32-untied")},
        {}, {}, 120000);
    EXPECT_EQ(built.exitCode, 0) << built.err.toStdString();
    const fs::path folder = fs::path(dir.path().toStdString()) / "qwen3-f32-untied";

    // 94 printable bytes plus 4 others gives 98, exactly one for each of the 98 ids in 0..100
    // other than 7, 8 and 9. next therefore ends at 98, without running past the end of bytes.
    std::vector<unsigned char> bytes;
    for (int b = 33; b <= 126; ++b) bytes.push_back(static_cast<unsigned char>(b));
    for (const int b : {0x20, 0x0A, 0x09, 0xC3}) bytes.push_back(static_cast<unsigned char>(b));
    nlohmann::json vocab = nlohmann::json::object();
    size_t next = 0;
    for (int id = 0; id < 101; ++id)
        if (id < 7 || id > 9) vocab[byteSpelling(bytes[next++])] = id;
    // With no merges, each byte's spelling stays its own token, so an encoded text is one id per
    // byte.
    const nlohmann::json tokenizer = {
        {"added_tokens",
         {{{"id", 7}, {"content", "<|im_end|>"}, {"special", true}},
          {{"id", 8}, {"content", "<|im_start|>"}, {"special", true}},
          {{"id", 9}, {"content", "<|endoftext|>"}, {"special", true}}}},
        {"normalizer", nullptr},
        {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
        {"post_processor", nullptr},
        {"decoder", {{"type", "ByteLevel"}}},
        {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
    std::ofstream(folder / "tokenizer.json") << tokenizer.dump();
    // The end marker, id 7, ends a reply.
    nlohmann::json config = {{"eos_token", "<|im_end|>"}, {"pad_token", "<|endoftext|>"}};
    if (withTemplate) config["chat_template"] = kChatTemplate;
    std::ofstream(folder / "tokenizer_config.json") << config.dump();
    return folder;
}

std::shared_ptr<const ModelContainer> loadModel(const fs::path& folder) {
    // Loads the tokenizer from the folder's tokenizer files as byte-level BPE.
    return ModelContainer::load(folder, [](const fs::path& f) -> std::shared_ptr<const Tokenizer> {
        return TokenizerBPE::fromFolder(f);
    });
}

}  // namespace

// Two turns against the float64 reference model: the second turn reuses the
// cache of the first, the reference computes it from nothing.
TEST(ChatSessionTest, RepliesLikeTheReferenceModelOverTwoTurns) {
    TestSupport::TempDir dir;
    const auto container = loadModel(writeModel(dir, true));
    GenerationSettings settings;
    settings.maxTokens = 12;
    // With 7 tokens per step, even the first prompt, which is one token per byte, takes many
    // prefill steps. This exercises the chunked prefill against the reference.
    settings.prefillStepSize = 7;  // several prefill steps per turn
    ChatSession session(container, "Be brief.", settings);
    const std::string first = session.respond("Hi there!");
    const std::string second = session.respond("Tell me more, please.");

    const auto& messages = session.messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].role, "system");
    EXPECT_EQ(messages[0].content, "Be brief.");
    EXPECT_EQ(messages[2].role, "assistant");
    EXPECT_EQ(messages[2].content, first);
    EXPECT_EQ(messages[4].content, second);

    const Tokenizer& tokenizer = *container->tokenizer();
    // The first turn's prompt is the system message and the first user message. The second turn's
    // prompt also holds the first reply and the second question, and the reference rebuilds it
    // from nothing.
    const std::vector<ChatMessage> firstTurn(messages.begin(), messages.begin() + 2);
    const std::vector<ChatMessage> secondTurn(messages.begin(), messages.begin() + 4);
    const nlohmann::json request = {{"prompts", {tokenizer.applyChatTemplate(firstTurn), tokenizer.applyChatTemplate(secondTurn)}},
                                    {"end", container->endTokenIds()},
                                    {"max_tokens", settings.maxTokens}};
    const auto r = TestSupport::run(QStringLiteral("/usr/bin/python3"),
                                    {TestSupport::sourceDir() + QStringLiteral("/tests/llm/reference/chat_reference.py"),
                                     QString::fromStdString(container->folder().string())},
                                    QByteArray::fromStdString(request.dump()), {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const nlohmann::json reference = nlohmann::json::parse(r.out.toStdString());
    ASSERT_EQ(reference.size(), 2u);
    // If the top token leads the runner-up by only a tiny margin, float32 and float64 could pick
    // differently. Such a run is therefore rejected rather than compared.
    for (const auto& turn : reference)
        for (const auto& margin : turn["margins"])
            ASSERT_GT(margin.get<double>(), 1e-3) << "the reference model is too close to a tie for a stable check";
    // Both replies say something, so the comparison means something.
    EXPECT_GT(reference[0]["tokens"].size(), 3u);
    EXPECT_GT(reference[1]["tokens"].size(), 3u);
    // Because ids map to bytes, decoding the reference tokens gives the exact text the session
    // should have produced.
    EXPECT_EQ(first, tokenizer.decode(reference[0]["tokens"].get<std::vector<TokenId>>()));
    EXPECT_EQ(second, tokenizer.decode(reference[1]["tokens"].get<std::vector<TokenId>>()));
}

TEST(ChatSessionTest, FolderWithoutTemplateLoadsAndTheTurnFailsByName) {
    TestSupport::TempDir dir;
    const auto container = loadModel(writeModel(dir, false));
    ASSERT_TRUE(container->tokenizer());
    ChatSession session(container, "Be brief.");
    try {
        session.respond("Hi");
        ADD_FAILURE() << "replied without a chat template";
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kind(), LLMError::Case::missingChatTemplate) << e.what();
    }
    // The failed turn does not keep the user's message; only the system message remains.
    EXPECT_EQ(session.messages().size(), 1u);
}

TEST(ChatSessionTest, SettingsItCannotHonourAreRefusedAndLimitsHold) {
    TestSupport::TempDir dir;
    const auto container = loadModel(writeModel(dir, true));
    struct Case {
        const char* name;
        std::function<void(GenerationSettings&)> change;
    };
    // Each case changes one setting away from its default, and construction itself must throw
    // invalidArgument before any turn runs.
    const Case refused[] = {
        {"sampling", [](GenerationSettings& s) { s.temperature = 0.7f; }},
        {"repetition penalty", [](GenerationSettings& s) { s.repetitionPenalty = 1.1f; }},
        {"quantised cache", [](GenerationSettings& s) { s.kvBits = 4; }},
        {"no reply room", [](GenerationSettings& s) { s.maxTokens = 0; }},
        {"no prefill step", [](GenerationSettings& s) { s.prefillStepSize = 0; }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        GenerationSettings settings;
        c.change(settings);
        try {
            ChatSession session(container, "s", settings);
            ADD_FAILURE() << "accepted";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), LLMError::Case::invalidArgument);
        }
    }

    // A cache limit below the prompt fails the turn and keeps the conversation.
    GenerationSettings tight;
    // Ten tokens is fewer than the templated prompt needs, because "system" alone is six one-byte
    // tokens.
    tight.maxKVSize = 10;
    ChatSession session(container, "Be brief.", tight);
    try {
        session.respond("Hi");
        ADD_FAILURE() << "replied past the cache limit";
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kind(), LLMError::Case::contextOverflow);
    }
    EXPECT_EQ(session.messages().size(), 1u);

    // The reply stops at the token limit.
    GenerationSettings short_;
    short_.maxTokens = 1;
    ChatSession brief(container, "", short_);
    const std::string reply = brief.respond("Hi");
    // Encoding the reply again gives at most one token, so generation stopped at maxTokens = 1;
    // the turn still counts as a success and is recorded.
    EXPECT_LE(container->tokenizer()->encode(reply, false).size(), 1u);
    EXPECT_EQ(brief.messages().size(), 2u);
}

// A stop check ends the turn with its own error however short the reply
// would have been: it is asked between prefill steps, not only after tokens.
// The stopped turn leaves the conversation as it was.
TEST(ChatSessionTest, StopCheckEndsTheTurnDuringPrefillOrReply) {
    TestSupport::TempDir dir;
    TestSupport::ModelKit::Script script;
    std::string longReply;
    for (int i = 0; i < 40; ++i) longReply += "item " + std::to_string(i) + "; ";
    // The scripted model answers LONG-REPLY with forty items and SHORT-REPLY with "ok", and
    // answers anything else with "default".
    script.rules = {{"LONG-REPLY", longReply}, {"SHORT-REPLY", "ok", {"ok"}}};
    script.defaultReply = "default";
    const auto container =
        TestSupport::ModelKit::load(TestSupport::ModelKit::write(script, fs::path(dir.path().toStdString()) / "m").path);

    // About 3,000 tokens: six prefill steps of 512 and a reply of one token.
    std::string longPrompt;
    while (longPrompt.size() < 3000) longPrompt += "The quick brown fox jumps over the lazy dog. ";
    // The long prompt ends with the trigger, so if it is left to run it replies "ok".
    longPrompt += "SHORT-REPLY";
    struct Case {
        const char* name;
        std::string prompt;
        int firesAt;
    };
    const Case cases[] = {
        {"before the first prefill step", longPrompt, 1},
        {"between prefill steps", longPrompt, 4},
        {"during the reply", "LONG-REPLY", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatSession session(container, "Be brief.");
        EXPECT_EQ(session.respond("hello"), "default");
        int calls = 0;
        try {
            // The check counts its calls and returns true on call number firesAt. Call 1 comes
            // before any prefill step, call 4 comes between prefill steps, and call 10 comes while
            // reply tokens are being produced.
            session.respond(c.prompt, [&] { return ++calls >= c.firesAt; });
            ADD_FAILURE() << "the turn was not stopped";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), LLMError::Case::stopped) << e.what();
        }
        // Exactly firesAt calls show that the check is not asked again once it has fired.
        EXPECT_EQ(calls, c.firesAt);
        EXPECT_EQ(session.messages().size(), 3u);  // the system text and the first turn
        // The session still works after the stop, and its earlier cache and history still serve
        // the next turn.
        EXPECT_EQ(session.respond("SHORT-REPLY"), "ok");
        EXPECT_EQ(session.messages().size(), 5u);
        // A check that never fires changes nothing.
        ChatSession fresh(container, "Be brief.");
        // Without a stop, the same prompt gives its full scripted reply: "ok" for the long prompt,
        // or the forty-item text for LONG-REPLY.
        EXPECT_EQ(fresh.respond(c.prompt, [] { return false; }), c.prompt == longPrompt ? "ok" : longReply);
    }
}
