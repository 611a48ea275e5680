/*
 * Test clock that moves only inside advance(). startSleep records a deadline on the monotonic
 * counter. advance() moves both counters to each due deadline in turn and expires that sleep, so
 * each sleep finishes at its own deadline's time. Entries hold weak pointers, so a sleep its owner
 * dropped or that already finished is pruned instead of expired.
 */
#include "ManualClock.h"

#include <algorithm>

class ManualClock::ManualSleep final : public Sleep {
public:
    using Sleep::expire;
};

ManualClock::ManualClock(QDateTime start)
    : m_wall(std::move(start))
{}

std::shared_ptr<Sleep> ManualClock::startSleep(Duration delay)
{
    auto sleep = std::make_shared<ManualSleep>();
    m_lastDelay = delay;
    // A zero or negative delay expires immediately and adds no entry, but still becomes
    // lastStartedDelay().
    if (delay.count() <= 0) {
        sleep->expire();
        return sleep;
    }
    m_entries.push_back({m_mono + delay, sleep});
    return sleep;
}

void ManualClock::prune()
{
    std::erase_if(m_entries, [](const Entry& e) {
        auto s = e.sleep.lock();
        return !s || s->isFinished();
    });
}

void ManualClock::advance(Duration by)
{
    const Instant target = m_mono + by;
    for (;;) {
        // Prune and search again after every expiry: erasing invalidates the iterator, and entries
        // may have been dropped or finished in between.
        prune();
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                     [](const Entry& a, const Entry& b) { return a.deadline < b.deadline; });
        if (next == m_entries.end() || next->deadline > target)
            break;
        // From 0 with sleeps due at 1000 and 3000 ms, advance(5000) expires the first after adding
        // 1000 ms to the wall clock and the second after adding 2000. The last 2000 ms are added
        // after the loop.
        const Duration step = next->deadline - m_mono;
        m_mono = next->deadline;
        m_wall = m_wall.addMSecs(step.count());
        // The lock cannot fail here: prune() just removed every entry whose sleep was gone.
        auto sleep = std::static_pointer_cast<ManualSleep>(next->sleep.lock());
        m_entries.erase(next);
        sleep->expire();
    }
    m_wall = m_wall.addMSecs((target - m_mono).count());
    m_mono = target;
}

int ManualClock::pendingSleeps() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
        auto s = e.sleep.lock();
        return s && !s->isFinished();
    }));
}

Clock::Duration ManualClock::nextDelay() const
{
    // -1 marks "none pending" until a live entry is found.
    Duration best{-1};
    for (const Entry& e : m_entries) {
        auto s = e.sleep.lock();
        if (!s || s->isFinished())
            continue;
        const Duration left = e.deadline - m_mono;
        if (best.count() < 0 || left < best)
            best = left;
    }
    return best;
}
