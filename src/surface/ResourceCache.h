#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A value built from a bundled resource once per process, on first use, by
// whichever thread asks first; later reads take no lock. `reset()` exists
// for tests that swap the resources folder: the next read builds afresh,
// and every value handed out earlier stays alive for the process's lifetime.
template <typename T>
class ResourceCache {
public:
    explicit ResourceCache(std::function<T()> build) : m_build(std::move(build)) {}

    const T& get()
    {
        if (const T* value = m_value.load(std::memory_order_acquire))
            return *value;
        std::lock_guard guard(m_lock);
        if (const T* value = m_value.load(std::memory_order_relaxed))
            return *value;
        m_built.push_back(std::make_unique<const T>(m_build()));
        m_value.store(m_built.back().get(), std::memory_order_release);
        return *m_built.back();
    }

    void reset()
    {
        std::lock_guard guard(m_lock);
        m_value.store(nullptr, std::memory_order_release);
    }

private:
    std::function<T()> m_build;
    std::mutex m_lock;
    std::atomic<const T*> m_value{nullptr};
    std::vector<std::unique_ptr<const T>> m_built;
};
