#include "Wait.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(ManualClock, SleepsFinishInDeadlineOrderAsTimeMoves)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    std::vector<int> order;
    auto sleeper = [&](int id, Clock::Duration d) -> QCoro::Task<> {
        co_await clock.sleep(d);
        order.push_back(id);
    };
    sleeper(3, 30s);
    sleeper(1, 10s);
    sleeper(2, 20s);
    EXPECT_EQ(clock.pendingSleeps(), 3);
    EXPECT_EQ(clock.nextDelay(), Clock::Duration(10s));

    clock.advance(9999ms);
    test::settle();
    EXPECT_TRUE(order.empty());
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 1; }));
    clock.advance(25s);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant(35s));
    EXPECT_EQ(clock.now(), start.addSecs(35));
    EXPECT_EQ(clock.pendingSleeps(), 0);
    EXPECT_LT(clock.nextDelay().count(), 0);
}

TEST(ManualClock, CancelEndsASleepEarlyWithoutMovingTime)
{
    ManualClock clock;
    auto sleep = clock.startSleep(10s);
    bool woke = false;
    [](std::shared_ptr<Sleep> s, bool& flag) -> QCoro::Task<> {
        auto waiting = Clock::wait(s);
        co_await waiting;
        flag = true;
    }(sleep, woke);
    sleep->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return woke; }));
    EXPECT_TRUE(sleep->wasCancelled());
    EXPECT_EQ(clock.pendingSleeps(), 0);
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant(0));
    sleep->cancel(); // a second cancel is harmless
}

TEST(ManualClock, ZeroDelayFinishesAtOnce)
{
    ManualClock clock;
    auto sleep = clock.startSleep(0ms);
    EXPECT_TRUE(sleep->isFinished());
    test::run(Clock::wait(sleep));
}

TEST(Clock, SecondsToDuration)
{
    const std::vector<std::pair<double, qint64>> rows = {
        {10, 10000}, {0.0005, 1}, {0, 0}, {-5, 0}, {std::nan(""), 0}, {1e12, std::numeric_limits<int>::max()},
    };
    for (const auto& [s, ms] : rows) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Clock::seconds(s).count(), ms);
    }
}

TEST(SystemClock, CancelledSleepWakesTheWaiter)
{
    SystemClock clock;
    auto sleep = clock.startSleep(std::chrono::hours(1));
    bool woke = false;
    [](std::shared_ptr<Sleep> s, bool& flag) -> QCoro::Task<> {
        auto waiting = Clock::wait(s);
        co_await waiting;
        flag = true;
    }(sleep, woke);
    sleep->cancel();
    EXPECT_TRUE(test::waitUntil([&] { return woke; }, 2s));
    const auto a = clock.monotonicNow();
    EXPECT_GE(clock.monotonicNow(), a);
}

TEST(Defaults, RegisteredValuesWritesAndChangeSignal)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.conf"));
    {
        Defaults d(file);
        d.registerDefaults({{QStringLiteral("desktopZibbEnabled"), true}});
        EXPECT_TRUE(d.boolean(QStringLiteral("desktopZibbEnabled")));
        EXPECT_FALSE(d.contains(QStringLiteral("desktopZibbEnabled")));
        EXPECT_TRUE(d.string(QStringLiteral("notifiedDay")).isEmpty());

        QSignalSpy changed(&d, &Defaults::changed);
        d.setValue(QStringLiteral("desktopZibbEnabled"), false);
        d.setValue(QStringLiteral("vostrelo.link.enabled"), true);
        d.setValue(QStringLiteral("notifiedDay"), QStringLiteral("2026-12-04 23:00:00 +0000"));
        d.setValue(QStringLiteral("notifiedDay"),
                   QStringLiteral("2026-12-04 23:00:00 +0000")); // unchanged: silent
        ASSERT_EQ(changed.count(), 3);
        EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral("vostrelo.link.enabled"));
    }
    // A new store on the same file sees what was written: the values outlive the process.
    Defaults again(file);
    EXPECT_FALSE(again.boolean(QStringLiteral("desktopZibbEnabled")));
    EXPECT_TRUE(again.boolean(QStringLiteral("vostrelo.link.enabled")));
    EXPECT_EQ(again.string(QStringLiteral("notifiedDay")), QStringLiteral("2026-12-04 23:00:00 +0000"));

    QSignalSpy changed(&again, &Defaults::changed);
    again.remove(QStringLiteral("notifiedDay"));
    again.remove(QStringLiteral("notifiedDay"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(again.contains(QStringLiteral("notifiedDay")));
}

TEST(Defaults, ProductionStoreLivesInTheXdgConfigFolder)
{
    Defaults d;
    d.setValue(QStringLiteral("welcomedMenuBar.v1"), true);
    d.sync();
    const QString expected =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/vostrelo/vostrelo.conf");
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
}

} // namespace
