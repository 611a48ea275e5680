/*
 * These tests cover the platform layer's clock, settings and secret-memory pieces. ManualClock
 * ends a sleep only when advance moves time past its deadline or when the sleep is cancelled.
 * Clock::seconds turns seconds into clamped milliseconds. Defaults keeps settings in a file,
 * answers with registered values when nothing is written, and signals only real changes; on
 * opening, it removes leftover temporary copies of a save. RememberingSecretStore sits in front of
 * a SecretStore and notes missing items in Defaults, so later loads of those never reach the inner
 * store, which CountingStore counts.
 */
#include "Wait.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"
#include "platform/RememberingSecretStore.h"

#include <QFile>
#include <QFileInfo>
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
    // Each coroutine runs until it suspends on its sleep. After the three calls all three sleeps
    // are pending, and order fills only as advance passes their deadlines.
    auto sleeper = [&](int id, Clock::Duration d) -> QCoro::Task<> {
        co_await clock.sleep(d);
        order.push_back(id);
    };
    sleeper(3, 30s);
    sleeper(1, 10s);
    sleeper(2, 20s);
    EXPECT_EQ(clock.pendingSleeps(), 3);
    // nextDelay is the time to the earliest deadline, 10 s, even though the 30 s sleep was started
    // first.
    EXPECT_EQ(clock.nextDelay(), Clock::Duration(10s));

    // 9999 ms leaves the first sleep 1 ms short. settle gives a wrongly woken coroutine the chance
    // to run, so the empty check means something. The next 1 ms reaches exactly 10 s and wakes
    // sleeper 1.
    clock.advance(9999ms);
    test::settle();
    EXPECT_TRUE(order.empty());
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 1; }));
    // 25 s more moves time from 10 s to 35 s, past the 20 s and 30 s deadlines, and the two wake
    // in deadline order: 2 then 3.
    clock.advance(25s);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The monotonic instant and the wall clock both moved by the same 35 s total.
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant(35s));
    EXPECT_EQ(clock.now(), start.addSecs(35));
    EXPECT_EQ(clock.pendingSleeps(), 0);
    // With no sleep pending, nextDelay is negative.
    EXPECT_LT(clock.nextDelay().count(), 0);
}

TEST(ManualClock, CancelEndsASleepEarlyWithoutMovingTime)
{
    ManualClock clock;
    // startSleep returns a shared Sleep that the test can cancel, and Clock::wait turns it into
    // something a coroutine can await.
    auto sleep = clock.startSleep(10s);
    bool woke = false;
    [](std::shared_ptr<Sleep> s, bool& flag) -> QCoro::Task<> {
        auto waiting = Clock::wait(s);
        co_await waiting;
        flag = true;
    }(sleep, woke);
    // Cancel wakes the waiter with no advance. Time stays at 0 and the sleep leaves the pending
    // count.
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
    // A zero delay is already finished when created, so waiting on it completes without moving the
    // clock.
    auto sleep = clock.startSleep(0ms);
    EXPECT_TRUE(sleep->isFinished());
    test::run(Clock::wait(sleep));
}

TEST(Clock, SecondsToDuration)
{
    // 10 s gives 10000 ms. Half a millisecond comes out as 1 ms, not 0. Zero, negative and NaN all
    // give 0. 1e12 s is clamped to the largest int.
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
    // An hour-long real sleep, cancelled at once, must wake its waiter within the 2 s bound, so
    // cancel cannot be waiting for the timer.
    auto sleep = clock.startSleep(std::chrono::hours(1));
    bool woke = false;
    [](std::shared_ptr<Sleep> s, bool& flag) -> QCoro::Task<> {
        auto waiting = Clock::wait(s);
        co_await waiting;
        flag = true;
    }(sleep, woke);
    sleep->cancel();
    EXPECT_TRUE(test::waitUntil([&] { return woke; }, 2s));
    // Two reads of monotonicNow must never go backwards.
    const auto a = clock.monotonicNow();
    EXPECT_GE(clock.monotonicNow(), a);
}

