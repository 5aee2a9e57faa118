#include "llm/ThreadPool.h"

#include <algorithm>

#include <sched.h>

namespace llm {

namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// About a tenth of a millisecond of spinning before a worker sleeps: long
// enough to cover the gap between two regions of one decode step. Past the
// first rounds a spinning thread yields, so that on a machine whose cores are
// all busy it hands its core to a thread with work (often one of ours).
constexpr int kSpinRounds = 20000;
constexpr int kPauseRounds = 2000;

inline void backOff(int round) {
    if (round < kPauseRounds)
        cpuRelax();
    else if (round % 64 == 0)
        std::this_thread::yield();
    else
        cpuRelax();
}
constexpr uint64_t kClosed = 1ull << 31;
constexpr uint64_t kActiveMask = kClosed - 1;
constexpr uint64_t kRegionMask = 0x7fffffffull;

}  // namespace

int ThreadPool::availableThreads() {
    // The CPU set this process may run on (taskset, a container, a cgroup),
    // not the machine's: workers beyond it wait for a core and, spinning
    // between regions, hold every region up.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = availableThreads();
    m_state.store(kClosed);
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
        while (m_generation.load(std::memory_order_acquire) == seen && spins < kSpinRounds) backOff(spins++);
        if (m_generation.load(std::memory_order_acquire) == seen) {
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait(lock, [&] { return m_generation.load(std::memory_order_acquire) != seen; });
        }
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stop) return;
        if (index >= static_cast<int>(seen & 0xffff)) continue;
        const uint64_t region = (seen >> 16) & kRegionMask;
        uint64_t state = m_state.load(std::memory_order_acquire);
        bool entered = false;
        while ((state >> 32) == region && !(state & kClosed)) {
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
                entered = true;
                break;
            }
        }
        if (!entered) continue;
        (*m_job)();
        m_state.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::runRegion(const std::function<void()>& job, int workers) {
    std::lock_guard regionLock(m_regionMutex);
    m_job = &job;
    const uint64_t region = ((m_generation.load(std::memory_order_relaxed) >> 16) + 1);
    m_state.store((region & kRegionMask) << 32, std::memory_order_release);
    {
        std::lock_guard lock(m_wakeMutex);
        m_generation.store(region << 16 | static_cast<uint64_t>(workers), std::memory_order_release);
    }
    m_wake.notify_all();
    job();
    uint64_t state = m_state.load(std::memory_order_acquire);
    for (int round = 0;; ++round) {
        if ((state & kActiveMask) == 0) {
            if (m_state.compare_exchange_weak(state, state | kClosed, std::memory_order_acq_rel)) break;
        } else {
            backOff(round);
            state = m_state.load(std::memory_order_acquire);
        }
    }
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
    // Several chunks per thread keep a thread slowed down by other work on
    // the machine from holding up the whole region.
    const int64_t chunk = std::max(grain, (count + threads * 4 - 1) / (threads * 4));
    std::atomic<int64_t> next{0};
    runRegion([&] {
        for (;;) {
            const int64_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) return;
            fn(begin, std::min(count, begin + chunk));
        }
    }, threads);
}

}  // namespace llm
