#pragma once

#include <QtGlobal>

#include <functional>

// Where timed user-interface sequences read the time and wait: the monotonic
// clock and one-shot timers of Qt's event loop in the program, a clock that a
// test advances by hand under test. Everything drawn from a timeline is a
// function of `elapsedMs()`, so a fake clock shows any moment exactly.
class AnimationClock {
public:
    virtual ~AnimationClock();

    // Milliseconds since an arbitrary fixed start; never goes back.
    virtual qint64 elapsedMs() const = 0;
    // Runs `action` once on the main thread after at least `delayMs`. A
    // pending action is never dropped: the sequences that wait here must go
    // on even when whatever started the wait is gone.
    virtual void after(int delayMs, std::function<void()> action) = 0;

    // The clock in use: Qt's unless a test installed another.
    static AnimationClock& current();
    // Installs `clock` (not owned); nullptr goes back to Qt's.
    static void install(AnimationClock* clock);
};
