/*
 * Keeps the current day and its related state as Qt properties, refreshed by one detached
 * coroutine loop. pollLoop calls syncHosted when signed in and readLocal otherwise, then naps for
 * the number of seconds they return. A session change or a successful night pass sets m_wake and
 * cancels the nap, so the next read runs at once. Every read goes through apply, which writes the
 * day through setters that emit only on real change, forwards it to sharing and, on a vampire day,
 * starts a once-a-day reminder. Each coroutine checks a QPointer after every await, because the
 * feed can be destroyed mid-wait.
 */
#include "Feed.h"

#include "account/AccountError.h"
#include "feed/LocalActivityReader.h"
#include "platform/Defaults.h"
#include "platform/Notifier.h"
#include "platform/Tasks.h"

#include <QPointer>

#include <algorithm>

const QString Feed::signInText = QStringLiteral("Sign in to see your day with Zibb.");
const QString Feed::unreachableText =
    QStringLiteral("Can't reach Vostrelo right now. Zibb will try again shortly.");
const QString Feed::reminderTitle = QStringLiteral("Zibb is growing tiny fangs");
const QString Feed::reminderLimitBody =
    QStringLiteral("Today's reported coding reached your limit. A little fresh air?");
const QString Feed::reminderLateBody = QStringLiteral("It's past your curfew. A little fresh air?");
const QString Feed::notifiedDayKey = QStringLiteral("notifiedDay");

namespace {

// Seconds between reads, returned by readLocal and syncHosted to pollLoop.
constexpr double localDelay = 10;
constexpr double hostedDelay = 30;
// How long a failed hosted read keeps showing the last synced day before it is cleared.
constexpr auto gracePeriod = std::chrono::seconds(75);
constexpr int nightPassMinutes = 15;
const QString vampire = QStringLiteral("vampire");
const QString notificationPrefix = QStringLiteral("kestrune.mac.");

} // namespace

