/*
 * Drives the Feed through its harness: the manual clock stands in for time, the demo service
 * answers local reads and the scripted account answers hosted reads and night passes. Each test
 * starts the feed, waits until the loop has made its read and gone back to exactly one pending
 * sleep, then checks the published properties, the days handed to sharing, notifier attempts and
 * emitted signals. Table tests build a fresh feed for each row, then reset it and settle so the
 * old loop has ended before the next row starts.
 */
#include "FeedHarness.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace test;

namespace {

class FeedTest : public FeedHarness {};

TEST_F(FeedTest, StartsEmptyAndNapping)
{
    // With polling off no read ever starts, so this is the state before any answer; with no day
    // known the zibb falls back to "pet".
    start(false);
    EXPECT_FALSE(feed->activity());
    EXPECT_EQ(feed->source(), Feed::Source::Local);
    EXPECT_FALSE(feed->checked());
    EXPECT_EQ(feed->error(), Feed::signInText);
    EXPECT_FALSE(feed->passBusy());
    EXPECT_FALSE(feed->passProblem());
    EXPECT_EQ(feed->zibb(), QStringLiteral("pet"));
}

TEST_F(FeedTest, SignedOutReadsTheLocalServiceEveryTenSeconds)
{
    // A fractional 95.5 minutes is a valid local day; only the limit has to be whole.
    service.setResponse(200, localDay("sleepy", 95.5));
    start();
    waitForLocalPass(1);
    ASSERT_TRUE(feed->activity());
    EXPECT_EQ(feed->activity()->stage, QStringLiteral("sleepy"));
    EXPECT_EQ(feed->source(), Feed::Source::Local);
    EXPECT_TRUE(feed->checked());
    EXPECT_EQ(feed->zibb(), QStringLiteral("sleepy"));
    // Signed out, every pass is followed by a 10 s sleep.
    EXPECT_EQ(clock.nextDelay(), secs(10));

    // 9.9 s is just short of the deadline; settling runs pending events and proves no early read
    // starts.
    clock.advance(secs(9.9));
    settle();
    EXPECT_EQ(service.requestCount(), 1);
    // The last 0.1 s reaches the 10 s deadline, which wakes the loop for its second read.
    clock.advance(secs(0.1));
    waitForLocalPass(2);
    EXPECT_EQ(service.requestCount(), 2);
    EXPECT_EQ(clock.nextDelay(), secs(10));
    // A signed-out loop never asks the account for hosted status.
    EXPECT_EQ(account->statusCalls, 0);
}

TEST_F(FeedTest, LocalFailuresBlankTheDayAndKeepPolling)
{
    struct Row {
        const char* name;
        int status;
        QByteArray body;
    };
    // Each body is refused: bad statuses, non-JSON, an empty body and a limit of 1.5, which
    // decoding rejects because the limit must be whole.
    const std::vector<Row> rows = {
        {"server error", 500, localDay("pet")},
        {"not found", 404, localDay("pet")},
        {"not json", 200, "<html>"},
        {"fractional limit", 200, localDay("pet", 30, 0).replace("\"limit\":0", "\"limit\":1.5")},
        {"empty body", 200, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A good day is loaded first so the failing read has something visible to blank.
        service.setResponse(200, localDay("vampire"));
        start();
        // The demo service outlives the feed, so its request count carries over between rows; wait
        // for one more than it already shows.
        waitForLocalPass(service.requestCount() + 1);
        ASSERT_TRUE(feed->activity());

        const int before = service.requestCount();
        service.setResponse(row.status, row.body);
        clock.advance(secs(10));
        waitForLocalPass(before + 1);
        EXPECT_FALSE(feed->activity());
        EXPECT_EQ(feed->source(), Feed::Source::Local);
        EXPECT_TRUE(feed->checked());
        EXPECT_EQ(feed->error(), Feed::signInText);
        EXPECT_EQ(feed->zibb(), QStringLiteral("pet"));
        EXPECT_EQ(clock.nextDelay(), secs(10));
        ASSERT_FALSE(sharing->published.empty());
        // The last day passed to sharing is an empty optional, so the blanked day is shared as
        // well.
        EXPECT_FALSE(sharing->published.back()) << "the phone link hears about the lost day too";
        // Destroying the feed and settling lets its loop finish before the next row builds a new
        // one.
        feed.reset();
        settle(20);
    }
}

TEST_F(FeedTest, NoServiceListeningIsAFailureToo)
{
    // A port that was free a moment ago and has nobody listening now.
    QTcpServer gone;
    // Listening on an OS-chosen port and closing it leaves a port on which connections are
    // refused.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    localUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/activity").arg(gone.serverPort()));
    gone.close();
    start();
    // The demo service is never contacted here, so completion is seen through checked() instead of
    // the request count.
    ASSERT_TRUE(waitUntil([&] { return feed->checked() && clock.pendingSleeps() == 1; }));
    EXPECT_FALSE(feed->activity());
    EXPECT_EQ(feed->error(), Feed::signInText);
    EXPECT_EQ(clock.nextDelay(), secs(10));
}

TEST_F(FeedTest, ResponseFromAnEarlierSessionIsDropped)
{
    service.setResponse(200, localDay("vampire"));
    // Holding keeps the first local answer pending until the sign-in below has happened.
    service.setHold(true);
    start();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));

