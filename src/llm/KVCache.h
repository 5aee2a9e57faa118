#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace llm {

struct ModelConfig;

// The keys and values of every position a session has seen, per layer, as
// [position][kvHead * headDim] floats. One per session; never shared.
class KVCache {
public:
    explicit KVCache(const ModelConfig& config);

    int64_t length() const { return m_length; }
    void clear() { m_length = 0; }
    // Removes positions from `length` on (keeps the first `length`).
    void truncate(int64_t length);

    // Room for positions [length(), length() + count); `commit` makes them count.
    void reserve(int64_t count);
    void commit(int64_t count) { m_length += count; }

    float* keys(int layer) { return m_keys[static_cast<size_t>(layer)].data(); }
    float* values(int layer) { return m_values[static_cast<size_t>(layer)].data(); }
    const float* keys(int layer) const { return m_keys[static_cast<size_t>(layer)].data(); }
    const float* values(int layer) const { return m_values[static_cast<size_t>(layer)].data(); }
    int64_t rowSize() const { return m_rowSize; }

private:
    int64_t m_rowSize;
    int64_t m_length = 0;
    int64_t m_capacity = 0;
    std::vector<std::vector<float>> m_keys;
    std::vector<std::vector<float>> m_values;
};

}  // namespace llm
