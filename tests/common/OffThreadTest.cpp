#include "common/FileError.h"
#include "common/OffThread.h"

#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The error a finished future carries, rethrown as it was thrown.
template <class T>
std::exception_ptr failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

TEST(OffThread, ResultsAndErrorsTravelInTheFuture)
{
    QThreadPool pool;
    QFuture<int> value = OffThread::run<int>(&pool, [](const StopCheck&) { return 42; });
    EXPECT_EQ(value.result(), 42);

    std::atomic<bool> ran = false;
    QFuture<void> done = OffThread::run<void>(&pool, [&](const StopCheck&) { ran = true; });
    EXPECT_FALSE(failureOf(done));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(done.isCanceled());

    // The caller catches the thrown type itself, message and all.
    QFuture<int> failed = OffThread::run<int>(&pool, [](const StopCheck&) -> int {
        throw FileError::readFailed(QStringLiteral("unreadable"));
    });
    const std::exception_ptr error = failureOf(failed);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const FileError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("unreadable"));
    } catch (...) {
        ADD_FAILURE() << "the error changed type";
    }
}

TEST(OffThread, CancellingStopsTheWorkAndLeavesTheFutureCancelled)
{
    QThreadPool pool;
    QSemaphore started;
    std::atomic<bool> sawStop = false;
    QFuture<int> future = OffThread::run<int>(&pool, [&](const StopCheck& stop) -> int {
        started.release();
        while (!stop())
            QThread::msleep(5);
        sawStop = true;
        throw CancellationError();
    });
    started.acquire();
    future.cancel();
    EXPECT_FALSE(failureOf(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(future.resultCount(), 0);
}

TEST(OffThread, ACancellationNobodyAskedForIsAnError)
{
    // Work that stops for a reason of its own (not this future's cancel)
    // reports that as an error, not as the silent cancelled state.
    QThreadPool pool;
    QFuture<void> future = OffThread::run<void>(&pool, [](const StopCheck& stop) {
        EXPECT_FALSE(stop());
        throw CancellationError();
    });
    const std::exception_ptr error = failureOf(future);
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
}
