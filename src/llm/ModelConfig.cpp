/*
 * Turns a model folder's config.json text into a `ModelConfig`, checking each field's type and
 * range and throwing `LLMError` for anything malformed (configInvalid) or well-formed but outside
 * what the runtime handles (unsupportedModel). `load` reads config.json and passes its text to
 * `parse`, then merges the end-token ids of generation_config.json when that file exists. The
 * helpers in the anonymous namespace each look up one key, so a missing optional key and a JSON
 * null both fall back to a default. Quantisation settings come from "quantization", or from
 * "quantization_config" when the first is absent or null.
 */
#include "llm/ModelConfig.h"

#include "llm/LLMError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace llm {

namespace {

using nlohmann::json;

// Binary mode keeps the bytes unchanged; an unopenable file or a stream left bad after the copy
// gives nullopt rather than a partial text.
std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// Accepts only JSON integers, so 4096.0 is refused. The upper bound of 2^30 keeps the value inside
// `int`. With `positive`, 0 and negatives are refused as well; every call in this file uses that
// default.
int requireInt(const json& j, const char* key, const std::string& file, bool positive = true) {
    auto it = j.find(key);
    if (it == j.end()) throw LLMError::configInvalid(file + ": missing \"" + key + "\"");
    if (!it->is_number_integer()) throw LLMError::configInvalid(file + ": \"" + key + "\" is not an integer");
    const auto v = it->get<int64_t>();
    if ((positive && v <= 0) || v > (1 << 30))
        throw LLMError::configInvalid(file + ": \"" + key + "\" is out of range");
    return static_cast<int>(v);
}

// Integers pass `is_number` too, so "rms_norm_eps": 1 reads as 1.0.
double numberOr(const json& j, const char* key, double fallback, const std::string& file) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw LLMError::configInvalid(file + ": \"" + key + "\" is not a number");
    return it->get<double>();
}

// Only true and false are accepted; 0 or 1 throws.
bool boolOr(const json& j, const char* key, bool fallback, const std::string& file) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw LLMError::configInvalid(file + ": \"" + key + "\" is not true or false");
    return it->get<bool>();
}

// Accepts one id or a list of them, each from 0 to INT32_MAX. Ids already present are skipped, so
// merging keeps the first order and lists each id once: 2 from config.json, then [2, 5] from
// generation_config.json, gives {2, 5}.
void addEosIds(const json& j, std::vector<TokenId>& ids, const std::string& file) {
    auto it = j.find("eos_token_id");
    if (it == j.end() || it->is_null()) return;
    auto addOne = [&](const json& v) {
        if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > INT32_MAX)
            throw LLMError::configInvalid(file + ": \"eos_token_id\" must be a token id or a list of them");
        const auto id = static_cast<TokenId>(v.get<int64_t>());
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    if (it->is_array())
        for (const auto& v : *it) addOne(v);
    else
        addOne(*it);
}

