#pragma once

#include "common/CancellationError.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <exception>

// The few pieces every asynchronous state operation shares. An operation
// returns a QFuture from a QPromise and continues with then/onCanceled
// continuations whose context is the state object, so each step runs on the
// main thread and is dropped when that object is gone.
namespace StateAsync {

// Cancelling `operation` cancels `awaited`: Qt does not cancel up a
// continuation chain, so the caller's cancel would otherwise never reach the
// work the operation waits for.
template <class T, class U>
void forwardCancellation(QObject* context, const QFuture<T>& operation, QFuture<U> awaited)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::canceled, context, [awaited]() mutable { awaited.cancel(); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(operation);
}

// What a finished future failed with: its exception, CancellationError when it
// ended cancelled without one, or null when it has its result.
template <class T>
std::exception_ptr failure(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    if (future.isCanceled())
        return std::make_exception_ptr(CancellationError());
    return nullptr;
}

// Calls `settled(future)` on the context's thread once `future` has finished,
// whatever the outcome: result, failure or cancellation. Always on a later turn
// of the event loop: a context continuation on a future that has already
// finished would run inside the call that started the operation, before it
// returned and before its caller saw the busy state.
template <class T, class Settled>
void whenSettled(QObject* context, QFuture<T> future, Settled settled)
{
    const auto later = [context, settled](QFuture<T> finished) {
        QMetaObject::invokeMethod(
            context, [settled, finished]() mutable { settled(finished); }, Qt::QueuedConnection);
    };
    future.then(context, [later](QFuture<T> finished) mutable { later(finished); })
        .onCanceled(context, [later, future]() mutable { later(future); });
}

}  // namespace StateAsync
