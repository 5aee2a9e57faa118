#pragma once

#include "common/Error.h"

#include <functional>

// The one error of an operation its caller stopped. A blocking operation
// polls a stop check (true once the caller has cancelled) and throws this;
// a cancelled QFuture means the same without an error object.
class CancellationError : public VarnelithError {
public:
    CancellationError() : VarnelithError(QStringLiteral("The request was cancelled.")) {}
};

// Answers true once the caller has cancelled; an empty one never does.
using StopCheck = std::function<bool()>;

// Tells the caller how far a blocking operation has come: `done` of `total`
// units of its own choosing. An empty one is never called.
using ProgressReport = std::function<void(qint64 done, qint64 total)>;
