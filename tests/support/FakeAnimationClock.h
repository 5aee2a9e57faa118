#pragma once

#include "ui/animation/AnimationClock.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

// A clock that moves only when the test says so; installed for its lifetime.
// Due actions run in the order of their due time, then of their scheduling,
// with the clock standing at their due time, so an action that schedules
// another within the advanced span sees it run too.
class FakeAnimationClock final : public AnimationClock {
public:
    FakeAnimationClock() { AnimationClock::install(this); }
    ~FakeAnimationClock() override { AnimationClock::install(nullptr); }
    FakeAnimationClock(const FakeAnimationClock&) = delete;
    FakeAnimationClock& operator=(const FakeAnimationClock&) = delete;

    qint64 elapsedMs() const override { return m_now; }
    void after(int delayMs, std::function<void()> action) override
    {
        m_pending.emplace(std::make_pair(m_now + std::max(0, delayMs), m_sequence++), std::move(action));
    }

    // Moves the clock on by `ms`, running what falls due on the way, and lets
    // the event loop deliver what those actions posted.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        while (!m_pending.empty() && m_pending.begin()->first.first <= end) {
            auto first = m_pending.begin();
            m_now = first->first.first;
            std::function<void()> action = std::move(first->second);
            m_pending.erase(first);
            action();
            QCoreApplication::processEvents();
        }
        m_now = end;
        QCoreApplication::processEvents();
    }

    std::size_t pendingCount() const { return m_pending.size(); }

private:
    qint64 m_now = 1000;
    quint64 m_sequence = 0;
    std::map<std::pair<qint64, quint64>, std::function<void()>> m_pending;
};
