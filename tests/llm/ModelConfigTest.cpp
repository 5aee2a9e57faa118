/*
 * Checks how ModelConfig::parse turns config.json text into settings and which inputs it refuses.
 * Each test starts from baseConfig, changes one key of the JSON, dumps it to text and parses it. A
 * refusal must be an LLMError of the stated case, and its message must name both the offending key
 * or value and config.json. The table-driven loops wrap each case in SCOPED_TRACE, so a failure
 * reports the case name.
 */
#include "llm/LLMError.h"
#include "llm/ModelConfig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace llm;

namespace {

// A qwen2 config that parses cleanly. Each case changes only what it tests, so a refusal can be
// traced to that one edit. A null rope_scaling and a sliding window that is switched off are both
// accepted here.
nlohmann::json baseConfig() {
    return nlohmann::json::parse(R"({
      "model_type": "qwen2", "hidden_size": 896, "num_hidden_layers": 24, "num_attention_heads": 14,
      "num_key_value_heads": 2, "intermediate_size": 4864, "vocab_size": 151936, "rms_norm_eps": 1e-6,
      "rope_theta": 1000000.0, "tie_word_embeddings": true, "hidden_act": "silu", "rope_scaling": null,
      "use_sliding_window": false, "sliding_window": 32768, "eos_token_id": 151645,
      "quantization": {"group_size": 64, "bits": 4}})");
}

}  // namespace

TEST(ModelConfigTest, ReadsQwenSettings) {
    ModelConfig c = ModelConfig::parse(baseConfig().dump());
    EXPECT_EQ(c.modelType, "qwen2");
    // head_dim is absent from the base config, so the expected 64 is hidden_size divided by the
    // number of heads: 896 / 14 = 64.
    EXPECT_EQ(c.headDim, 64);
    EXPECT_EQ(c.numKVHeads, 2);
    // For model_type qwen2 the expectations are attention bias on and query/key norm off; the
    // qwen3 half below expects the opposite of both.
    EXPECT_TRUE(c.attentionBias);
    EXPECT_FALSE(c.qkNorm);
    EXPECT_TRUE(c.tieWordEmbeddings);
    ASSERT_TRUE(c.quantization);
    EXPECT_EQ(c.quantization->bits, 4);
    EXPECT_EQ(c.quantization->groupSize, 64);
    // A single integer eos_token_id becomes a one-element list; the qwen3 half shows that an array
    // is kept in order.
    EXPECT_EQ(c.eosTokenIds, (std::vector<TokenId>{151645}));
    EXPECT_DOUBLE_EQ(c.ropeTheta, 1e6);

    auto q3 = baseConfig();
    q3["model_type"] = "qwen3";
    // An explicit head_dim of 128 overrides the 896 / 14 = 64 that the sizes alone would give.
    q3["head_dim"] = 128;
    q3["eos_token_id"] = {151645, 151643};
    // With the quantization block removed, the optional stays empty and the weights are treated as
    // unquantised.
    q3.erase("quantization");
    ModelConfig c3 = ModelConfig::parse(q3.dump());
    EXPECT_EQ(c3.headDim, 128);
    EXPECT_TRUE(c3.qkNorm);
    EXPECT_FALSE(c3.attentionBias);
    EXPECT_FALSE(c3.quantization);
    EXPECT_EQ(c3.eosTokenIds, (std::vector<TokenId>{151645, 151643}));
}

// The window is optional for the runtime: absent or null leaves it unknown.
TEST(ModelConfigTest, ContextWindowIsReadWhenPresent) {
    struct Case {
        const char* name;
        nlohmann::json value;  // discarded: the key is left out
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"absent", nlohmann::json(nlohmann::json::value_t::discarded), std::nullopt},
        {"null", nullptr, std::nullopt},
        {"given", 32768, 32768},
        {"one position", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = baseConfig();
        // A discarded value marks the absent case, so the key is not written at all rather than
        // written as null.
        if (!c.value.is_discarded()) j["max_position_embeddings"] = c.value;
        EXPECT_EQ(ModelConfig::parse(j.dump()).maxPositionEmbeddings, c.expected);
    }
}