TEST(Defaults, RegisteredValuesWritesAndChangeSignal)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.conf"));
    {
        Defaults d(file);
        // A registered default answers boolean(), but contains() stays false: only written values
        // count as present. An unset string reads as empty.
        d.registerDefaults({{QStringLiteral("desktopZibbEnabled"), true}});
        EXPECT_TRUE(d.boolean(QStringLiteral("desktopZibbEnabled")));
        EXPECT_FALSE(d.contains(QStringLiteral("desktopZibbEnabled")));
        EXPECT_TRUE(d.string(QStringLiteral("notifiedDay")).isEmpty());

        QSignalSpy changed(&d, &Defaults::changed);
        d.setValue(QStringLiteral("desktopZibbEnabled"), false);
        d.setValue(QStringLiteral("vostrelo.link.enabled"), true);
        d.setValue(QStringLiteral("notifiedDay"), QStringLiteral("2026-12-04 23:00:00 +0000"));
        // Writing the same value again emits nothing, so three of the four writes signal. The
        // second signal carries the key of the second write.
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
    // Removing twice signals once: only removing a key that exists counts as a change.
    again.remove(QStringLiteral("notifiedDay"));
    again.remove(QStringLiteral("notifiedDay"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(again.contains(QStringLiteral("notifiedDay")));
}

TEST(Defaults, OpeningClearsOnlyTheTemporaryCopiesOfAnAbandonedSave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vostrelo.conf"));
    // As the cases show, only the file name plus a dot plus exactly six ASCII letters or digits is
    // removed. Five or seven characters, a hyphen, a non-ASCII letter, a missing dot or another
    // base name all stay.
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {"vostrelo.conf.Ab3dE9", true},
        {"vostrelo.conf.000000", true},
        {"vostrelo.conf.Ab3dE", false},
        {"vostrelo.conf.Ab3dE9x", false},
        {"vostrelo.conf.Ab-dE9", false},
        {"vostrelo.conf.\xc3\x84"
         "b3dE9",
         false},
        {"vostrelo.confXAb3dE9", false},
        {"other.conf.Ab3dE9", false},
    };
    for (const auto& c : cases) {
        QFile f(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\n");
    }
    // A link with a matching name points somewhere else: it is not ours to remove.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("other.conf.Ab3dE9")),
                            dir.filePath(QStringLiteral("vostrelo.conf.Zz9zz9"))));

    Defaults d(file);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromUtf8(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("vostrelo.conf.Zz9zz9"))).isSymLink());
}

// The default constructor picks the path from XDG_CONFIG_HOME, and sync forces the write to disk
// before the file is checked.
TEST(Defaults, ProductionStoreLivesInTheXdgConfigFolder)
{
    Defaults d;
    d.setValue(QStringLiteral("welcomedMenuBar.v1"), true);
    d.sync();
    const QString expected =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/vostrelo/vostrelo.conf");
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
}

// Counts what reaches the desktop's store behind the remembering one.
class CountingStore final : public SecretStore {
public:
    std::optional<QByteArray> load(const QString& service, const QString& account) override
    {
        ++loads;
        return inner.load(service, account);
    }
    void save(const QString& service, const QString& account, const QString& label,
              const QByteArray& data) override
    {
        ++saves;
        inner.save(service, account, label, data);
    }
    void remove(const QString& service, const QString& account) override
    {
        ++removes;
        inner.remove(service, account);
    }

    // The tests set the fail flags and items of this MemorySecretStore directly, and the counters
    // show how many calls got past the remembering layer.
    MemorySecretStore inner;
    int loads = 0;
    int saves = 0;
    int removes = 0;
};

// Each test gets its own temporary folder and settings file, so a missing-item note from one test
// never reaches another.
struct SecretsFixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("vostrelo.conf"));
    CountingStore store;
    const QString service = QStringLiteral("com.vostrelo.account.mac");
    const QString account = QStringLiteral("session");
};

TEST(RememberingSecretStore, AMissingItemIsAskedForOnceAcrossStarts)
{
    SecretsFixture f;
    {
        Defaults defaults(f.file);
        RememberingSecretStore secrets(f.store, defaults);
        // The first load asks the inner store once, finds nothing and leaves a note in the
        // settings file.
        EXPECT_EQ(secrets.load(f.service, f.account), std::nullopt);
        EXPECT_EQ(f.store.loads, 1);
    }
    // The next start answers from the settings: the Secret Service is never woken.
    Defaults defaults(f.file);
    RememberingSecretStore secrets(f.store, defaults);
    EXPECT_EQ(secrets.load(f.service, f.account), std::nullopt);
    EXPECT_EQ(f.store.loads, 1);
    // Another identity is asked about on its own.
    EXPECT_EQ(secrets.load(QStringLiteral("com.vostrelo.local-link.v1"), QStringLiteral("mac")),
              std::nullopt);
    EXPECT_EQ(f.store.loads, 2);
}

