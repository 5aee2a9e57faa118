#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace llm {

// A small fork-join pool for the forward pass. The calling thread takes part
// in every region. Workers spin briefly between regions (a decode step runs
// hundreds of short regions) and then sleep. Regions from different callers
// run one after another, so sessions may share a pool.
class ThreadPool {
public:
    explicit ThreadPool(int threads = 0);  // 0: one per hardware thread
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(m_workers.size()) + 1; }

    // Calls fn(worker, workers) once on each of the first `workers` threads
    // (all when 0). Small regions use few threads: a region waits for every
    // thread it uses, and on a busy machine each one may first wait for a core.
    void run(const std::function<void(int worker, int workers)>& fn, int workers = 0);
    // Splits [0, count) into chunks of at least `grain` and hands them out
    // to the pool's threads as they become free.
    void parallelFor(int64_t count, int64_t grain, const std::function<void(int64_t begin, int64_t end)>& fn);

    static ThreadPool& shared();

private:
    void workerLoop(int index);

    std::vector<std::thread> m_workers;
    std::mutex m_regionMutex;  // one region at a time
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // Region number << 16 | threads taking part, in one word so that a late
    // worker never pairs one region's number with another's thread count.
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_stop{false};
    const std::function<void(int, int)>* m_job = nullptr;
};

}  // namespace llm
