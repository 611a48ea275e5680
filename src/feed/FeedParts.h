#pragma once

// The narrow operations the feed needs from its account session, devices model and sharing
// controller. The concrete classes implement these; tests script them.

#include "account/HostedStatus.h"
#include "feed/Activity.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

// The signed-in session as the feed sees it.
class FeedAccount {
public:
    virtual ~FeedAccount() = default;

    // Present exactly while someone is signed in.
    virtual std::optional<QString> email() const = 0;
    // Changes whenever the session changes (sign-in, sign-out).
    virtual quint64 generation() const = 0;
    // Called after every sign-in and sign-out.
    virtual void setOnSessionChange(std::function<void()> hook) = 0;
    // Today's synced day; throws AccountError.
    virtual QCoro::Task<HostedStatus> status() = 0;
    // Asks for a night pass; throws AccountError.
    virtual QCoro::Task<> nightPass(int minutes) = 0;
};

// The connected-IDE list.
class FeedDevices {
public:
    virtual ~FeedDevices() = default;
    virtual void reset() = 0;
    virtual QCoro::Task<> refresh(bool force) = 0;
};

// The phone link's sharing controller.
class FeedSharing {
public:
    virtual ~FeedSharing() = default;
    virtual void publish(const std::optional<Activity>& activity) = 0;
};
