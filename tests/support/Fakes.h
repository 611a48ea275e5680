/*
 * Scripted test doubles for the feed's account, devices and sharing, and for the notification
 * centre. Each one records its calls in public counters and vectors that a test reads afterwards.
 * The account and the notifier can hold a coroutine on their `released` signal until the test
 * calls release(). This lets the test pick the moment an answer arrives, for example to make two
 * calls race.
 */
#pragma once

// Scripted stand-ins for the feed's account, devices, sharing and the notification centre.

#include "account/AccountError.h"
#include "feed/FeedParts.h"
#include "platform/Notifier.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

#include <deque>
#include <variant>
#include <vector>

namespace test {

// An account whose answers the test scripts. Any call can be held until the test releases it,
// so a test chooses the moment an answer arrives.
class ScriptedAccount final : public QObject, public FeedAccount {
    Q_OBJECT
public:
    using Outcome = std::variant<HostedStatus, AccountError>;

    std::optional<QString> email() const override { return m_email; }
    quint64 generation() const override { return m_generation; }
    void setOnSessionChange(std::function<void()> hook) override { m_hook = std::move(hook); }

    // Counts the call, waits for release() when held, then takes the next scripted outcome. Once
    // the script is empty it returns statusDefault, so with a script of {ok, error} the third call
    // gets the default. An AccountError outcome is thrown, not returned.
    QCoro::Task<HostedStatus> status() override
    {
        ++statusCalls;
        if (holdStatus) {
            // Every held call waits on the same signal, so one release() resumes all of them
            // together.
            auto released = qCoro(this, &ScriptedAccount::released);
            co_await released;
        }
        Outcome outcome = statusDefault;
        if (!statusScript.empty()) {
            outcome = statusScript.front();
            statusScript.pop_front();
        }
        if (const auto* error = std::get_if<AccountError>(&outcome)) {
            // The real account drops the sign-in when it learns the session is gone.
            if (error->kind() == AccountError::Kind::SignedOut)
                signOut();
            throw *error;
        }
        co_return std::get<HostedStatus>(outcome);
    }

    // Records the minutes before any hold, so a test can check a held request. A set
    // nightPassError is thrown on every later call until the test clears it.
    QCoro::Task<> nightPass(int minutes) override
    {
        ++nightPassCalls;
        lastNightPassMinutes = minutes;
        if (holdNightPass) {
            auto released = qCoro(this, &ScriptedAccount::released);
            co_await released;
        }
        if (nightPassError)
            throw *nightPassError;
    }

    // Raising the generation lets the code that compares generations notice a new session, and the
    // hook reports the change at once.
    void signIn(const QString& email)
    {
        m_email = email;
        ++m_generation;
        if (m_hook)
            m_hook();
    }

    void signOut()
    {
        m_email.reset();
        ++m_generation;
        if (m_hook)
            m_hook();
    }

    void release() { Q_EMIT released(); }

    std::deque<Outcome> statusScript;
    // The answer when the script is empty: an unavailable account.
    Outcome statusDefault = AccountError::unavailable();
    bool holdStatus = false;
    bool holdNightPass = false;
    std::optional<AccountError> nightPassError;
    int statusCalls = 0;
    int nightPassCalls = 0;
    int lastNightPassMinutes = 0;

Q_SIGNALS:
    void released();

private:
    std::optional<QString> m_email;
    quint64 m_generation = 0;
    std::function<void()> m_hook;
};

// Counts resets and keeps each refresh's force flag in call order.
class RecordingDevices final : public FeedDevices {
public:
    void reset() override { ++resets; }
    QCoro::Task<> refresh(bool force) override
    {
        refreshes.push_back(force);
        co_return;
    }
    int resets = 0;
    std::vector<bool> refreshes;
};

class RecordingSharing final : public FeedSharing {
public:
    // Records a cleared activity (nullopt) as well as real ones.
    void publish(const std::optional<Activity>& activity) override { published.push_back(activity); }
    std::vector<std::optional<Activity>> published;
};

// A notification centre whose permission and failures the test sets; authorization answers can
// be held so that two reminders race.
class FakeNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    // `allowed` is read only after the release, so a test may change the answer while a check is
    // held.
    QCoro::Task<bool> authorized() override
    {
        ++authorizationChecks;
        if (holdAuthorization) {
            auto released = qCoro(this, &FakeNotifier::released);
            co_await released;
        }
        co_return allowed;
    }
    QCoro::Task<> requestAuthorization() override
    {
        ++permissionRequests;
        co_return;
    }
    // `attempts` records every notification, including refused ones; `added` keeps only the ones
    // that succeeded.
    QCoro::Task<> add(Notification notification) override
    {
        attempts.push_back(notification);
        if (failAdd)
            throw NotifierError("refused");
        added.push_back(std::move(notification));
        co_return;
    }
    void release() { Q_EMIT released(); }

    bool allowed = true;
    bool failAdd = false;
    bool holdAuthorization = false;
    int authorizationChecks = 0;
    int permissionRequests = 0;
    std::vector<Notification> attempts;
    std::vector<Notification> added;

Q_SIGNALS:
    void released();
};

} // namespace test
