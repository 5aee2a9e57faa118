/*
 * Holds one key buffer and one value buffer per layer, each row numKVHeads × headDim floats.
 * reserve enlarges storage without changing the length, while commit, truncate and clear only move
 * the length.
 */
#include "llm/KVCache.h"

#include "llm/ModelConfig.h"

#include <algorithm>

namespace llm {

KVCache::KVCache(const ModelConfig& config)
    : m_rowSize(static_cast<int64_t>(config.numKVHeads) * config.headDim),
      m_keys(static_cast<size_t>(config.numLayers)),
      m_values(static_cast<size_t>(config.numLayers)) {}

void KVCache::truncate(int64_t length) { m_length = std::clamp<int64_t>(length, 0, m_length); }

void KVCache::reserve(int64_t count) {
    const int64_t needed = m_length + count;
    if (needed <= m_capacity) return;
    // Grow geometrically so a long reply does not copy the cache every step.
    const int64_t capacity = std::max<int64_t>({needed, m_capacity * 2, 256});
    // Example: with capacity 256 and 300 rows needed, max(300, 512, 256) gives 512. Because the
    // layout is position-major, resize keeps every existing row in place.
    for (auto& k : m_keys) k.resize(static_cast<size_t>(capacity * m_rowSize));
    for (auto& v : m_values) v.resize(static_cast<size_t>(capacity * m_rowSize));
    m_capacity = capacity;
}

}  // namespace llm
