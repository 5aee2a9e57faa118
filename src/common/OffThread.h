#pragma once

#include "common/CancellationError.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>

// The one way a blocking operation becomes a QFuture: the work runs on `pool`
// with a stop check that answers true once the future is cancelled (and,
// when it takes one, a progress report that sets the future's progress). An error
// the work throws travels in the future; a CancellationError thrown after a
// cancel leaves the future cancelled instead, so callers see one state for it.
namespace OffThread {

template <class T, class Work>
QFuture<T> run(QThreadPool* pool, Work work)
{
    return QtConcurrent::run(pool, [work = std::move(work)](QPromise<T>& promise) mutable {
        const StopCheck stop = [&promise] { return promise.isCanceled(); };
        try {
            if constexpr (std::is_invocable_v<Work&, const StopCheck&, const ProgressReport&>) {
                // Work that reports its progress: the future shows it in
                // thousandths, so counts past the range of int still fit.
                promise.setProgressRange(0, 1000);
                const ProgressReport progress = [&promise](qint64 done, qint64 total) {
                    promise.setProgressValue(total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : 0);
                };
                if constexpr (std::is_void_v<T>)
                    work(stop, progress);
                else
                    promise.addResult(work(stop, progress));
            } else if constexpr (std::is_void_v<T>)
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
