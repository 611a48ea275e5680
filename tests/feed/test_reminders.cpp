/*
 * Tests the daily reminder the feed posts on a "vampire" day. A day is keyed by its local midnight
 * written as a UTC instant, and at most one reminder is posted per day across repeated polls,
 * concurrent checks, relaunches and failed posts. ReminderTest starts the feed against a fake
 * local service and drives each poll by advancing a manual clock, then waits for the next service
 * request. The fake notifier and the stored defaults show what was asked, posted and recorded.
 */
#include "FeedHarness.h"

#include <QTimeZone>

using namespace test;

namespace {

class ReminderTest : public FeedHarness {
protected:
    // Signed out, the local service says "vampire".
    void startVampire()
    {
        // The response is set before start, so the very first pass already sees a vampire day.
        // Waiting for that pass gives later polls a known starting count.
        service.setResponse(200, localDay("vampire", 130));
        start();
        waitForLocalPass(1);
    }
    void nextPoll()
    {
        // Counting requests first lets the wait target exactly one more pass, however many have
        // run. settle then gives asynchronous work started by that pass time to finish before the
        // test asserts.
        const int before = service.requestCount();
        clock.advance(secs(10));
        waitForLocalPass(before + 1);
        settle();
    }
    static QString todayString(const QDateTime& at)
    {
        // Uses the system time zone, so expected identifiers follow the day of clock.now() as seen
        // on this machine.
        return Feed::dayString(at, QTimeZone::systemTimeZone());
    }
};

// Example: 15:00 at +02:00 on 5 December has its local midnight at 5 December 00:00 +02:00, which
// is 2026-12-04 22:00 UTC. Berlin is +01:00 in winter and +02:00 in summer, which gives 23:00 and
// 22:00 of the previous UTC day.
TEST(DayString, IsTheLocalMidnightAsAUtcInstant)
{
    struct Row {
        const char* name;
        QDateTime now;
        QTimeZone zone;
        const char* expected;
    };
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone plusTwo(2 * 3600);
    const QTimeZone newYork("America/New_York");
    const std::vector<Row> rows = {
        {"two hours ahead", QDateTime(QDate(2026, 12, 5), QTime(15, 0), plusTwo), plusTwo,
         "2026-12-04 22:00:00 +0000"},
        {"utc", QDateTime(QDate(2026, 12, 5), QTime(0, 0), QTimeZone::utc()), QTimeZone::utc(),
         "2026-12-05 00:00:00 +0000"},
        {"just before local midnight", QDateTime(QDate(2026, 12, 5), QTime(23, 59, 59), berlin), berlin,
         "2026-12-04 23:00:00 +0000"},
        {"behind utc", QDateTime(QDate(2026, 7, 1), QTime(1, 0), QTimeZone::utc()), newYork,
         "2026-06-30 04:00:00 +0000"},
        {"summer time", QDateTime(QDate(2026, 7, 1), QTime(12, 0), berlin), berlin,
         "2026-06-30 22:00:00 +0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Feed::dayString(row.now, row.zone), QLatin1String(row.expected));
    }
    // A change of time zone can give another string for the same instant.
    const QDateTime instant(QDate(2026, 12, 5), QTime(10, 0), QTimeZone::utc());
    // At 10:00 UTC, Berlin's day started at 2026-12-04 23:00 UTC, while New York's day (05:00
    // local, -05:00) started at 2026-12-05 05:00 UTC.
    EXPECT_NE(Feed::dayString(instant, berlin), Feed::dayString(instant, newYork));
}

// Three passes (start plus two polls) each see a vampire day, yet only one notification is added.
TEST_F(ReminderTest, OneReminderPerDayOnRepeatedVampirePolls)
{
    startVampire();
    nextPoll();
    nextPoll();
    ASSERT_EQ(notifier.added.size(), 1u);
    const Notification& n = notifier.added.front();
    const QString day = todayString(clock.now());
    EXPECT_EQ(n.identifier, QStringLiteral("kestrune.mac.") + day);
    EXPECT_EQ(n.title, QStringLiteral("Zibb is growing tiny fangs"));
    // Signed out there is no curfew information: always the limit text.
    EXPECT_EQ(n.body, QStringLiteral("Today's reported coding reached your limit. A little fresh air?"));
    // The day is recorded both in memory and in the defaults, so a relaunch on the same day can
    // see it.
    EXPECT_EQ(feed->notifiedDay(), day);
    EXPECT_EQ(defaults->string(Feed::notifiedDayKey), day);
}

TEST_F(ReminderTest, ConcurrentCallsHandOverOneReminder)
{
    // Holding authorization keeps every pass's reminder waiting on the permission check, so all
    // three overlap. After the release, exactly one post attempt must follow.
    notifier.holdAuthorization = true;
    startVampire();
    nextPoll();
    nextPoll();
    // Three reminders wait on the permission check at once.
    ASSERT_TRUE(waitUntil([&] { return notifier.authorizationChecks == 3; }));
    notifier.release();
    ASSERT_TRUE(waitUntil([&] { return !notifier.attempts.empty(); }));
    settle(20);
    EXPECT_EQ(notifier.attempts.size(), 1u);
}

TEST_F(ReminderTest, NothingWhileNotAuthorizedThenTheNextPollReminds)
{
    // While not allowed, nothing is attempted and no day is recorded, so the reminder is still
    // owed when permission arrives.
    notifier.allowed = false;
    startVampire();
    nextPoll();
    EXPECT_TRUE(notifier.attempts.empty());
    EXPECT_TRUE(feed->notifiedDay().isEmpty());
    EXPECT_FALSE(defaults->contains(Feed::notifiedDayKey));

    notifier.allowed = true;
    nextPoll();
    EXPECT_EQ(notifier.added.size(), 1u);
}

TEST_F(ReminderTest, FailedPostingRollsBackSoTheNextPollTriesAgain)
{
    // The post is attempted but fails; the day must stay unrecorded, or the retry on the next poll
    // would be skipped.
    notifier.failAdd = true;
    startVampire();
    ASSERT_TRUE(waitUntil([&] { return notifier.attempts.size() == 1; }));
    settle();
    EXPECT_TRUE(feed->notifiedDay().isEmpty());
    EXPECT_FALSE(defaults->contains(Feed::notifiedDayKey));

    notifier.failAdd = false;
    nextPoll();
    EXPECT_EQ(notifier.added.size(), 1u);
    EXPECT_EQ(feed->notifiedDay(), todayString(clock.now()));
}

TEST_F(ReminderTest, ANewDayGivesANewIdentifier)
{
    startVampire();
    ASSERT_TRUE(waitUntil([&] { return notifier.added.size() == 1; }));
    // Moving the wall clock a day ahead changes the day string, and with it the identifier.
    clock.setWall(clock.now().addDays(1));
    nextPoll();
    ASSERT_EQ(notifier.added.size(), 2u);
    EXPECT_NE(notifier.added[0].identifier, notifier.added[1].identifier);
    EXPECT_EQ(notifier.added[1].identifier, QStringLiteral("kestrune.mac.") + todayString(clock.now()));
}

TEST_F(ReminderTest, ARelaunchOnTheSameDayDoesNotRepeat)
{
    // Seeding the stored day stands for an earlier launch today. Not even the authorization check
    // runs.
    defaults->setValue(Feed::notifiedDayKey, todayString(clock.now()));
    startVampire();
    nextPoll();
    EXPECT_TRUE(notifier.attempts.empty());
    EXPECT_EQ(notifier.authorizationChecks, 0);
}

TEST_F(ReminderTest, PastCurfewChoosesTheLateText)
{
    start();
    // A signed-in vampire day from the hosted status picks the curfew text instead of the limit
    // text.
    account->statusDefault = hostedDay("vampire", true);
    account->signIn(QStringLiteral("ada@example.com"));
    ASSERT_TRUE(waitUntil([&] { return notifier.added.size() == 1; }));
    EXPECT_EQ(notifier.added.front().body, QStringLiteral("It's past your curfew. A little fresh air?"));
}

TEST_F(ReminderTest, OnlyVampireDaysRemind)
{
    service.setResponse(200, localDay("sleepy", 100));
    start();
    waitForLocalPass(1);
    nextPoll();
    // A non-vampire day never reaches the notifier, not even for the permission check.
    EXPECT_EQ(notifier.authorizationChecks, 0);
}

TEST_F(ReminderTest, AFeedWithoutPollingNeverFetchesOrReminds)
{
    service.setResponse(200, localDay("vampire"));
    // With polling off, the clock gets no pending sleep, the service sees no request, and the feed
    // is not live.
    start(false);
    clock.advance(secs(60));
    settle(20);
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_EQ(clock.pendingSleeps(), 0);
    EXPECT_EQ(notifier.authorizationChecks, 0);
    EXPECT_FALSE(feed->live());
}

TEST_F(ReminderTest, PermissionRequestReachesTheNotifier)
{
    start(false);
    feed->requestReminderPermission();
    settle();
    EXPECT_EQ(notifier.permissionRequests, 1);
}

} // namespace
