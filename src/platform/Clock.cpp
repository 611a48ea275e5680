#include "Clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <limits>

void Sleep::cancel()
{
    if (m_finished)
        return;
    m_cancelled = true;
    onCancelled();
    finish();
}

void Sleep::expire()
{
    if (!m_finished)
        finish();
}

void Sleep::finish()
{
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<> Clock::wait(std::shared_ptr<Sleep> sleep)
{
    if (!sleep || sleep->isFinished())
        co_return;
    // The shared_ptr held by this frame keeps the sleep alive while we wait on it.
    auto finished = qCoro(sleep.get(), &Sleep::finished);
    co_await finished;
}

Clock::Duration Clock::seconds(double s)
{
    if (!(s > 0))
        return Duration{0};
    // A timer cannot sleep longer than INT_MAX ms (~24 days); nothing here needs more.
    constexpr double maxMs = std::numeric_limits<int>::max();
    const double ms = std::min(std::ceil(s * 1000.0), maxMs);
    return Duration{static_cast<qint64>(ms)};
}

namespace {

class TimerSleep final : public Sleep {
public:
    explicit TimerSleep(Clock::Duration delay)
    {
        m_timer.setSingleShot(true);
        // The loop's delays are exact intervals, not hints: no coalescing tolerance.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { expire(); });
        m_timer.start(delay);
    }

protected:
    void onCancelled() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

const QElapsedTimer& processTimer()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

Clock::Instant SystemClock::monotonicNow() const
{
    return Instant{processTimer().elapsed()};
}

std::shared_ptr<Sleep> SystemClock::startSleep(Duration delay)
{
    return std::make_shared<TimerSleep>(delay);
}