Feed::Feed(Services services, std::unique_ptr<FeedAccount> account, std::unique_ptr<FeedDevices> devices,
           std::unique_ptr<FeedSharing> sharing, bool startPolling, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_error(signInText)
    , m_sharing(std::move(sharing))
    , m_account(std::move(account))
    , m_devices(std::move(devices))
    , m_live(startPolling)
{
    // Restored before polling starts, so a reminder already given today is not repeated after a
    // restart.
    m_notifiedDay = m_services.defaults.string(notifiedDayKey);
    if (!startPolling)
        return;
    if (m_account)
        m_account->setOnSessionChange([self = QPointer<Feed>(this)] {
            if (self)
                self->onSessionChange();
        });
    detach(pollLoop());
}

Feed::~Feed()
{
    if (m_account)
        m_account->setOnSessionChange({});
    // Lets a sleeping loop wake, see the feed is gone and finish.
    cancelNap();
}

QString Feed::zibb() const
{
    return zibbOf(m_activity);
}

QString Feed::zibbOf(const std::optional<Activity>& activity)
{
    if (activity) {
        const QString& stage = activity->stage;
        // Any other stage string, or no day at all, shows as pet.
        if (stage == QLatin1String("pet") || stage == QLatin1String("sleepy") || stage == vampire)
            return stage;
    }
    return QStringLiteral("pet");
}

QString Feed::desktopStage() const
{
    // m_checked is set only after the first read completes, so a missing day shows as pet before
    // that and as sleepy afterwards.
    if (!m_activity && m_checked)
        return QStringLiteral("sleepy");
    return zibb();
}

bool Feed::signedIn() const
{
    return m_account && m_account->email().has_value();
}

quint64 Feed::generation() const
{
    return m_account ? m_account->generation() : 0;
}

void Feed::onSessionChange()
{
    // A new session makes the device list stale, and the wake flag plus the cancelled nap make
    // pollLoop read again at once for the new session.
    if (m_devices)
        m_devices->reset();
    m_wake = true;
    cancelNap();
}

void Feed::cancelNap()
{
    if (m_nap)
        m_nap->cancel();
}

QCoro::Task<> Feed::pollLoop()
{
    QPointer<Feed> self(this);
    for (;;) {
        // A result of 0 means the read was discarded, so the loop naps for zero seconds and reads
        // again, choosing local or hosted anew.
        const double delay = signedIn() ? co_await syncHosted() : co_await readLocal();
        if (!self)
            co_return;
        setChecked(true);
        // A wake requested during the read had no nap to cancel, so the flag is what skips the
        // sleep here.
        if (m_wake) {
            m_wake = false;
            continue;
        }
        // Kept in m_nap so cancelNap can end the sleep early.
        auto nap = m_services.clock.startSleep(Clock::seconds(delay));
        m_nap = nap;
        auto napping = Clock::wait(nap);
        co_await napping;
        if (!self)
            co_return;
        if (m_nap == nap)
            m_nap.reset();
        // A wake that arrived during the nap has already done its job by ending it.
        m_wake = false;
    }
}

QCoro::Task<double> Feed::readLocal()
{
    QPointer<Feed> self(this);
    // The session generation is captured so that a read finishing after a sign-in or sign-out is
    // dropped instead of overwriting the new session's state.
    const quint64 g = generation();
    auto read = LocalActivityReader::read(m_services.network, m_services.endpoints.localActivity());
    const std::optional<Activity> day = co_await read;
    if (!self || generation() != g)
        co_return 0.0;
    apply(day, Source::Local, std::nullopt);
    // When the local service gives no day, the error becomes the prompt to sign in.
    if (!day)
        setError(signInText);
    co_return localDelay;
}

QCoro::Task<double> Feed::syncHosted()
{
    QPointer<Feed> self(this);
    const quint64 g = generation();

    std::optional<HostedStatus> status;
    std::optional<AccountError> failure;
    try {
        status = co_await m_account->status();
    } catch (const AccountError& e) {
        failure = e;
    } catch (...) {
        failure = AccountError::unavailable();
    }
    if (!self)
        co_return 0.0;

    if (status) {
        if (generation() != g)
            co_return 0.0;
        apply(Activity::fromHosted(*status), Source::Synced, *status);
        m_lastSynced = m_services.clock.monotonicNow();
        detach(refreshDevices());
        co_return hostedDelay;
    }

    // A rate limit waits the seconds the server asks for, but never less than the normal delay: 12
    // gives 30 and 90 gives 90.
    if (failure->kind() == AccountError::Kind::RateLimited)
        co_return std::max(failure->seconds(), hostedDelay);
    // Signed out mid-read: returning 0 makes the loop run again at once, and with signedIn() false
    // it reads locally.
    if (failure->kind() == AccountError::Kind::SignedOut)
        co_return 0.0;
    if (generation() != g)
        co_return 0.0;
    // Within 75 s of the last successful sync, a failure keeps the synced day on screen: synced at
    // t=100 s, a failure at t=160 s keeps it, one at t=175 s clears it.
    if (m_source == Source::Synced && m_activity && m_lastSynced &&
        m_services.clock.monotonicNow() - *m_lastSynced < gracePeriod)
        co_return hostedDelay;

    // Past the grace period the day is cleared and the failure shown, with the fixed unreachable
    // text for an unavailable service.
    apply(std::nullopt, Source::Synced, std::nullopt);
    setError(failure->kind() == AccountError::Kind::Unavailable ? unreachableText : failure->message());
    co_return hostedDelay;
}

QCoro::Task<> Feed::refreshDevices()
{
    if (!m_devices)
        co_return;
    try {
        co_await m_devices->refresh(false);
    } catch (...) {
        // The devices model publishes its own problems; a background refresh has no one to tell.
    }
}

void Feed::apply(std::optional<Activity> activity, Source source, std::optional<HostedStatus> hosted)
{
    setActivity(std::move(activity));
    setSource(source);
    // pastCurfew is read before hosted is moved into setHosted.
    const bool late = hosted && hosted->pastCurfew;
    setHosted(std::move(hosted));
    // A pass problem belongs only to a hosted day, so it is dropped when there is none.
    if (!m_hosted)
        setPassProblem(std::nullopt);
    if (m_sharing)
        m_sharing->publish(m_activity);
    // notifyOnce stops on a day already notified, so every vampire poll may call it.
    if (m_live && m_activity && m_activity->stage == vampire)
        detach(notifyOnce(late));
}

void Feed::takeNightPass()
{
    // One request at a time, and a signed-out feed has no account to ask.
    if (m_passBusy)
        return;
    if (!signedIn())
        return;
    setPassBusy(true);
    setPassProblem(std::nullopt);
    detach(runNightPass());
}

QCoro::Task<> Feed::runNightPass()
{
    QPointer<Feed> self(this);
    std::optional<QString> problem;
    try {
        co_await m_account->nightPass(nightPassMinutes);
    } catch (const AccountError& e) {
        problem = e.message();
    } catch (...) {
        problem = AccountError::unavailable().message();
    }
    if (!self)
        co_return;
    if (problem) {
        setPassProblem(problem);
    } else {
        // The next hosted read shows the pass; run it now instead of after the sleep.
        m_wake = true;
        cancelNap();
    }
    setPassBusy(false);
}

QString Feed::dayString(const QDateTime& now, const QTimeZone& zone)
{
    const QDate today = now.toTimeZone(zone).date();
    // startOfDay copes with days whose midnight falls into a daylight-saving gap.
    return today.startOfDay(zone).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

QCoro::Task<> Feed::notifyOnce(bool late)
{
    QPointer<Feed> self(this);
    Notifier& notifier = m_services.notifier;

    const QString day = dayString(m_services.clock.now(), QTimeZone::systemTimeZone());
    // Cheap early exit before awaiting the authorization question.
    if (day == m_notifiedDay)
        co_return;
    const bool authorized = co_await notifier.authorized();
    if (!self || !authorized)
        co_return;
    // Another call may have handed over today's reminder while this one waited.
    if (day == m_notifiedDay)
        co_return;

    // The identifier includes the day string, so each day's reminder has its own id.
    Notification notification{notificationPrefix + day, reminderTitle,
                              late ? reminderLateBody : reminderLimitBody};
    // Recorded before handing over, so concurrent calls stop at the check above.
    m_notifiedDay = day;
    m_services.defaults.setValue(notifiedDayKey, day);

    bool failed = false;
    try {
        auto posting = notifier.add(std::move(notification));
        co_await posting;
    } catch (...) {
        failed = true;
    }
    // The stored day is cleared as well as the field, so a restart would also try again.
    if (failed && self) {
        // The next "vampire" poll tries again.
        m_notifiedDay.clear();
        m_services.defaults.remove(notifiedDayKey);
    }
}

void Feed::requestReminderPermission()
{
    detach([](Notifier& notifier) -> QCoro::Task<> {
        try {
            co_await notifier.requestAuthorization();
        } catch (...) {
            // The answer and any error are deliberately ignored; the next reminder asks again.
        }
    }(m_services.notifier));
}

void Feed::setActivity(std::optional<Activity> activity)
{
    // Each setter compares first, so a poll with unchanged data emits nothing, and every real
    // change emits its own signal plus changed().
    if (m_activity == activity)
        return;
    m_activity = std::move(activity);
    Q_EMIT activityChanged();
    Q_EMIT changed();
}

void Feed::setSource(Source source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    Q_EMIT changed();
}

void Feed::setHosted(std::optional<HostedStatus> hosted)
{
    if (m_hosted == hosted)
        return;
    m_hosted = std::move(hosted);
    Q_EMIT hostedChanged();
    Q_EMIT changed();
}

void Feed::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    Q_EMIT checkedChanged();
    Q_EMIT changed();
}

void Feed::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
    Q_EMIT changed();
}

void Feed::setPassBusy(bool busy)
{
    if (m_passBusy == busy)
        return;
    m_passBusy = busy;
    Q_EMIT passBusyChanged();
    Q_EMIT changed();
}

void Feed::setPassProblem(std::optional<QString> problem)
{
    if (m_passProblem == problem)
        return;
    m_passProblem = std::move(problem);
    Q_EMIT passProblemChanged();
    Q_EMIT changed();
}
