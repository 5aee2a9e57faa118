/*
 * Provides the process-wide clock that animations read: current() returns the clock given to
 * install() if there is one, else a Qt-backed default. The default measures time from its first
 * use and runs delayed actions on precise single-shot timers.
 */
#include "ui/animation/AnimationClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

class QtAnimationClock final : public AnimationClock {
public:
    QtAnimationClock() { m_timer.start(); }
    qint64 elapsedMs() const override { return m_timer.elapsed(); }
    void after(int delayMs, std::function<void()> action) override
    {
        // The application as context: the timer outlives every window.
        QTimer::singleShot(delayMs, Qt::PreciseTimer, QCoreApplication::instance(), std::move(action));
    }

private:
    QElapsedTimer m_timer;
};

// install stores the pointer without taking ownership, so the clock must outlive its installation;
// installing nullptr goes back to the Qt clock.
AnimationClock* installed = nullptr;

}  // namespace

AnimationClock::~AnimationClock() = default;

AnimationClock& AnimationClock::current()
{
    static QtAnimationClock qtClock;
    return installed ? *installed : qtClock;
}

void AnimationClock::install(AnimationClock* clock) { installed = clock; }