// Every key in the section must be group_size, bits or mode (only "affine"). A quant_method, a
// nested object or boolean (read as a per-module setting) and any other key are all refused. The
// loop only checks the types of keys that are present, so their presence is checked afterwards.
std::optional<QuantizationConfig> parseQuantization(const json& root, const std::string& file) {
    const json* q = nullptr;
    const char* key = "quantization";
    if (auto it = root.find("quantization"); it != root.end() && !it->is_null())
        q = &*it;
    else if (auto it2 = root.find("quantization_config"); it2 != root.end() && !it2->is_null()) {
        q = &*it2;
        key = "quantization_config";
    }
    // No section means unquantised weights.
    if (!q) return std::nullopt;
    const std::string ctx = file + ": \"" + key + "\"";
    if (!q->is_object()) throw LLMError::configInvalid(ctx + " is not an object");
    QuantizationConfig config;
    for (auto it = q->begin(); it != q->end(); ++it) {
        const std::string& k = it.key();
        if (k == "group_size" || k == "bits") {
            if (!it->is_number_integer()) throw LLMError::configInvalid(ctx + ": \"" + k + "\" is not an integer");
        } else if (k == "mode") {
            if (!it->is_string() || it->get<std::string>() != "affine")
                throw LLMError::unsupportedModel(ctx + ": only the affine quantisation mode is supported");
        } else if (k == "quant_method") {
            throw LLMError::unsupportedModel(ctx + ": quantisation method \"" +
                                             (it->is_string() ? it->get<std::string>() : std::string("?")) +
                                             "\" is not supported");
        } else if (it->is_object() || it->is_boolean()) {
            throw LLMError::unsupportedModel(ctx + ": per-module quantisation settings (\"" + k +
                                             "\") are not supported");
        } else {
            throw LLMError::unsupportedModel(ctx + ": unknown setting \"" + k + "\"");
        }
    }
    if (!q->contains("group_size") || !q->contains("bits"))
        throw LLMError::configInvalid(ctx + " needs \"group_size\" and \"bits\"");
    // Safe to read as integers: the loop above refused any non-integer value for these keys.
    const auto bits = (*q)["bits"].get<int64_t>();
    const auto groupSize = (*q)["group_size"].get<int64_t>();
    if (bits != 4 && bits != 8)
        throw LLMError::unsupportedModel(ctx + ": " + std::to_string(bits) + "-bit weights are not supported (4 or 8)");
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        throw LLMError::unsupportedModel(ctx + ": group size " + std::to_string(groupSize) +
                                         " is not supported (32, 64 or 128)");
    config.bits = static_cast<int>(bits);
    config.groupSize = static_cast<int>(groupSize);
    return config;
}

}  // namespace

