#pragma once

#include <memory>

// Marks that prove code had its chance before a test checks that nothing
// else happened: a fixed sleep proves nothing on a slow machine.
namespace TestSupport {

// Runs the event loop until a call queued now has run: whatever this thread's
// queue already held (queued signals and calls, zero-time timers) has been
// handled, so work posted before it had its chance. With more turns, each
// queues its call once the last has run: work that queues a next step, as
// future continuations with a context do, gets one step per turn. False on timeout.
bool drainQueue(int turns = 1, int timeoutMs = 15000);

// A precise timer of `ms` started when this is made. Expired timers fire in the
// order of their deadlines, so once it has fired every precise timer started
// before it with no longer a delay has fired too.
class TimerMark {
public:
    explicit TimerMark(int ms);
    // Runs the event loop until the mark has fired; false on timeout.
    bool wait(int timeoutMs = 60000) const;

private:
    std::shared_ptr<bool> m_fired = std::make_shared<bool>(false);
};

}  // namespace TestSupport
