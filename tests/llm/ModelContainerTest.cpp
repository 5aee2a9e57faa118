/*
 * Tests ModelContainer::load on reference model folders. The container reads the folder's
 * configuration and weights, asks the given loader for a tokenizer, and exposes the combined end
 * token ids. A stub tokenizer stands in for a real one, so no tokenizer file is read. Each damage
 * case copies a reference folder into a temporary directory and breaks one file. It then expects
 * an LLMError of the given kind whose message names the broken file, key or tensor.
 */
#include "llm/LLMError.h"
#include "llm/ModelContainer.h"
#include "ReferenceModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace llm;
namespace fs = std::filesystem;

namespace {

// Returns empty results for every call except the end token, whose id 42 must appear among the
// container's end ids. Its chat template call throws missingChatTemplate.
class StubTokenizer : public Tokenizer {
public:
    std::vector<TokenId> encode(const std::string&, bool) const override { return {}; }
    std::string decode(const std::vector<TokenId>&, bool) const override { return {}; }
    std::optional<TokenId> tokenToId(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> idToToken(TokenId) const override { return std::nullopt; }
    std::optional<std::string> bosToken() const override { return std::nullopt; }
    std::optional<TokenId> bosTokenId() const override { return std::nullopt; }
    std::optional<std::string> eosToken() const override { return "<|im_end|>"; }
    std::optional<TokenId> eosTokenId() const override { return 42; }
    std::optional<std::string> unknownToken() const override { return std::nullopt; }
    std::optional<TokenId> unknownTokenId() const override { return std::nullopt; }
    std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>&, const ChatTemplateOptions&) const override {
        throw LLMError::missingChatTemplate("no chat template");
    }
};

// A type that is not an LLMError, so the test can tell that the loader's own exception came
// through rather than being wrapped.
struct LoaderFailure {
    std::string detail;
};

// A copy of a reference model folder that a case may damage.
fs::path copyModel(const TestSupport::TempDir& dir, const std::string& name, const std::string& source) {
    const fs::path target = fs::path(dir.path().toStdString()) / name;
    // Each case gets its own copy, so damage from one case never reaches the reference folder or
    // another case.
    fs::copy(fs::path(referenceRoot()) / source, target, fs::copy_options::recursive);
    return target;
}

void editJson(const fs::path& file, const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json j;
    {
        std::ifstream in(file);
        j = nlohmann::json::parse(in);
    }
    edit(j);
    std::ofstream(file) << j.dump();
}

}  // namespace

TEST(ModelContainerTest, LoadsFolderAndCallsTheTokenizerLoader) {
    const fs::path folder = fs::path(referenceRoot()) / "qwen2-f32-untied";
    fs::path seen;
    auto container = ModelContainer::load(folder, [&](const fs::path& f) {
        seen = f;
        return std::make_shared<StubTokenizer>();
    });
    // The loader is handed the model folder path itself, not a file inside it.
    EXPECT_EQ(seen, folder);
    ASSERT_TRUE(container->tokenizer());
    EXPECT_EQ(container->configuration().modelType, "qwen2");
    // 42 is the stub's eos id; the expected list puts it after 7 and 9.
    EXPECT_EQ(container->endTokenIds(), (std::vector<TokenId>{7, 9, 42}));

    // The loader's own error passes through unchanged.
    try {
        // The exception thrown from the loader must reach the caller unchanged, not converted into
        // an LLMError.
        ModelContainer::load(folder, [](const fs::path&) -> std::shared_ptr<const Tokenizer> {
            throw LoaderFailure{"tokenizer.json is missing"};
        });
        ADD_FAILURE() << "no error";
    } catch (const LoaderFailure& e) {
        EXPECT_EQ(e.detail, "tokenizer.json is missing");
    }
}

TEST(ModelContainerTest, BadFoldersGiveClearErrors) {
    using C = LLMError::Case;
    TestSupport::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        C expected;
        const char* mentions;
        // Cases that need quantised weights name another reference folder instead of this default.
        const char* source = "qwen2-f32-untied";
    };
    // Setting num_hidden_layers to 3 makes the loader look for layers 0 to 2, and the missing
    // tensor of layer 2 must be named in full. Cutting 3 bytes off the weights file must be caught
    // as well.
    const Case cases[] = {
        {"no config.json", [](const fs::path& f) { fs::remove(f / "config.json"); }, C::configInvalid, "config.json"},
        {"damaged config.json", [](const fs::path& f) { std::ofstream(f / "config.json") << "{\"model_type\": "; },
         C::configInvalid, "config.json"},
        {"damaged generation_config.json",
         [](const fs::path& f) { std::ofstream(f / "generation_config.json") << "[}"; }, C::configInvalid,
         "generation_config.json"},
        {"no weights", [](const fs::path& f) { fs::remove(f / "model.safetensors"); }, C::weightsInvalid,
         "model.safetensors"},
        {"a layer more than the weights hold",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["num_hidden_layers"] = 3; }); },
         C::weightsInvalid, "model.layers.2.input_layernorm.weight"},
        {"shapes of another model",
         [](const fs::path& f) { editJson(f / "config.json", [](auto& j) { j["intermediate_size"] = 80; }); },
         C::weightsInvalid, "mlp.gate_proj.weight"},
        {"quantised weights without quantisation settings",
         [](const fs::path& f) {
             // Both quantisation keys are removed, so the q4 weights in the folder no longer match
             // any declared format.
             editJson(f / "config.json", [](auto& j) {
                 j.erase("quantization");
                 j.erase("quantization_config");
             });
         },
         C::weightsInvalid, "no quantization settings", "qwen3-q4-untied"},
        {"quantisation settings of another bit width",
         [](const fs::path& f) {
             // With 8 bits declared for 4-bit tensors, the expected packed shapes differ from the
             // stored ones, and the error mentions the shape.
             editJson(f / "config.json", [](auto& j) { j["quantization"]["bits"] = 8; });
         },
         C::weightsInvalid, "shape", "qwen3-q4-untied"},
        {"index naming a missing shard",
         [](const fs::path& f) {
             // The index maps a tensor to a second shard that the copied folder does not contain.
             std::ofstream(f / "model.safetensors.index.json")
                 << R"({"weight_map": {"model.norm.weight": "model-00002-of-00002.safetensors"}})";
         },
         C::weightsInvalid, "model-00002-of-00002.safetensors"},
        {"index naming a file outside the folder",
         [](const fs::path& f) {
             // A shard name with a parent-directory step would point outside the model folder; it
             // is expected to be refused as a bad shard name.
             std::ofstream(f / "model.safetensors.index.json") << R"({"weight_map": {"x": "../model.safetensors"}})";
         },
         C::weightsInvalid, "bad shard name"},
        {"truncated weights",
         [](const fs::path& f) { fs::resize_file(f / "model.safetensors", fs::file_size(f / "model.safetensors") - 3); },
         C::weightsInvalid, "model.safetensors"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running index names the copies case0, case1 and so on, so no two cases share a
        // folder.
        const fs::path folder = copyModel(dir, "case" + std::to_string(index++), c.source);
        c.damage(folder);
        try {
            // An empty loader function is passed; each case expects load to fail with an LLMError
            // of the listed kind.
            ModelContainer::load(folder, {});
            ADD_FAILURE() << "loaded";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}
