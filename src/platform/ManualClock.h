#pragma once

#include "Clock.h"

#include <vector>

// A clock that moves only when told to. Sleeps finish in deadline order as time is advanced past
// them; waiters resume from the event loop, exactly as with the system clock.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 5), QTime(9, 0), Qt::UTC));

    QDateTime now() const override { return m_wall; }
    Instant monotonicNow() const override { return m_mono; }
    std::shared_ptr<Sleep> startSleep(Duration delay) override;

    // Moves both clocks forward by `by`, finishing every sleep whose deadline is reached.
    void advance(Duration by);
    void advanceSeconds(double s) { advance(Duration{static_cast<qint64>(s * 1000)}); }
    // Changes the wall clock only, as a user changing the date or time zone would.
    void setWall(const QDateTime& wall) { m_wall = wall; }

    // Sleeps started and neither finished nor cancelled.
    int pendingSleeps() const;
    // Remaining time of the earliest pending sleep; negative when none is pending.
    Duration nextDelay() const;
    // The delay the most recent sleep was started with.
    Duration lastStartedDelay() const { return m_lastDelay; }

private:
    class ManualSleep;
    struct Entry {
        Instant deadline;
        std::weak_ptr<Sleep> sleep;
    };
    void prune();

    QDateTime m_wall;
    Instant m_mono{0};
    Duration m_lastDelay{-1};
    std::vector<Entry> m_entries;
};
