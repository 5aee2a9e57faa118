#include "llm/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace llm;

TEST(ThreadPoolTest, ParallelForCoversEveryIndexOnce) {
    struct Case {
        const char* name;
        int threads;
        int64_t count, grain;
    } cases[] = {{"single thread", 1, 100, 1}, {"more threads than work", 4, 3, 1}, {"grain larger than count", 4, 10, 64},
                 {"uneven chunks", 3, 1001, 7}, {"empty", 4, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadPool pool(c.threads);
        EXPECT_EQ(pool.size(), c.threads);
        std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
        for (int repeat = 0; repeat < 50; ++repeat)
            pool.parallelFor(c.count, c.grain, [&](int64_t b, int64_t e) {
                for (int64_t i = b; i < e; ++i) hits[static_cast<size_t>(i)]++;
            });
        for (const auto& h : hits) EXPECT_EQ(h.load(), 50);
    }
}

TEST(ThreadPoolTest, CallersFromSeveralThreadsShareThePool) {
    ThreadPool pool(3);
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int r = 0; r < 200; ++r)
                pool.parallelFor(64, 1, [&](int64_t b, int64_t e) { total += e - b; });
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(total.load(), 4 * 200 * 64);
}

// A process limited to some cores (taskset, a container's CPU set) starts one
// thread per core it may use, not per core of the machine: workers beyond
// them only wait for a core and hold every region up.
TEST(ThreadPoolTest, DefaultSizeIsTheCpuSetThisProcessMayUse) {
    // The narrowed run: this test program started again by the loop below.
    if (const char* narrowedTo = std::getenv("VARNELITH_TEST_POOL_LIMIT")) {
        const int limit = std::atoi(narrowedTo);
        const int shared = ThreadPool::shared().size();
        const int own = ThreadPool().size();
        _exit(shared == limit && own == limit ? 0 : 10 + shared);
    }
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    for (const int limit : {1, 2}) {
        if (static_cast<int>(cpus.size()) < limit) continue;
        SCOPED_TRACE(limit);
        // In a fresh program of its own: the shared pool is made once per
        // process, and a forked child would inherit one that earlier tests made.
        const std::string filter = std::string("--gtest_filter=") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string limitText = std::to_string(limit);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cpu_set_t narrowed;
            CPU_ZERO(&narrowed);
            for (int i = 0; i < limit; ++i) CPU_SET(cpus[static_cast<size_t>(i)], &narrowed);
            if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) _exit(99);
            setenv("VARNELITH_TEST_POOL_LIMIT", limitText.c_str(), 1);
            execl("/proc/self/exe", "test_llm", filter.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the shared pool has " << WEXITSTATUS(status) - 10 << " threads";
    }
}