TEST(ModelConfigTest, RefusesWhatItCannotHonour) {
    using C = LLMError::Case;
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        C expected;
        const char* mentions;
    };
    // Each edit makes one change to the base config. unsupportedModel is expected for settings
    // that parse but cannot be run; configInvalid is expected for values of the wrong type or
    // range, such as a zero, negative or fractional window.
    const Case cases[] = {
        {"other architecture", [](auto& j) { j["model_type"] = "llama"; }, C::unsupportedModel, "llama"},
        {"missing size", [](auto& j) { j.erase("hidden_size"); }, C::configInvalid, "hidden_size"},
        {"size as text", [](auto& j) { j["vocab_size"] = "many"; }, C::configInvalid, "vocab_size"},
        {"heads not a multiple of kv heads", [](auto& j) { j["num_key_value_heads"] = 3; }, C::configInvalid,
         "num_key_value_heads"},
        {"yarn rope scaling", [](auto& j) { j["rope_scaling"] = {{"type", "yarn"}, {"factor", 4.0}}; },
         C::unsupportedModel, "rope scaling"},
        {"sliding window on", [](auto& j) { j["use_sliding_window"] = true; }, C::unsupportedModel, "sliding"},
        {"sliding layer types", [](auto& j) { j["layer_types"] = {"full_attention", "sliding_attention"}; },
         C::unsupportedModel, "sliding_attention"},
        {"partial rotary", [](auto& j) { j["partial_rotary_factor"] = 0.5; }, C::unsupportedModel, "partial"},
        {"other activation", [](auto& j) { j["hidden_act"] = "gelu"; }, C::unsupportedModel, "gelu"},
        {"3-bit weights", [](auto& j) { j["quantization"]["bits"] = 3; }, C::unsupportedModel, "3-bit"},
        {"odd group size", [](auto& j) { j["quantization"]["group_size"] = 48; }, C::unsupportedModel, "48"},
        {"other quantisation mode", [](auto& j) { j["quantization"]["mode"] = "mxfp4"; }, C::unsupportedModel,
         "affine"},
        {"per-module override",
         [](auto& j) { j["quantization"]["model.layers.0.mlp.down_proj"] = {{"group_size", 64}, {"bits", 8}}; },
         C::unsupportedModel, "per-module"},
        {"foreign quantisation method",
         [](auto& j) {
             // The native block is removed so that only the foreign quantization_config is seen;
             // its quant_method value must appear in the message.
             j.erase("quantization");
             j["quantization_config"] = {{"quant_method", "gptq"}, {"bits", 4}};
         },
         C::unsupportedModel, "gptq"},
        {"bad end id", [](auto& j) { j["eos_token_id"] = "end"; }, C::configInvalid, "eos_token_id"},
        {"window as text", [](auto& j) { j["max_position_embeddings"] = "32768"; }, C::configInvalid,
         "max_position_embeddings"},
        {"window of zero", [](auto& j) { j["max_position_embeddings"] = 0; }, C::configInvalid,
         "max_position_embeddings"},
        {"negative window", [](auto& j) { j["max_position_embeddings"] = -4096; }, C::configInvalid,
         "max_position_embeddings"},
        {"fractional window", [](auto& j) { j["max_position_embeddings"] = 4096.5; }, C::configInvalid,
         "max_position_embeddings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = baseConfig();
        c.edit(j);
        try {
            // Parsing must throw; reaching the next line means the edited config was accepted.
            ModelConfig::parse(j.dump());
            ADD_FAILURE() << "accepted";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), c.expected);
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
            // Every refusal also names config.json, so the user knows which file to fix.
            EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
        }
    }
    // Text that is empty, cut off, or valid JSON that is not an object is refused as
    // configInvalid. Only the kind is checked here, not the message.
    for (const char* damaged : {"", "{", "[1]", "null"}) {
        SCOPED_TRACE(damaged);
        try {
            ModelConfig::parse(damaged);
            ADD_FAILURE() << "accepted";
        } catch (const LLMError& e) {
            EXPECT_EQ(e.kind(), C::configInvalid);
        }
    }
}