    account->statusDefault = hostedDay("sleepy");
    account->signIn(QStringLiteral("ada@example.com"));
    // The held answer arrives only after the session has changed.
    service.releaseHeld();

    // The local answer belongs to the signed-out session: dropped, and the hosted read follows at
    // once without any sleep.
    waitForHostedPass(1);
    // The clock never moved, so the hosted read ran without waiting out any sleep.
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant{0});
    ASSERT_TRUE(feed->activity());
    EXPECT_EQ(feed->source(), Feed::Source::Synced);
    EXPECT_EQ(feed->activity()->stage, QStringLiteral("sleepy"));
    // Every day shared carries the hosted stage; the stale local day never reached sharing.
    for (const auto& published : sharing->published)
        EXPECT_TRUE(published && published->stage == QStringLiteral("sleepy"));
    EXPECT_TRUE(notifier.attempts.empty()) << "the dropped vampire day must not remind";
}

TEST_F(FeedTest, SessionChangeCutsTheSleepShort)
{
    service.setResponse(200, localDay("pet"));
    start();
    waitForLocalPass(1);

    account->statusDefault = hostedDay("pet");
    account->signIn(QStringLiteral("ada@example.com"));
    waitForHostedPass(1);
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant{0});
    // Each session change resets devices once: one after sign-in, a second after sign-out.
    EXPECT_EQ(devices->resets, 1);
    EXPECT_EQ(feed->source(), Feed::Source::Synced);
    // Signed in, the loop sleeps 30 s between hosted reads instead of 10.
    EXPECT_EQ(clock.nextDelay(), secs(30));

    account->signOut();
    waitForLocalPass(2);
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant{0});
    EXPECT_EQ(devices->resets, 2);
    EXPECT_EQ(feed->source(), Feed::Source::Local);
}

TEST_F(FeedTest, HostedDelays)
{
    struct Row {
        const char* name;
        ScriptedAccount::Outcome outcome;
        double delay;
    };
    // A rate limit's retry time is used only when it is longer than 30 s, so 5 s waits 30 while
    // 30.5 and 120 are kept as given.
    const std::vector<Row> rows = {
        {"success", hostedDay(), 30},
        {"unavailable", AccountError::unavailable(), 30},
        {"session rejected", AccountError::sessionRejected(), 30},
        {"rate limited 120 s", AccountError::rateLimited(120), 120},
        {"rate limited 5 s waits the usual 30", AccountError::rateLimited(5), 30},
        {"rate limited 30.5 s", AccountError::rateLimited(30.5), 30.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        account->statusDefault = row.outcome;
        account->signIn(QStringLiteral("ada@example.com"));
        waitForHostedPass(1);
        // lastStartedDelay is the sleep begun after the single hosted pass.
        EXPECT_EQ(clock.lastStartedDelay(), secs(row.delay));
        feed.reset();
        settle(20);
    }
}

TEST_F(FeedTest, SignedOutDuringTheRequestReadsLocallyAtOnce)
{
    service.setResponse(200, localDay("pet"));
    start();
    waitForLocalPass(1);
    // The status read answers signedOut, which ends the session during the request.
    account->statusDefault = AccountError::signedOut();
    account->signIn(QStringLiteral("ada@example.com"));
    // signedOut ends the session; the loop goes straight back to the local service.
    waitForLocalPass(2);
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant{0});
    // One status call only: the session ended, so the hosted read is not repeated.
    EXPECT_EQ(account->statusCalls, 1);
    EXPECT_EQ(feed->source(), Feed::Source::Local);
}

