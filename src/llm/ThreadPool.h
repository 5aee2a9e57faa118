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
// in every region and takes any work no worker has claimed yet, so a worker
// that the system has not scheduled in time (other programs busy on every
// core) does not hold the region up. Workers spin briefly between regions (a
// decode step runs hundreds of short ones) and then sleep. Regions from
// different callers run one after another, so sessions may share a pool.
class ThreadPool {
public:
    explicit ThreadPool(int threads = 0);  // 0: availableThreads()
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(m_workers.size()) + 1; }

    // Splits [0, count) into chunks of at least `grain` and hands them out to
    // the threads as they arrive; returns when every chunk is done.
    void parallelFor(int64_t count, int64_t grain, const std::function<void(int64_t begin, int64_t end)>& fn);

    static ThreadPool& shared();
    // Hardware threads the calling thread may run on (its CPU affinity), at least 1.
    static int availableThreads();

private:
    void workerLoop(int index);
    // Runs `job` on the calling thread and on up to `workers - 1` workers that
    // arrive before the caller has finished; `job` must share out its work.
    void runRegion(const std::function<void()>& job, int workers);

    std::vector<std::thread> m_workers;
    std::mutex m_regionMutex;  // one region at a time
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // Region number << 16 | threads asked for, in one word so that a late
    // worker never pairs one region's number with another's thread count.
    std::atomic<uint64_t> m_generation{0};
    // Region number << 32 | closed bit (1 << 31) | workers inside the job. A
    // worker enters only an open region of the number it woke for; the caller
    // closes the region once nobody is inside, so no worker touches a job
    // after its caller has returned.
    std::atomic<uint64_t> m_state{0};
    std::atomic<bool> m_stop{false};
    const std::function<void()>* m_job = nullptr;
};

}  // namespace llm
