#include "llm/ThreadPool.h"

#include <algorithm>

namespace llm {

namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// About a tenth of a millisecond of spinning before a worker sleeps: long
// enough to cover the gap between two regions of one decode step.
constexpr int kSpinRounds = 20000;

}  // namespace

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_stop = true;
        m_generation.fetch_add(1 << 16);
    }
    m_wake.notify_all();
    for (auto& t : m_workers) t.join();
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool;
    return pool;
}

void ThreadPool::workerLoop(int index) {
    uint64_t seen = 0;
    for (;;) {
        int spins = 0;
        while (m_generation.load(std::memory_order_acquire) == seen && spins < kSpinRounds) {
            cpuRelax();
            ++spins;
        }
        if (m_generation.load(std::memory_order_acquire) == seen) {
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait(lock, [&] { return m_generation.load(std::memory_order_acquire) != seen; });
        }
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stop) return;
        const int workers = static_cast<int>(seen & 0xffff);
        if (index >= workers) continue;
        (*m_job)(index, workers);
        m_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::run(const std::function<void(int, int)>& fn, int workers) {
    if (workers <= 0 || workers > size()) workers = size();
    if (workers == 1) {
        fn(0, 1);
        return;
    }
    std::lock_guard region(m_regionMutex);
    m_job = &fn;
    m_pending.store(workers - 1, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_wakeMutex);
        const uint64_t current = m_generation.load(std::memory_order_relaxed);
        m_generation.store(((current >> 16) + 1) << 16 | static_cast<uint64_t>(workers), std::memory_order_release);
    }
    m_wake.notify_all();
    fn(0, workers);
    while (m_pending.load(std::memory_order_acquire) != 0) cpuRelax();
}

void ThreadPool::parallelFor(int64_t count, int64_t grain,
                             const std::function<void(int64_t, int64_t)>& fn) {
    if (count <= 0) return;
    grain = std::max<int64_t>(grain, 1);
    const int threads = static_cast<int>(std::min<int64_t>(size(), (count + grain - 1) / grain));
    if (threads == 1) {
        fn(0, count);
        return;
    }
    // Several chunks per thread keep a thread that is slowed down by other
    // work on the machine from holding up the whole region.
    const int64_t chunk = std::max(grain, (count + threads * 4 - 1) / (threads * 4));
    std::atomic<int64_t> next{0};
    run([&](int, int) {
        for (;;) {
            const int64_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) return;
            fn(begin, std::min(count, begin + chunk));
        }
    }, threads);
}

}  // namespace llm