TEST_F(FeedTest, GracePeriodKeepsASyncedDayForSeventyFiveSeconds)
{
    struct Row {
        const char* name;
        double failureAfter; // seconds since the last good read
        AccountError error;
        bool blanked;
        QString message;
    };
    // A failure within 75 s of the last good read keeps the day as it was; at 80 s the day and
    // hosted record are cleared and the error text depends on the failure kind.
    const std::vector<Row> rows = {
        {"40 s: nothing changes", 40, AccountError::unavailable(), false, {}},
        {"74 s: still within grace", 74, AccountError::sessionRejected(), false, {}},
        {"80 s, unreachable", 80, AccountError::unavailable(), true, Feed::unreachableText},
        {"80 s, own message", 80, AccountError::sessionRejected(), true,
         QStringLiteral("Vostrelo didn't accept this session. Sign out and back in.")},
        {"80 s, unsupported", 80, AccountError::unsupported(), true,
         QStringLiteral("Update Vostrelo to read your synced day.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        // The first hosted read returns a good day; every later read gets the row's error.
        account->statusScript = {hostedDay("vampire", true)};
        account->statusDefault = row.error;
        account->signIn(QStringLiteral("ada@example.com"));
        waitForHostedPass(1);
        ASSERT_TRUE(feed->activity());
        const auto hostedBefore = feed->hosted();
        const QString errorBefore = feed->error();

        // The next read starts after 30 s and its answer arrives `failureAfter` s after the good one.
        account->holdStatus = true;
        clock.advance(secs(30));
        ASSERT_TRUE(waitUntil([&] { return account->statusCalls == 2; }));
        // Brings the time since the good read to failureAfter, e.g. 80 - 30 = 50 more seconds.
        clock.advance(secs(row.failureAfter - 30));
        account->holdStatus = false;
        account->release();
        waitForHostedPass(2);

        // A failed read, within grace or not, is followed by the usual 30 s sleep.
        EXPECT_EQ(clock.lastStartedDelay(), secs(30));
        if (row.blanked) {
            EXPECT_FALSE(feed->activity());
            EXPECT_FALSE(feed->hosted());
            // Blanking keeps the Synced source; only the day and the hosted record go.
            EXPECT_EQ(feed->source(), Feed::Source::Synced);
            EXPECT_EQ(feed->error(), row.message);
        } else {
            EXPECT_TRUE(feed->activity());
            EXPECT_EQ(feed->hosted(), hostedBefore);
            EXPECT_EQ(feed->error(), errorBefore);
        }
        feed.reset();
        settle(20);
    }
}

TEST_F(FeedTest, HostedSuccessAppliesTheConvertedDayAndRefreshesDevices)
{
    start();
    HostedStatus day = hostedDay("sleepy");
    // The duplicate "codex" entry is removed when the day is converted, as the records tests show.
    day.clients = {QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("codex")};
    account->statusDefault = day;
    account->signIn(QStringLiteral("ada@example.com"));
    waitForHostedPass(1);
    ASSERT_TRUE(feed->activity());
    EXPECT_EQ(*feed->activity(), Activity::fromHosted(day));
    EXPECT_EQ(feed->hosted(), day);
    // The device refresh is asked for asynchronously, so wait for it to be recorded.
    ASSERT_TRUE(waitUntil([&] { return devices->refreshes.size() == 1; }));
    EXPECT_FALSE(devices->refreshes.front()) << "the background refresh is never forced";
}

TEST_F(FeedTest, NightPassIsSingleFlight)
{
    start();
    account->statusDefault = hostedDay("vampire", true);
    account->signIn(QStringLiteral("ada@example.com"));
    waitForHostedPass(1);

    // Holding keeps the pass request open so the second call below meets a busy feed.
    account->holdNightPass = true;
    QSignalSpy busy(feed.get(), &Feed::passBusyChanged);
    feed->takeNightPass();
    // While a pass is busy, a further call starts no second request.
    feed->takeNightPass();
    settle();
    EXPECT_EQ(account->nightPassCalls, 1);
    EXPECT_EQ(account->lastNightPassMinutes, 15);
    EXPECT_TRUE(feed->passBusy());

    account->release();
    // Granted: the next hosted read, which shows the pass, runs without waiting out the sleep.
    waitForHostedPass(2);
    EXPECT_FALSE(feed->passBusy());
    EXPECT_FALSE(feed->passProblem());
    EXPECT_EQ(clock.monotonicNow(), Clock::Instant{0});
    // passBusyChanged fires once when the pass starts and once when it ends.
    EXPECT_EQ(busy.count(), 2);
}

TEST_F(FeedTest, NightPassFailureShowsItsMessageAndKeepsTheDay)
{
    struct Row {
        const char* name;
        AccountError error;
        QString message;
    };
    const std::vector<Row> rows = {
        {"pass limit", AccountError::passLimit(), QStringLiteral("That's all the night passes for today.")},
        {"unavailable", AccountError::unavailable(),
         QStringLiteral("Can't reach Vostrelo. Check your connection.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        account->statusDefault = hostedDay("vampire", true);
        account->signIn(QStringLiteral("ada@example.com"));
        waitForHostedPass(1);
        // The day is captured so a refused pass can be shown to leave it untouched.
        const auto day = feed->activity();

        account->nightPassError = row.error;
        feed->takeNightPass();
        ASSERT_TRUE(waitUntil([&] { return !feed->passBusy(); }));
        EXPECT_EQ(feed->passProblem(), row.message);
        EXPECT_EQ(feed->activity(), day);
        EXPECT_EQ(account->statusCalls, 1) << "a refused pass does not wake the loop";
        feed.reset();
        settle(20);
    }
}

TEST_F(FeedTest, NightPassNeedsASignIn)
{
    service.setResponse(200, localDay("vampire"));
    start();
    waitForLocalPass(1);
    // Signed out there is no account session, so the call does nothing.
    feed->takeNightPass();
    settle();
    EXPECT_EQ(account->nightPassCalls, 0);
    EXPECT_FALSE(feed->passBusy());
}

TEST_F(FeedTest, ZibbFollowsOnlyTheThreeKnownStages)
{
    // Matching is case-sensitive: "Vampire", unknown stages and an empty stage all show "pet".
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"pet", "pet"},     {"sleepy", "sleepy"}, {"vampire", "vampire"},
        {"Vampire", "pet"}, {"werewolf", "pet"},  {"", "pet"},
    };
    for (const auto& [stage, zibb] : rows) {
        SCOPED_TRACE(stage);
        service.setResponse(200, localDay(stage));
        start();
        waitForLocalPass(service.requestCount() + 1);
        EXPECT_EQ(feed->zibb(), QLatin1String(zibb));
        feed.reset();
        settle(20);
    }
}

TEST_F(FeedTest, EveryPublishedPropertyNotifies)
{
    service.setResponse(200, localDay("pet"));
    start();
    // The spies exist before the first pass so its changes are counted.
    QSignalSpy activity(feed.get(), &Feed::activityChanged);
    QSignalSpy checked(feed.get(), &Feed::checkedChanged);
    QSignalSpy any(feed.get(), &Feed::changed);
    waitForLocalPass(1);
    EXPECT_EQ(activity.count(), 1);
    EXPECT_EQ(checked.count(), 1);

    QSignalSpy error(feed.get(), &Feed::errorChanged);
    QSignalSpy source(feed.get(), &Feed::sourceChanged);
    QSignalSpy hosted(feed.get(), &Feed::hostedChanged);
    account->statusDefault = AccountError::unsupported();
    account->signIn(QStringLiteral("ada@example.com"));
    waitForHostedPass(1);
    EXPECT_EQ(source.count(), 1);
    EXPECT_EQ(error.count(), 1);
    // An unsupported answer leaves no hosted record, so hostedChanged stays silent.
    EXPECT_EQ(hosted.count(), 0) << "no hosted record before or after";
    // The generic changed signal fires at least once for each of the four specific changes seen
    // above.
    EXPECT_GE(any.count(), 4);
}

} // namespace
