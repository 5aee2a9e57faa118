#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace llm {
class ModelContainer;
}

namespace TestSupport {

// Tiny model folders whose greedy replies follow a script, so that tests run
// real loading, tokenizing, chat templates and generation without weights
// from outside. tests/llm/reference/model_kit.py writes them (its header
// explains the design); each folder takes a fraction of a second.
//
// The guarantee: for any conversation the folder's template renders, greedy
// decoding gives the reply of the first rule whose trigger occurs anywhere in
// the conversation's texts (system text, prompts, earlier replies), else the
// default reply, then the end marker. A whole expected prompt may be a
// trigger: its reply then needs exactly those bytes somewhere in the prompt.
class ModelKit {
public:
    enum class Weights { f32, bf16, q4, q8 };
    enum class Shape {
        tiny,
        qwen2_0_5B,  // random weights only: hidden 896, 24 layers, 14/2 heads, vocabulary 151936, tied
    };

    struct Rule {
        std::string trigger;  // becomes a non-special added token of the tokenizer
        std::string reply;
        // How the reply is cut into tokens, when the test cares; empty lets the
        // kit cut `reply` into chunks no other reply uses.
        std::vector<std::string> chunks = {};
    };

    struct Script {
        std::vector<Rule> rules;
        std::string defaultReply;
        Weights weights = Weights::f32;
        int groupSize = 64;  // q4 and q8: 32, 64 or 128
        int contextWindow = 4096;  // config.json's max_position_embeddings
        bool chatTemplate = true;
        // False: only "<|endoftext|>" ends a turn, so "<|im_end|>" follows the
        // reply as text (in config.json, generation_config.json and the tokenizer alike).
        bool endMarkerStops = true;
        std::optional<uint64_t> randomSeed;  // seeded random weights, same tokenizer
        Shape shape = Shape::tiny;
    };

    struct Folder {
        std::filesystem::path path;
        // The tokens of each reply: the rules in order, then the default reply.
        std::vector<std::vector<std::string>> replyChunks;
        int vocabularySize = 0;
    };

    // A script the kit cannot honour (two rules with one trigger, a chunk
    // text used twice, a reply longer than the window, overlapping
    // triggers...); the message names the rule.
    class ScriptRefused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Writes the folder (created when missing). Throws `ScriptRefused`, or
    // std::runtime_error when the writer itself fails.
    static Folder write(const Script& script, const std::filesystem::path& folder);

    // Loads a folder through the runtime with the byte-level BPE tokenizer.
    static std::shared_ptr<const llm::ModelContainer> load(const std::filesystem::path& folder);

    // What a chat turn returns for `reply`: the reply itself, followed by the
    // end marker when the script does not stop at it.
    static std::string turnReply(const Script& script, const std::string& reply);
};

}  // namespace TestSupport
