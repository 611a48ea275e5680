// The feed with a real account against the fake hosted service: the synced day, the night pass
// and sign-out going back to the local service.

#include "AccountHarness.h"

#include "feed/Feed.h"

#include <QTcpServer>

using namespace test;

namespace {

class SignedInFeedTest : public AccountHarness {
protected:
    // feed owns the Account that raw points to and was built on the harness's clock, defaults,
    // notifier and network, so it is destroyed before the harness tears down.
    void TearDown() override
    {
        feed.reset();
        AccountHarness::TearDown();
    }

    void startFeed()
    {
        makeAccount();
        // The local service is down: signed out, the feed has nothing to show.
        QTcpServer gone;
        // Listening without a port picks a free one. Closing the server straight after leaves a
        // local activity URL that nothing answers, while the hosted service serves the other two
        // endpoints.
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        const Endpoints e(QUrl(QStringLiteral("http://127.0.0.1:%1/api/activity").arg(gone.serverPort())),
                          service.baseUrl(), service.baseUrl());
        gone.close();
        // The Feed takes ownership of the Account. raw stays as a non-owning pointer so the tests
        // can still call signIn and signOut.
        raw = account.release();
        feed = std::make_unique<Feed>(Services{clock, *defaults, notifier, network, e},
                                      std::unique_ptr<Account>(raw), nullptr, nullptr, true);
        // The fake browser hands the sign-in URL straight back to finishBrowser, so signIn
        // completes without user input.
        browser->deliver = [this](const QString& url) { raw->finishBrowser(url, std::nullopt); };
    }

    Account* raw = nullptr;
    std::unique_ptr<Feed> feed;
};

TEST_F(SignedInFeedTest, ShowsTheHostedDayAndGoesBackToLocalOnSignOut)
{
    startFeed();
    // Signed out with the local service gone, the first check ends with no activity, the sign-in
    // text as the error and one poll sleep pending.
    ASSERT_TRUE(waitUntil([&] { return feed->checked() && clock.pendingSleeps() == 1; }));
    EXPECT_FALSE(feed->activity());
    EXPECT_EQ(feed->error(), Feed::signInText);

    test::run(raw->signIn());
    ASSERT_TRUE(raw->email());
    ASSERT_TRUE(waitUntil([&] { return feed->activity().has_value(); }));
    EXPECT_EQ(feed->source(), Feed::Source::Synced);
    ASSERT_TRUE(feed->hosted());
    const HostedStatus served = HostedStatus::decode(service.statusBody());
    EXPECT_EQ(feed->hosted()->stage, served.stage);
    EXPECT_EQ(feed->hosted()->minutes, served.minutes);
    EXPECT_EQ(feed->activity()->stage, served.stage);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_EQ(clock.nextDelay(), Clock::Duration(30000));

    // The night pass is granted and the next read shows it at once.
    const int before = service.count("GET", QStringLiteral("/v1/status"));
    feed->takeNightPass();
    ASSERT_TRUE(waitUntil([&] { return service.count("GET", QStringLiteral("/v1/status")) == before + 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return !feed->passBusy() && feed->hosted() && feed->hosted()->passMinutesLeft > 0; }));
    EXPECT_FALSE(feed->passProblem());

    test::run(raw->signOut());
    // Signing out switches back to the local source, which still cannot be reached, so the sign-in
    // text returns.
    ASSERT_TRUE(waitUntil([&] { return feed->source() == Feed::Source::Local; }));
    EXPECT_FALSE(feed->activity());
    EXPECT_EQ(feed->error(), Feed::signInText);
}

TEST_F(SignedInFeedTest, RateLimitWaitsAsToldAndGraceKeepsTheDay)
{
    startFeed();
    test::run(raw->signIn());
    ASSERT_TRUE(waitUntil([&] { return feed->activity().has_value() && clock.pendingSleeps() == 1; }));

    service.script("GET", QStringLiteral("/v1/status"),
                   FakeHostedService::Reply{429, "{}", {{"Retry-After", "120"}}});
    // Advancing 30 s fires the pending poll, which meets the 429. The next sleep then follows
    // Retry-After, 120 s, instead of 30 s.
    clock.advanceSeconds(30);
    ASSERT_TRUE(waitUntil(
        [&] { return clock.pendingSleeps() == 1 && clock.lastStartedDelay() == Clock::Duration(120000); }));
    EXPECT_TRUE(feed->activity()) << "a rate limit changes nothing";

    service.script("GET", QStringLiteral("/v1/status"), FakeHostedService::Reply{500, ""});
    // The poll after those 120 s gets a 500, which clears the day and sets the unreachable-service
    // text.
    clock.advanceSeconds(120);
    ASSERT_TRUE(waitUntil([&] { return !feed->activity().has_value(); }));
    EXPECT_EQ(feed->error(), QStringLiteral("Can't reach Vostrelo right now. Zibb will try again shortly."));
}

} // namespace
