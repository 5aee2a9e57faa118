/*
 * Tests StateAsync's QFuture helpers. failure() turns a cancelled future into an error that
 * StatusText describes as a cancelled request, and forwardCancellation() passes a cancel from an
 * operation's future on to the future it awaits. whenSettled() calls back exactly once, on a later
 * event-loop turn, for a result, a failure and a cancellation alike.
 */
#include "state/StateAsync.h"
#include "state/StatusText.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

TEST(StateAsyncTest, AFutureThatEndsCancelledCountsAsCancellation)
{
    TestSupport::ensureCoreApplication();
    QPromise<int> promise;
    QFuture<int> future = promise.future();
    promise.start();
    // A cancel after start and before finish leaves a finished future that is marked cancelled.
    future.cancel();
    promise.finish();
    const std::exception_ptr error = StateAsync::failure(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(StatusText::errorDescription(error), "The request was cancelled.");
    // A ready future holding a value has no failure.
    EXPECT_FALSE(StateAsync::failure(QtFuture::makeReadyFuture(7)));
}

TEST(StateAsyncTest, CancellingAnOperationCancelsWhatItAwaits)
{
    TestSupport::ensureCoreApplication();
    QObject context;
    QPromise<int> awaitedPromise;
    QPromise<int> operationPromise;
    awaitedPromise.start();
    operationPromise.start();
    QFuture<int> operation = operationPromise.future();
    StateAsync::forwardCancellation(&context, operation, awaitedPromise.future());
    EXPECT_FALSE(awaitedPromise.isCanceled());
    operation.cancel();
    // The test spins the event loop while it waits, so the cancel may be forwarded on a later
    // turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return awaitedPromise.isCanceled(); }, 10000));
    awaitedPromise.finish();
    operationPromise.finish();
}


// An operation whose awaited work has already ended (a quick failure on a pool
// thread) still reports on a later turn of the event loop, never inside the
// call that started it: callers set their "busy" state and return first.
TEST(StateAsyncTest, SettledFuturesReportOnALaterTurn)
{
    TestSupport::ensureCoreApplication();
    struct Case {
        const char* name;
        QFuture<int> future;
    };
    QPromise<int> cancelled;
    cancelled.start();
    cancelled.future().cancel();
    cancelled.finish();
    const Case cases[] = {
        {"result", QtFuture::makeReadyFuture(7)},
        {"failure", QtFuture::makeExceptionalFuture<int>(std::make_exception_ptr(std::runtime_error("no php")))},
        {"cancelled", cancelled.future()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        int calls = 0;
        StateAsync::whenSettled(&context, c.future, [&](QFuture<int>) { ++calls; });
        // Zero right after the call proves the callback did not run inside whenSettled.
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
        // One more pass of events checks that the callback is not delivered twice.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
    }
}
