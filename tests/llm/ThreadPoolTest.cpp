#include "llm/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>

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