ModelConfig ModelConfig::parse(const std::string& jsonText, const std::string& file) {
    // Parsing with exceptions off yields a discarded value instead of throwing, so bad JSON
    // surfaces as configInvalid.
    json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded()) throw LLMError::configInvalid(file + ": not valid JSON");
    if (!root.is_object()) throw LLMError::configInvalid(file + ": not a JSON object");

    ModelConfig c;
    auto mt = root.find("model_type");
    if (mt == root.end() || !mt->is_string()) throw LLMError::configInvalid(file + ": missing \"model_type\"");
    c.modelType = mt->get<std::string>();
    if (c.modelType != "qwen2" && c.modelType != "qwen3")
        throw LLMError::unsupportedModel(file + ": model type \"" + c.modelType +
                                         "\" is not supported (qwen2 and qwen3 are)");

    c.hiddenSize = requireInt(root, "hidden_size", file);
    c.numLayers = requireInt(root, "num_hidden_layers", file);
    c.numHeads = requireInt(root, "num_attention_heads", file);
    // Absent or null means one key/value head per query head.
    c.numKVHeads = root.contains("num_key_value_heads") && !root["num_key_value_heads"].is_null()
                       ? requireInt(root, "num_key_value_heads", file)
                       : c.numHeads;
    c.intermediateSize = requireInt(root, "intermediate_size", file);
    c.vocabSize = requireInt(root, "vocab_size", file);
    // Without head_dim it is derived: hidden 4096 over 32 heads gives 128. A remainder is an
    // error, not rounded.
    if (root.contains("head_dim") && !root["head_dim"].is_null())
        c.headDim = requireInt(root, "head_dim", file);
    else if (c.hiddenSize % c.numHeads == 0)
        c.headDim = c.hiddenSize / c.numHeads;
    else
        throw LLMError::configInvalid(file + ": \"hidden_size\" is not a multiple of \"num_attention_heads\"");
    // The forward pass gives each key/value head `numHeads / numKVHeads` query heads, so the
    // division must be exact.
    if (c.numHeads % c.numKVHeads != 0)
        throw LLMError::configInvalid(file + ": \"num_attention_heads\" is not a multiple of \"num_key_value_heads\"");
    // The rotation pairs element i with i + headDim/2, which needs an even size.
    if (c.headDim % 2 != 0) throw LLMError::configInvalid(file + ": \"head_dim\" must be even");

    c.rmsNormEps = numberOr(root, "rms_norm_eps", 1e-6, file);
    c.ropeTheta = numberOr(root, "rope_theta", 10000.0, file);
    // The negated tests also reject zero and negative values.
    if (!(c.rmsNormEps > 0) || !(c.ropeTheta > 0)) throw LLMError::configInvalid(file + ": bad norm epsilon or rope_theta");
    c.tieWordEmbeddings = boolOr(root, "tie_word_embeddings", false, file);
    // qwen2 always carries q/k/v biases; qwen3 has them only when attention_bias says so. Only
    // qwen3 gets the per-head q/k norms.
    c.attentionBias = c.modelType == "qwen2" ? true : boolOr(root, "attention_bias", false, file);
    c.qkNorm = c.modelType == "qwen3";

    // An absent hidden_act is accepted; a present one must be the string "silu".
    if (auto act = root.find("hidden_act"); act != root.end() && !(act->is_string() && *act == "silu"))
        throw LLMError::unsupportedModel(file + ": activation " + act->dump() + " is not supported (silu is)");
    // Only an object whose rope_type (or, failing that, type) is "default" passes. Any other
    // value, including an object without a type string, is refused.
    if (auto rs = root.find("rope_scaling"); rs != root.end() && !rs->is_null()) {
        std::string type;
        if (rs->is_object()) {
            if (auto t = rs->find("rope_type"); t != rs->end() && t->is_string()) type = *t;
            else if (auto t2 = rs->find("type"); t2 != rs->end() && t2->is_string()) type = *t2;
        }
        if (type != "default")
            throw LLMError::unsupportedModel(file + ": rope scaling " + rs->dump() + " is not supported");
    }
    if (boolOr(root, "use_sliding_window", false, file))
        throw LLMError::unsupportedModel(file + ": sliding-window attention is not supported");
    // A non-array layer_types is ignored; in an array, every entry must be "full_attention".
    if (auto lt = root.find("layer_types"); lt != root.end() && lt->is_array())
        for (const auto& t : *lt)
            if (t != "full_attention")
                throw LLMError::unsupportedModel(file + ": layer type " + t.dump() + " is not supported");
    // Any value other than exactly 1.0 is refused.
    if (double f = numberOr(root, "partial_rotary_factor", 1.0, file); f != 1.0)
        throw LLMError::unsupportedModel(file + ": partial rotary embeddings are not supported");

    if (root.contains("max_position_embeddings") && !root["max_position_embeddings"].is_null())
        c.maxPositionEmbeddings = requireInt(root, "max_position_embeddings", file);

    c.quantization = parseQuantization(root, file);
    // config.json's end ids come first; `load` may append more.
    addEosIds(root, c.eosTokenIds, file);
    return c;
}

// The fixed name "config.json" goes into error messages. A failing `exists` check (error code set)
// counts as no generation_config.json. A present file that is unreadable, not JSON or not an
// object throws.
ModelConfig ModelConfig::load(const std::filesystem::path& folder) {
    auto text = readText(folder / "config.json");
    if (!text) throw LLMError::configInvalid("config.json: missing or unreadable in " + folder.string());
    ModelConfig c = parse(*text, "config.json");
    std::error_code ec;
    if (std::filesystem::exists(folder / "generation_config.json", ec)) {
        auto gen = readText(folder / "generation_config.json");
        json g = gen ? json::parse(*gen, nullptr, false) : json();
        if (!gen || g.is_discarded() || !g.is_object())
            throw LLMError::configInvalid("generation_config.json: damaged");
        addEosIds(g, c.eosTokenIds, "generation_config.json");
    }
    return c;
}

}  // namespace llm
