#include "support/EventMarks.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

namespace TestSupport {

bool drainQueue(int turns, int timeoutMs)
{
    for (int turn = 0; turn < turns; ++turn) {
        // Shared, so a call that runs after a timeout writes to no dead frame.
        const auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
        if (!waitUntil([&] { return *ran; }, timeoutMs))
            return false;
    }
    return true;
}

TimerMark::TimerMark(int ms)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [fired = m_fired] { *fired = true; });
}

bool TimerMark::wait(int timeoutMs) const
{
    return waitUntil([&] { return *m_fired; }, timeoutMs);
}

}  // namespace TestSupport
