#pragma once

#include "account/HostedStatus.h"
#include "feed/Activity.h"
#include "feed/FeedParts.h"
#include "platform/Clock.h"
#include "platform/Services.h"

#include <QObject>
#include <QTimeZone>

#include <memory>
#include <optional>

// The one observable holder of "today". While signed out it reads the local activity service
// every 10 s; while signed in it reads the hosted day every 30 s, honouring rate limits and a
// 75-second grace period. Every result goes through apply(), the only writer of the day.
class Feed final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<Activity> activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(Source source READ source NOTIFY sourceChanged)
    Q_PROPERTY(std::optional<HostedStatus> hosted READ hosted NOTIFY hostedChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool passBusy READ passBusy NOTIFY passBusyChanged)
    Q_PROPERTY(std::optional<QString> passProblem READ passProblem NOTIFY passProblemChanged)
    Q_PROPERTY(QString zibb READ zibb NOTIFY activityChanged)
    Q_PROPERTY(QString desktopStage READ desktopStage NOTIFY changed)

public:
    enum class Source { Local, Synced };
    Q_ENUM(Source)

    static const QString signInText;
    static const QString unreachableText;
    static const QString reminderTitle;
    static const QString reminderLimitBody;
    static const QString reminderLateBody;
    static const QString notifiedDayKey;

    // Missing parts are simply not there: without an account the feed is always signed out,
    // without devices or sharing nothing is refreshed or forwarded. A feed built with
    // startPolling false never fetches and never reminds.
    Feed(Services services, std::unique_ptr<FeedAccount> account, std::unique_ptr<FeedDevices> devices,
         std::unique_ptr<FeedSharing> sharing, bool startPolling, QObject* parent = nullptr);
    ~Feed() override;

    const std::optional<Activity>& activity() const { return m_activity; }
    Source source() const { return m_source; }
    const std::optional<HostedStatus>& hosted() const { return m_hosted; }
    bool checked() const { return m_checked; }
    const QString& error() const { return m_error; }
    bool passBusy() const { return m_passBusy; }
    const std::optional<QString>& passProblem() const { return m_passProblem; }
    // The mood key: "pet", "sleepy" or "vampire".
    QString zibb() const;
    // The mood key of a day: its stage when it is one of the three, else "pet".
    static QString zibbOf(const std::optional<Activity>& activity);
    // The desktop mascot's stage: "sleepy" once a fetch has finished without a day (Zibb shows
    // up sleepy when the day cannot be read), otherwise zibb().
    QString desktopStage() const;

    FeedAccount* account() const { return m_account.get(); }
    FeedDevices* devices() const { return m_devices.get(); }
    FeedSharing* sharing() const { return m_sharing.get(); }
    const QString& notifiedDay() const { return m_notifiedDay; }
    bool live() const { return m_live; }

    // The popover's night-pass button: asks for 15 more minutes, one request at a time.
    void takeNightPass();
    // Asks the notification centre for permission (the "Allow" button).
    void requestReminderPermission();

    // The start of the local day at `now` in `zone`, printed as a UTC instant
    // ("2026-12-04 22:00:00 +0000"). Equal strings mean the same day.
    static QString dayString(const QDateTime& now, const QTimeZone& zone);

Q_SIGNALS:
    void activityChanged();
    void sourceChanged();
    void hostedChanged();
    void checkedChanged();
    void errorChanged();
    void passBusyChanged();
    void passProblemChanged();
    // Any published property changed.
    void changed();

private:
    QCoro::Task<> pollLoop();
    QCoro::Task<double> readLocal();
    QCoro::Task<double> syncHosted();
    QCoro::Task<> refreshDevices();
    QCoro::Task<> runNightPass();
    QCoro::Task<> notifyOnce(bool late);
    void apply(std::optional<Activity> activity, Source source, std::optional<HostedStatus> hosted);
    void onSessionChange();
    void cancelNap();
    bool signedIn() const;
    quint64 generation() const;

    void setActivity(std::optional<Activity> activity);
    void setSource(Source source);
    void setHosted(std::optional<HostedStatus> hosted);
    void setChecked(bool checked);
    void setError(const QString& error);
    void setPassBusy(bool busy);
    void setPassProblem(std::optional<QString> problem);

    Services m_services;

    std::optional<Activity> m_activity;
    Source m_source = Source::Local;
    std::optional<HostedStatus> m_hosted;
    bool m_checked = false;
    QString m_error;
    bool m_passBusy = false;
    std::optional<QString> m_passProblem;

    std::unique_ptr<FeedSharing> m_sharing;
    std::unique_ptr<FeedAccount> m_account;
    std::unique_ptr<FeedDevices> m_devices;
    QString m_notifiedDay;
    std::optional<Clock::Instant> m_lastSynced;
    std::shared_ptr<Sleep> m_nap;
    bool m_wake = false;
    bool m_live = false;
};

Q_DECLARE_METATYPE(std::optional<Activity>)
Q_DECLARE_METATYPE(std::optional<HostedStatus>)
Q_DECLARE_METATYPE(std::optional<QString>)
