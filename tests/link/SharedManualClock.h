#pragma once

// A manual clock that several threads may use at once, for the link server, whose handshake
// deadlines and send times are read on the server thread while the test moves time from its own.
//
// Every sleep belongs to the thread that started it and finishes there: advance() only posts
// the expiry to that thread's event loop, so a sleep's state is never touched from two threads.
// The clock's own state is guarded by a mutex.

#include "platform/Clock.h"
#include "platform/ThreadMailbox.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace test {

class SharedManualClock final : public Clock {
public:
    explicit SharedManualClock(QDateTime start = QDateTime(QDate(2026, 12, 5), QTime(9, 0), Qt::UTC))
        : m_wall(std::move(start))
    {}

    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_wall;
    }
    Instant monotonicNow() const override
    {
        std::lock_guard lock(m_mutex);
        return m_mono;
    }

    std::shared_ptr<Sleep> startSleep(Duration delay) override
    {
        auto sleep = std::make_shared<ThreadSleep>(this);
        if (delay.count() <= 0) {
            sleep->fire();
            return sleep;
        }
        std::lock_guard lock(m_mutex);
        m_entries.push_back({m_mono + delay, sleep.get()});
        m_lastDelay = delay;
        return sleep;
    }

    // Moves both clocks forward; every sleep whose deadline is reached finishes on its own thread
    // shortly after (the caller waits for the effect, as with any event).
    void advance(Duration by)
    {
        std::lock_guard lock(m_mutex);
        const Instant target = m_mono + by;
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.deadline < b.deadline; });
        while (!m_entries.empty() && m_entries.front().deadline <= target) {
            const Entry due = m_entries.front();
            m_entries.erase(m_entries.begin());
            m_wall = m_wall.addMSecs((due.deadline - m_mono).count());
            m_mono = due.deadline;
            // Posting under the lock: the sleep cannot be destroyed meanwhile, because its
            // destructor takes the same lock to leave the list. Its mailbox goes with it, and
            // with the mailbox any expiry not yet delivered.
            ThreadSleep* sleep = due.sleep;
            sleep->mailbox.post([sleep] { sleep->fire(); });
        }
        m_wall = m_wall.addMSecs((target - m_mono).count());
        m_mono = target;
    }
    void advanceSeconds(double s) { advance(Duration{static_cast<qint64>(s * 1000)}); }

    // Sleeps started and not yet due or cancelled.
    int pendingSleeps() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_entries.size());
    }
    // The delay the most recent pending sleep was started with.
    Duration lastStartedDelay() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastDelay;
    }

private:
    class ThreadSleep final : public Sleep {
    public:
        explicit ThreadSleep(SharedManualClock* clock)
            : m_clock(clock)
        {}
        ~ThreadSleep() override { m_clock->forget(this); }
        void fire() { expire(); }
        // On the thread that started the sleep.
        ThreadMailbox mailbox;

    protected:
        void onCancelled() override { m_clock->forget(this); }

    private:
        SharedManualClock* m_clock;
    };

    struct Entry {
        Instant deadline;
        ThreadSleep* sleep;
    };

    void forget(ThreadSleep* sleep)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [sleep](const Entry& e) { return e.sleep == sleep; });
    }

    mutable std::mutex m_mutex;
    QDateTime m_wall;
    Instant m_mono{0};
    Duration m_lastDelay{-1};
    std::vector<Entry> m_entries;
};

} // namespace test
