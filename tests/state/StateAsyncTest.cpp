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
    future.cancel();
    promise.finish();
    const std::exception_ptr error = StateAsync::failure(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(StatusText::errorDescription(error), "The request was cancelled.");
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return awaitedPromise.isCanceled(); }, 10000));
    awaitedPromise.finish();
    operationPromise.finish();
}

