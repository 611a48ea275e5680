#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// One pending delay started by a Clock. It finishes once: when its time has come or when it is
// cancelled, whichever happens first. Cancelling a finished sleep does nothing.
class Sleep : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    bool wasCancelled() const { return m_cancelled; }
    void cancel();

Q_SIGNALS:
    void finished();

protected:
    Sleep() = default;
    // Called by the clock when the deadline is reached.
    void expire();
    // Lets a clock forget a sleep that was cancelled before its deadline.
    virtual void onCancelled() {}

private:
    void finish();
    bool m_finished = false;
    bool m_cancelled = false;
};

// The one source of "now" and of every delay. Production runs on the system clocks; tests use
// ManualClock and move time by hand, so no test waits real seconds for an interval.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    // Time since an arbitrary fixed point; never jumps with the wall clock.
    using Instant = std::chrono::milliseconds;

    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    virtual Instant monotonicNow() const = 0;
    // Starts a delay on the monotonic clock. The returned handle can be cancelled by anyone.
    virtual std::shared_ptr<Sleep> startSleep(Duration delay) = 0;

    // Waits until `sleep` finishes (expired or cancelled). Cancellation is not an error.
    static QCoro::Task<> wait(std::shared_ptr<Sleep> sleep);
    QCoro::Task<> sleep(Duration delay) { return wait(startSleep(delay)); }

    static Duration seconds(double s);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    Instant monotonicNow() const override;
    std::shared_ptr<Sleep> startSleep(Duration delay) override;
};
