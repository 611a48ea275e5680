#pragma once

// A feed on the manual clock, reading the in-process demo service as its local activity service.

#include "DemoActivityService.h"
#include "Fakes.h"
#include "Wait.h"
#include "feed/Feed.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace test {

inline QByteArray localDay(const char* stage, double minutes = 30, qint64 limit = 120)
{
    return QStringLiteral(
               R"({"minutes":%1,"limit":%2,"stage":"%3","clients":[{"client":"claude","active":true}],"enabled":true})")
        .arg(minutes)
        .arg(limit)
        .arg(QLatin1String(stage))
        .toUtf8();
}

inline HostedStatus hostedDay(const char* stage = "pet", bool pastCurfew = false)
{
    HostedStatus s;
    s.day = QStringLiteral("2026-12-05");
    s.timezone = QStringLiteral("Europe/Berlin");
    s.stage = QLatin1String(stage);
    s.minutes = 42;
    s.limit = 120;
    s.pastCurfew = pastCurfew;
    s.tokens = 1000;
    s.clients = {QStringLiteral("claude")};
    s.updatedAt = 1764950400;
    return s;
}

class FeedHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << service.errorString().toStdString();
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("defaults.conf")));
    }

    void TearDown() override
    {
        feed.reset();
        service.setHold(false);
        service.releaseHeld();
        // Let loops that were woken by the feed's destruction run to their end.
        settle(20);
    }

    Services services()
    {
        return Services{clock, *defaults, notifier, network,
                        Endpoints(localUrl.isEmpty() ? service.url() : localUrl,
                                  QUrl(QStringLiteral("https://127.0.0.1:9/")),
                                  QUrl(QStringLiteral("https://127.0.0.1:9/")))};
    }

    // Builds the feed with a scripted account; `account` stays valid while the feed lives.
    void start(bool polling = true)
    {
        auto a = std::make_unique<ScriptedAccount>();
        auto d = std::make_unique<RecordingDevices>();
        auto s = std::make_unique<RecordingSharing>();
        account = a.get();
        devices = d.get();
        sharing = s.get();
        feed = std::make_unique<Feed>(services(), std::move(a), std::move(d), std::move(s), polling);
    }

    // Waits until the loop has gone to sleep again after `requests` local reads.
    void waitForLocalPass(int requests)
    {
        ASSERT_TRUE(waitUntil([&] {
            return service.requestCount() >= requests && clock.pendingSleeps() == 1;
        })) << "requests "
            << service.requestCount() << ", sleeps " << clock.pendingSleeps();
    }

    // Waits until the loop has gone to sleep again after `calls` hosted reads.
    void waitForHostedPass(int calls)
    {
        ASSERT_TRUE(waitUntil([&] { return account->statusCalls >= calls && clock.pendingSleeps() == 1; }))
            << "status calls " << account->statusCalls << ", sleeps " << clock.pendingSleeps();
    }

    static Clock::Duration secs(double s) { return Clock::seconds(s); }

    QTemporaryDir dir;
    // Where the feed looks for the local service; the demo service unless a test points elsewhere.
    QUrl localUrl;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults;
    FakeNotifier notifier;
    QNetworkAccessManager network;
    DemoActivityService service;
    std::unique_ptr<Feed> feed;
    ScriptedAccount* account = nullptr;
    RecordingDevices* devices = nullptr;
    RecordingSharing* sharing = nullptr;
};

} // namespace test
