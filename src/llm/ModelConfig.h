#pragma once

#include "llm/TokenizerInterface.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace llm {

// The group-wise affine quantisation of the weights: w = scale * q + bias.
struct QuantizationConfig {
    int groupSize = 64;
    int bits = 4;
};

// What the runtime reads from a model folder's config.json (and the end ids of
// generation_config.json). Anything that would change the maths and is not
// supported is refused while parsing, never ignored.
struct ModelConfig {
    std::string modelType;  // "qwen2" or "qwen3"
    int hiddenSize = 0;
    int numLayers = 0;
    int numHeads = 0;
    int numKVHeads = 0;
    int headDim = 0;
    int intermediateSize = 0;
    int vocabSize = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 10000.0;
    bool tieWordEmbeddings = false;
    bool attentionBias = false;  // q/k/v biases
    bool qkNorm = false;         // RMS norms on q and k per head, before the rotation
    std::optional<QuantizationConfig> quantization;
    std::vector<TokenId> eosTokenIds;  // config.json and generation_config.json together
    // The positions the model was trained on (max_position_embeddings). The
    // runtime itself needs no limit; callers that want the model's own window read it.
    std::optional<int> maxPositionEmbeddings;

    // `fileName` names the source in error messages.
    static ModelConfig parse(const std::string& jsonText, const std::string& fileName = "config.json");
    // Reads config.json and, when present, generation_config.json.
    static ModelConfig load(const std::filesystem::path& folder);
};

}  // namespace llm