TEST(RememberingSecretStore, SavedItemsAreAlwaysReadFromTheStore)
{
    SecretsFixture f;
    Defaults defaults(f.file);
    RememberingSecretStore secrets(f.store, defaults);
    EXPECT_EQ(secrets.load(f.service, f.account), std::nullopt);
    // After a save, every load goes to the inner store. That makes three loads: the first one that
    // found nothing, plus two after the save.
    secrets.save(f.service, f.account, QStringLiteral("Vostrelo account"), "token");
    EXPECT_EQ(secrets.load(f.service, f.account), QByteArray("token"));
    EXPECT_EQ(secrets.load(f.service, f.account), QByteArray("token"));
    EXPECT_EQ(f.store.loads, 3);

    // A confirmed delete is remembered as missing.
    secrets.remove(f.service, f.account);
    EXPECT_EQ(secrets.load(f.service, f.account), std::nullopt);
    EXPECT_EQ(f.store.loads, 3);
}

TEST(RememberingSecretStore, FailuresLeaveTheStoreAskedNextTime)
{
    SecretsFixture f;
    Defaults defaults(f.file);
    RememberingSecretStore secrets(f.store, defaults);

    // An unreachable store is not a missing item.
    f.store.inner.failLoad = true;
    EXPECT_THROW(secrets.load(f.service, f.account), SecretStoreError);
    f.store.inner.failLoad = false;
    EXPECT_EQ(secrets.load(f.service, f.account), std::nullopt);
    EXPECT_EQ(f.store.loads, 2);

    // A save that failed may have written the item after all: the note is gone before it.
    f.store.inner.failSave = true;
    EXPECT_THROW(secrets.save(f.service, f.account, QStringLiteral("label"), "token"), SecretStoreError);
    f.store.inner.failSave = false;
    f.store.inner.items[{f.service, f.account}] = {QStringLiteral("label"), "token"};
    EXPECT_EQ(secrets.load(f.service, f.account), QByteArray("token"));

    // A delete that failed leaves the item, which is then still read.
    f.store.inner.failRemove = true;
    EXPECT_THROW(secrets.remove(f.service, f.account), SecretStoreError);
    EXPECT_EQ(secrets.load(f.service, f.account), QByteArray("token"));
    EXPECT_EQ(f.store.loads, 4);
}

TEST(RememberingSecretStore, AnItemSavedByAnOlderBuildIsFound)
{
    // Settings from before the note existed say nothing about the item: the store is asked.
    SecretsFixture f;
    f.store.inner.items[{f.service, f.account}] = {QStringLiteral("label"), "token"};
    Defaults defaults(f.file);
    // Writing an unrelated key gives the settings file content but no note for this item. The load
    // must consult the store, and finding the item, write no note.
    defaults.setValue(QStringLiteral("vostrelo.link.enabled"), false);
    RememberingSecretStore secrets(f.store, defaults);
    EXPECT_EQ(secrets.load(f.service, f.account), QByteArray("token"));
    EXPECT_FALSE(defaults.contains(RememberingSecretStore::missingKey(f.service, f.account)));
}

TEST(RememberingSecretStore, NamesCannotReachIntoOtherKeys)
{
    // A dot moved between service and account must give a different key ("a.b"+"c" against
    // "a"+"b.c"), and no slash from a name may reach the key.
    const QString plain = RememberingSecretStore::missingKey(QStringLiteral("a.b"), QStringLiteral("c"));
    EXPECT_NE(plain, RememberingSecretStore::missingKey(QStringLiteral("a"), QStringLiteral("b.c")));
    EXPECT_FALSE(RememberingSecretStore::missingKey(QStringLiteral("a/b"), QStringLiteral("[c]"))
                     .contains(QLatin1Char('/')));
}

} // namespace
