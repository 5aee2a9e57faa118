#pragma once

#include "common/CancellationError.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>

// The one way a blocking operation becomes a QFuture: the work runs on `pool`
// with a stop check that answers true once the future is cancelled. An error
// the work throws travels in the future; a CancellationError thrown after a
// cancel leaves the future cancelled instead, so callers see one state for it.
namespace OffThread {

template <class T, class Work>
QFuture<T> run(QThreadPool* pool, Work work)
{
    return QtConcurrent::run(pool, [work = std::move(work)](QPromise<T>& promise) mutable {
        const StopCheck stop = [&promise] { return promise.isCanceled(); };
        try {
            if constexpr (std::is_void_v<T>)
                work(stop);
            else
                promise.addResult(work(stop));
        } catch (...) {
            // Ignored by a cancelled promise: a CancellationError after
            // cancel() leaves the future cancelled, without an error.
            promise.setException(std::current_exception());
        }
    });
}

}  // namespace OffThread
