#pragma once

#include "llm/ModelConfig.h"
#include "llm/Safetensors.h"
#include "llm/Tensor.h"
#include "llm/TokenizerInterface.h"

#include <memory>
#include <vector>

namespace llm {

class KVCache;
class ThreadPool;

// The qwen2 / qwen3 decoder: RMSNorm before attention and before the MLP,
// rotary positions in the rotate-half layout, grouped-query attention, SwiGLU.
// Immutable once loaded, so one instance serves any number of sessions.
class QwenModel {
public:
    enum class Logits { none, last, all };

    // Checks every tensor's presence, dtype and shape; throws `weightsInvalid`.
    static std::shared_ptr<const QwenModel> load(const ModelConfig& config, WeightStore weights);

    const ModelConfig& config() const { return m_config; }

    // Runs `count` tokens at the positions after those already in `cache` and
    // appends their keys and values. Returns the logits asked for: none, the
    // last token's, or every token's ([count][vocab]).
    std::vector<float> forward(const TokenId* tokens, int64_t count, KVCache& cache, Logits which,
                               ThreadPool& pool) const;
    // The same, writing into `logits` (its storage is reused across steps).
    void forward(const TokenId* tokens, int64_t count, KVCache& cache, Logits which, ThreadPool& pool,
                 std::vector<float>& logits) const;

    // Bytes of weights one decode step reads (every matrix once, one
    // embedding row); used to judge decode speed against memory bandwidth.
    size_t weightBytesPerToken() const;

private:
    struct Layer {
        std::vector<float> inputNorm, postNorm, qBias, kBias, vBias, qNorm, kNorm;
        Matrix q, k, v, o, gate, up, down;
    };

    QwenModel() = default;
    Matrix loadMatrix(const std::string& prefix, int64_t rows, int64_t cols) const;
    std::vector<float> loadVector(const std::string& name, int64_t size) const;

    ModelConfig m_config;
    WeightStore m_weights;
    Matrix m_embed;
    Matrix m_head;
    std::vector<float> m_finalNorm;
    std::vector<Layer> m_layers;
};

}  // namespace llm
