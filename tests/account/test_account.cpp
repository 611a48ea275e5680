/*
 * Tests Account against the fake hosted service over HTTPS. The areas covered are browser sign-in
 * and what gets stored, failure sentences, cancelling, configuration caching, shared and forced
 * token refresh, sign-out, secret-store failures, restore filtered by client, refusal of
 * plain-http hosts, and how each API reply maps to a result or an AccountError. Tests script
 * replies per method and path, drive coroutines with test::run or waitUntil, and inspect the
 * requests the service received.
 */
#include "AccountHarness.h"
#include "AccountPrinters.h"

#include "account/BrowserSignIn.h"

#include <QSignalSpy>

using namespace test;

namespace {

using Reply = FakeHostedService::Reply;

class AccountTest : public AccountHarness {
protected:
    // The network layer resends a request a few times when a reused connection closes under it,
    // so "the connection drops" means every attempt drops.
    void dropConnections(const QByteArray& method, const QString& path)
    {
        // Four drops are scripted for the same method and path, one for each attempt the network
        // layer may make.
        for (int i = 0; i < 4; ++i)
            service.script(method, path, FakeHostedService::drop());
    }
};

// Returns the AccountError the call throws. If none is thrown, it records a failure and returns
// cancelled() only so that the caller still has a value to compare.
AccountError thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AccountError& e) {
        return e;
    }
    ADD_FAILURE() << "no AccountError";
    return AccountError::cancelled();
}

TEST_F(AccountTest, FullSignInThroughTheRedirect)
{
    makeAccount();
    // Two busyChanged signals are expected: one as sign-in starts and one as it ends.
    QSignalSpy busy(account.get(), &Account::busyChanged);
    test::run(account->signIn());

    EXPECT_EQ(account->email(), QStringLiteral("ada@example.com"));
    EXPECT_FALSE(account->busy());
    EXPECT_FALSE(account->problem());
    // One completed sign-in gives generation 1 and a single session-change callback.
    EXPECT_EQ(account->generation(), 1u);
    EXPECT_EQ(sessionChanges, 1);
    EXPECT_EQ(busy.count(), 2);

    // The browser was sent to the authorization page with the PKCE request.
    ASSERT_EQ(browser->opened.size(), 1u);
    const QUrlQuery query(browser->opened[0]);
    EXPECT_EQ(browser->opened[0].path(), QStringLiteral("/oauth/authorize"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), BrowserSignIn::clientId);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));

    // The token exchange carried the verifier; the fake checks it against the challenge.
    const auto received = service.received();
    const auto exchange = std::find_if(received.begin(), received.end(), [](const auto& r) {
        return r.path == QLatin1String("/auth/v1/oauth/token");
    });
    ASSERT_NE(exchange, received.end());
    // The exchange uses the authorization-code grant and carries the redirect URI percent-encoded.
    EXPECT_TRUE(exchange->body.startsWith("grant_type=authorization_code&code="));
    EXPECT_TRUE(exchange->body.contains("&redirect_uri=vostrelo%3A%2F%2Fauth%2Fcallback&client_id="));
    // The publishable key goes in the apikey header, and no cookie is sent.
    EXPECT_EQ(exchange->headers.value("apikey"), service.publishableKey().toUtf8());
    EXPECT_FALSE(exchange->headers.contains("cookie"));

    // Only the refresh token and the e-mail are kept, in the secret store.
    const auto stored = AccountKeychain::load(secrets);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->email, QStringLiteral("ada@example.com"));
    EXPECT_FALSE(stored->refreshToken.isEmpty());
    EXPECT_EQ(stored->client, BrowserSignIn::clientId);

    const HostedStatus day = test::run(account->status());
    // The status call succeeds with the signed-in token and reads version 1 from the reply.
    EXPECT_EQ(day.v, 1);

    // A relaunch restores the sign-in without any request; the first call refreshes.
    account.reset();
    service.clearReceived();
    makeAccount();
    EXPECT_EQ(account->email(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(service.received().isEmpty());
    test::run(account->status());
    EXPECT_EQ(tokenRequests("refresh_token"), 1);
}

TEST_F(AccountTest, EmailFallsBackToTheTokenThenToSignedIn)
{
    // With no e-mail from the service, the account falls back to the label "Signed in".
    service.setEmail(QString());
    signIn();
    EXPECT_EQ(account->email(), QStringLiteral("Signed in"));
}

TEST_F(AccountTest, SignInFailuresShowTheirSentenceAndStaySignedOut)
{
    // One row per failure: how to set it up, and the sentence expected afterwards, where nullopt
    // means no sentence at all.
    struct Row {
        const char* name;
        std::function<void(FakeHostedService&, RedirectingBrowser&)> arrange;
        std::optional<QString> problem;
    };
    const std::vector<Row> rows = {
        {"access denied is a cancel: no sentence",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.setAuthorizeError(QStringLiteral("access_denied"));
         },
         std::nullopt},
        {"another authorization error",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.setAuthorizeError(QStringLiteral("server_error"));
         },
         QStringLiteral("That sign-in expired. Try again.")},
        {"code refused",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("POST", QStringLiteral("/auth/v1/oauth/token"),
                      Reply{400, R"({"error":"invalid_grant"})"});
         },
         QStringLiteral("That sign-in expired. Try again.")},
        {"token endpoint throttles",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("POST", QStringLiteral("/auth/v1/oauth/token"), FakeHostedService::rateLimited(5));
         },
         QStringLiteral("Too many tries. Wait a minute, then try again.")},
        {"no refresh token", [](FakeHostedService& s, RedirectingBrowser&) { s.setIssueRefreshToken(false); },
         QStringLiteral("Update Vostrelo to read your synced day.")},
        {"grant without an access token",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("POST", QStringLiteral("/auth/v1/oauth/token"),
                      Reply{200, R"({"access_token":"","refresh_token":"r","expires_in":3600})"});
         },
         QStringLiteral("Update Vostrelo to read your synced day.")},
        {"configuration unreadable",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("GET", QStringLiteral("/api/account/config"), Reply{500, "{}"});
         },
         QStringLiteral("Can't reach Vostrelo. Check your connection.")},
        {"accounts switched off",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("GET", QStringLiteral("/api/account/config"), Reply{200, R"({"configured":false})"});
         },
         QStringLiteral("Vostrelo accounts aren't available right now.")},
        {"plain-http authentication service",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("GET", QStringLiteral("/api/account/config"),
                      Reply{200, R"({"configured":true,"url":"http://127.0.0.1:1/","publishableKey":"k"})"});
         },
         QStringLiteral("Vostrelo accounts aren't available right now.")},
        {"empty publishable key",
         [](FakeHostedService& s, RedirectingBrowser&) {
             s.script("GET", QStringLiteral("/api/account/config"),
                      Reply{200, R"({"configured":true,"url":"https://127.0.0.1:1/","publishableKey":""})"});
         },
         QStringLiteral("Vostrelo accounts aren't available right now.")},
        {"no browser", [](FakeHostedService&, RedirectingBrowser& b) { b.startable = false; },
         QStringLiteral("Couldn't open vostrelo.app. Try again.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row resets the scripts, the authorization error, refresh-token issuance and browser
        // startability, so one row's setup cannot leak into the next.
        service.clearScripts();
        service.setAuthorizeError(QString());
        service.setIssueRefreshToken(true);
        browser->startable = true;
        row.arrange(service, *browser);
        makeAccount();
        test::run(account->signIn());
        EXPECT_FALSE(account->email());
        EXPECT_FALSE(account->busy());
        // Compared as optionals, so the access-denied row checks that no problem is set.
        EXPECT_EQ(account->problem(), row.problem);
        // A failed sign-in leaves generation at 0 and stores nothing.
        EXPECT_EQ(account->generation(), 0u);
        EXPECT_TRUE(secrets.items.empty());
        account.reset();
        // Lets the destroyed account's pending network work finish before the next row starts.
        settle(10);
    }
}

TEST_F(AccountTest, CancelEndsTheWaitAndALateRedirectIsIgnored)
{
    makeAccount();
    // With the redirect not followed, signIn waits for the browser until it is cancelled.
    browser->follow = false;
    bool done = false;
    // A coroutine lambda started in place: signIn runs without blocking the test, and done flips
    // once it returns.
    [](Account& a, bool& d) -> QCoro::Task<> {
        co_await a.signIn();
        d = true;
    }(*account, done);
    ASSERT_TRUE(waitUntil([&] { return account->waitingForBrowser(); }));
    EXPECT_TRUE(account->busy());

    account->signIn(); // a second press while busy does nothing
    account->cancelSignIn();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(account->busy());
    EXPECT_FALSE(account->problem());
    // A redirect arriving after cancelling must not sign in. The single opened URL shows that the
    // second press opened no page.
    account->finishBrowser(QStringLiteral("vostrelo://auth/callback?state=x&code=abcdefgh"), std::nullopt);
    settle();
    EXPECT_FALSE(account->email());
    EXPECT_EQ(browser->opened.size(), 1u);
}

TEST_F(AccountTest, ConfigurationIsFetchedOnceWhenGoodAndAgainAfterAFailure)
{
    // Only the first configuration fetch fails. The retry fetches again and signs in; the sign-in
    // after sign-out reuses the cached configuration, so two GETs in all.
    service.script("GET", QStringLiteral("/api/account/config"), Reply{500, "{}"});
    makeAccount();
    test::run(account->signIn());
    EXPECT_EQ(account->problem(), QStringLiteral("Can't reach Vostrelo. Check your connection."));
    test::run(account->signIn());
    EXPECT_TRUE(account->email());
    test::run(account->signOut());
    test::run(account->signIn());
    EXPECT_EQ(service.count("GET", QStringLiteral("/api/account/config")), 2);
}

TEST_F(AccountTest, ConcurrentCallsShareOneRefresh)
{
    signIn();
    account.reset();
    // The restored account holds only the refresh token, so the first accessToken call must
    // refresh.
    makeAccount(); // restored: no access token yet
    service.clearReceived();

    QString first, second;
    bool a = false, b = false;
    auto call = [](Account& acc, QString& out, bool& done) -> QCoro::Task<> {
        out = co_await acc.accessToken();
        done = true;
    };
    // Both calls start before either finishes; they get the same token from one refresh request.
    call(*account, first, a);
    call(*account, second, b);
    ASSERT_TRUE(waitUntil([&] { return a && b; }));
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(tokenRequests("refresh_token"), 1);

    // A valid token is reused without any request until 60 s before it expires.
    service.clearReceived();
    EXPECT_EQ(test::run(account->accessToken()), first);
    // After 3539 s the token has 61 s left, still above the 60 s margin, so it is reused. Two more
    // seconds leave 59 s, and the next call refreshes.
    clock.advanceSeconds(3600 - 61);
    EXPECT_EQ(test::run(account->accessToken()), first);
    EXPECT_TRUE(service.received().isEmpty());
    clock.advanceSeconds(2);
    EXPECT_NE(test::run(account->accessToken()), first);
    // Counted since clearReceived above, so this is the single refresh that replaced the token.
    EXPECT_EQ(tokenRequests("refresh_token"), 1);
}

TEST_F(AccountTest, Unauthorized401IsRetriedOnceAfterAForcedRefresh)
{
    signIn();
    service.clearReceived();
    // The first status call gets 401, forces a refresh and retries: two status requests and one
    // refresh.
    service.expireAccessTokens();
    EXPECT_NO_THROW(test::run(account->status()));
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/status")), 2);
    EXPECT_EQ(tokenRequests("refresh_token"), 1);

    service.clearReceived();
    // Both attempts answer 401, so the retry is also refused: sessionRejected after exactly two
    // requests, while the user stays signed in.
    service.script("GET", QStringLiteral("/v1/status"), Reply{401, "{}"});
    service.script("GET", QStringLiteral("/v1/status"), Reply{401, "{}"});
    EXPECT_EQ(thrown([&] { test::run(account->status()); }), AccountError::sessionRejected());
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/status")), 2);
    EXPECT_TRUE(account->email()) << "a rejected session is not signed out";
}

TEST_F(AccountTest, RefusedRefreshSignsOut)
{
    signIn();
    // With the refresh token revoked and the access token expired, the refresh is refused. The
    // account signs out, clears the store and reports a second session change; later calls keep
    // throwing signedOut.
    service.revokeRefreshTokens();
    service.expireAccessTokens();
    QSignalSpy email(account.get(), &Account::emailChanged);
    EXPECT_EQ(thrown([&] { test::run(account->status()); }), AccountError::signedOut());
    EXPECT_FALSE(account->email());
    EXPECT_EQ(account->problem(), QStringLiteral("Your session ended. Sign in again."));
    EXPECT_TRUE(secrets.items.empty());
    EXPECT_EQ(sessionChanges, 2);
    EXPECT_EQ(thrown([&] { test::run(account->status()); }), AccountError::signedOut());
}

TEST_F(AccountTest, OfflineRefreshKeepsTheSession)
{
    signIn();
    // Every token request drops, so the forced refresh reports unavailable but keeps the e-mail
    // and the stored item.
    dropConnections("POST", QStringLiteral("/auth/v1/oauth/token"));
    EXPECT_EQ(thrown([&] { test::run(account->accessToken(true)); }), AccountError::unavailable());
    service.clearScripts();
    EXPECT_TRUE(account->email());
    EXPECT_FALSE(secrets.items.empty());
    // The next call may succeed: the failed refresh is not remembered.
    EXPECT_NO_THROW(test::run(account->accessToken(true)));
}

TEST_F(AccountTest, SignOutWhileARefreshRunsDiscardsItsResult)
{
    signIn();
    // The refresh request is held at the service, so sign-out happens while it is still in flight.
    service.setHold("POST", QStringLiteral("/auth/v1/oauth/token"), true);
    std::optional<AccountError> error;
    bool done = false;
    [](Account& a, std::optional<AccountError>& e, bool& d) -> QCoro::Task<> {
        try {
            co_await a.accessToken(true);
        } catch (const AccountError& x) {
            e = x;
        }
        d = true;
    }(*account, error, done);
    // Waits until the request is really held, so the sign-out lands during the refresh rather than
    // before it.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    test::run(account->signOut());
    EXPECT_FALSE(account->email());
    service.setHold("POST", QStringLiteral("/auth/v1/oauth/token"), false);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The late refresh result is discarded: the caller sees signedOut, nothing is stored again and
    // no problem sentence is set.
    EXPECT_EQ(error, AccountError::signedOut());
    EXPECT_FALSE(account->email());
    EXPECT_TRUE(secrets.items.empty());
    EXPECT_FALSE(account->problem());
}

TEST_F(AccountTest, SignOutTellsTheServiceAndWorksOffline)
{
    signIn();
    test::run(account->signOut());
    EXPECT_FALSE(account->email());
    EXPECT_FALSE(account->problem());
    // The logout request is sent after signOut returns, so the test waits for it. It asks for
    // local scope with the bearer token.
    ASSERT_TRUE(waitUntil([&] { return service.count("POST", QStringLiteral("/auth/v1/logout")) == 1; }));
    const auto logout = service.received().constLast();
    EXPECT_EQ(logout.query.queryItemValue(QStringLiteral("scope")), QStringLiteral("local"));
    EXPECT_TRUE(logout.headers.value("authorization").startsWith("Bearer "));

    signIn();
    // With logout dropped, sign-out still completes locally and reports no problem.
    dropConnections("POST", QStringLiteral("/auth/v1/logout"));
    test::run(account->signOut());
    EXPECT_FALSE(account->email());
    EXPECT_FALSE(account->problem()) << "sign-out never reports anything from the network";
}

TEST_F(AccountTest, SecretStoreFailuresShowTheirSentences)
{
    // A failed save keeps the sign-in in memory with a warning sentence; a failed remove still
    // signs out, with its own sentence.
    secrets.failSave = true;
    signIn();
    EXPECT_EQ(account->problem(),
              QStringLiteral("Signed in, but Keychain didn't save it. You'll sign in again next launch."));
    EXPECT_NO_THROW(test::run(account->status())) << "the sign-in stays valid in memory";

    secrets.failRemove = true;
    test::run(account->signOut());
    EXPECT_FALSE(account->email());
    EXPECT_EQ(account->problem(), QStringLiteral("Signed out, but Keychain still holds the old sign-in."));
}

TEST_F(AccountTest, RestoreKeepsOnlyThisClientsSignIn)
{
    struct Row {
        const char* name;
        std::optional<QString> client;
        bool restored;
    };
    // Only an item saved for BrowserSignIn::clientId is restored; items for another client or with
    // no client are removed from the store.
    const std::vector<Row> rows = {
        {"this client", BrowserSignIn::clientId, true},
        {"another client", QStringLiteral("00000000-0000-4000-8000-000000000000"), false},
        {"no client recorded", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountKeychain::save(secrets,
                              {QStringLiteral("ada@example.com"), QStringLiteral("refresh"), row.client});
        makeAccount();
        EXPECT_EQ(account->email().has_value(), row.restored);
        EXPECT_EQ(secrets.items.empty(), !row.restored);
        account.reset();
        secrets.items.clear();
    }
    // An unreadable store leaves the user signed out and the item untouched.
    AccountKeychain::save(
        secrets, {QStringLiteral("ada@example.com"), QStringLiteral("refresh"), BrowserSignIn::clientId});
    // An unreadable store leaves the user signed out and does not delete the item.
    secrets.failLoad = true;
    makeAccount();
    EXPECT_FALSE(account->email());
    EXPECT_FALSE(secrets.items.empty());
}

TEST_F(AccountTest, PlainHttpApiHostGetsNoRequest)
{
    signIn();
    // Only the API host is plain http. The call fails as unavailable and no status request reaches
    // the service.
    const Endpoints plain(QUrl(QStringLiteral("http://127.0.0.1:9/api/activity")), service.baseUrl(),
                          QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.port())));
    Account other(Services{clock, *defaults, notifier, network, plain}, secrets, *browser, true,
                  service.caCertificates());
    service.clearReceived();
    EXPECT_EQ(thrown([&] { test::run(other.status()); }), AccountError::unavailable());
    for (const auto& r : service.received())
        EXPECT_NE(r.path, QStringLiteral("/v1/status"));
}

// Every row of the API status tables, against real HTTPS answers.
TEST_F(AccountTest, ApiStatusTables)
{
    // Each row scripts one reply for its method and path, runs its call, and expects either
    // success or the given AccountError. The 429 rows show how Retry-After is read: 5 stays 5, a
    // missing header gives 60, 0.2 gives 1, and 9999 gives 600.
    signIn();
    const QString uuid = QStringLiteral("0E9C7C2B-2C55-4D2A-9D8B-5C1F0A3B2E11");
    using Call = std::function<void(Account&)>;
    const Call status = [](Account& a) { test::run(a.status()); };
    const Call pass = [](Account& a) { test::run(a.nightPass(15)); };
    const Call devices = [](Account& a) { test::run(a.devices()); };
    const Call remove = [uuid](Account& a) { test::run(a.removeDevice(uuid)); };
    const Call setup = [](Account& a) { test::run(a.setupTemplate(QStringLiteral("claude"))); };
    const Call mint = [](Account& a) {
        test::run(a.mintDevice(QStringLiteral("claude"), QStringLiteral("Ada's laptop"),
                               QStringLiteral("Europe/Berlin")));
    };
    // A mint reply with an id, a prefix and a key whose tail is 43 characters, which the rows
    // treat as usable.
    const QByteArray minted =
        R"({"id":"0e9c7c2b-2c55-4d2a-9d8b-5c1f0a3b2e11","prefix":"abcdefgh2345","key":"vst_live_abcdefgh2345_)" +
        QByteArray(43, 'A') + R"("})";
    struct Row {
        const char* name;
        QByteArray method;
        QString path;
        Call call;
        Reply reply;
        std::optional<AccountError> expected; // none: success
    };
    const auto retry = [](QByteArray v) { return QList<QPair<QByteArray, QByteArray>>{{"Retry-After", v}}; };
    const std::vector<Row> rows = {
        {"status 200", "GET", QStringLiteral("/v1/status"), status, Reply{200, service.statusBody()},
         std::nullopt},
        {"status 200 unreadable", "GET", QStringLiteral("/v1/status"), status, Reply{200, R"({"v":2})"},
         AccountError::unsupported()},
        {"status 409", "GET", QStringLiteral("/v1/status"), status, Reply{409, "{}"},
         AccountError::unavailable()},
        {"status 429 with Retry-After 5", "GET", QStringLiteral("/v1/status"), status,
         Reply{429, "{}", retry("5")}, AccountError::rateLimited(5)},
        {"status 429 without header", "GET", QStringLiteral("/v1/status"), status, Reply{429, "{}"},
         AccountError::rateLimited(60)},
        {"status 500", "GET", QStringLiteral("/v1/status"), status, Reply{500, ""},
         AccountError::unavailable()},
        {"status 302 is not followed", "GET", QStringLiteral("/v1/status"), status,
         Reply{302, "", {{"Location", "https://127.0.0.1:1/elsewhere"}}}, AccountError::unavailable()},
        {"status dropped", "GET", QStringLiteral("/v1/status"), status, FakeHostedService::drop(),
         AccountError::unavailable()},
        {"pass 201", "POST", QStringLiteral("/v1/passes"), pass, Reply{201, "whatever"}, std::nullopt},
        {"pass 200 is not success", "POST", QStringLiteral("/v1/passes"), pass, Reply{200, "{}"},
         AccountError::unavailable()},
        {"pass 409 pass_limit", "POST", QStringLiteral("/v1/passes"), pass,
         Reply{409, R"({"error":"pass_limit"})"}, AccountError::passLimit()},
        {"pass 409 other", "POST", QStringLiteral("/v1/passes"), pass, Reply{409, R"({"error":"nope"})"},
         AccountError::unavailable()},
        {"pass 409 unreadable", "POST", QStringLiteral("/v1/passes"), pass, Reply{409, "<html>"},
         AccountError::unavailable()},
        {"pass 429", "POST", QStringLiteral("/v1/passes"), pass, Reply{429, "", retry("120")},
         AccountError::rateLimited(120)},
        {"devices 200", "GET", QStringLiteral("/v1/devices"), devices, Reply{200, R"({"devices":[]})"},
         std::nullopt},
        {"devices 200 unreadable", "GET", QStringLiteral("/v1/devices"), devices,
         Reply{200, R"({"devices":{}})"}, AccountError::unsupported()},
        {"devices 409", "GET", QStringLiteral("/v1/devices"), devices,
         Reply{409, R"({"error":"device_limit"})"}, AccountError::unavailable()},
        {"devices 429", "GET", QStringLiteral("/v1/devices"), devices, Reply{429, ""},
         AccountError::rateLimited(60)},
        {"remove 204", "DELETE", QStringLiteral("/v1/devices"), remove, Reply{204, ""}, std::nullopt},
        {"remove 404 counts as removed", "DELETE", QStringLiteral("/v1/devices"), remove, Reply{404, ""},
         std::nullopt},
        {"remove 200 is not success", "DELETE", QStringLiteral("/v1/devices"), remove, Reply{200, ""},
         AccountError::unavailable()},
        {"remove 429", "DELETE", QStringLiteral("/v1/devices"), remove, Reply{429, "", retry("0.2")},
         AccountError::rateLimited(1)},
        {"setup 200", "GET", QStringLiteral("/v1/setup"), setup, Reply{200, R"({"setup":{"env":{}}})"},
         std::nullopt},
        {"setup without object", "GET", QStringLiteral("/v1/setup"), setup, Reply{200, R"({"setup":[]})"},
         AccountError::unsupported()},
        {"setup not JSON", "GET", QStringLiteral("/v1/setup"), setup, Reply{200, "x"},
         AccountError::unsupported()},
        {"setup 404", "GET", QStringLiteral("/v1/setup"), setup, Reply{404, ""}, AccountError::unavailable()},
        {"mint 201", "POST", QStringLiteral("/v1/devices"), mint, Reply{201, minted}, std::nullopt},
        {"mint 201 unusable", "POST", QStringLiteral("/v1/devices"), mint, Reply{201, R"({"id":"x"})"},
         AccountError::unsupported()},
        {"mint 409 device_limit", "POST", QStringLiteral("/v1/devices"), mint,
         Reply{409, R"({"error":"device_limit"})"}, AccountError::deviceLimit()},
        {"mint 409 other", "POST", QStringLiteral("/v1/devices"), mint,
         Reply{409, R"({"error":"pass_limit"})"}, AccountError::unavailable()},
        {"mint 429", "POST", QStringLiteral("/v1/devices"), mint, Reply{429, "", retry("9999")},
         AccountError::rateLimited(600)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearScripts();
        // A dropped row scripts four drops, like dropConnections, so retries cannot reach a real
        // answer.
        if (row.reply.dropConnection)
            dropConnections(row.method, row.path);
        else
            service.script(row.method, row.path, row.reply);
        try {
            row.call(*account);
            // A call that returns counts as a pass only for rows that expect success.
            EXPECT_FALSE(row.expected) << "succeeded";
        } catch (const AccountError& e) {
            // An error where success was expected stops the test here and prints the error text.
            ASSERT_TRUE(row.expected) << e.what();
            EXPECT_EQ(e, *row.expected) << e.what();
        }
    }
    // Every API call carries the bearer token.
    for (const auto& r : service.received()) {
        // Checked over every /v1/ request made by all rows.
        if (r.path.startsWith(QLatin1String("/v1/"))) {
            EXPECT_TRUE(r.headers.value("authorization").startsWith("Bearer ")) << r.path.toStdString();
        }
    }
}

TEST_F(AccountTest, RequestShapes)
{
    signIn();
    service.clearReceived();
    test::run(account->removeDevice(QStringLiteral("0E9C7C2B-2C55-4D2A-9D8B-5C1F0A3B2E11")));
    // The device id is sent lowercased in the id query parameter.
    EXPECT_EQ(service.received().constLast().query.queryItemValue(QStringLiteral("id")),
              QStringLiteral("0e9c7c2b-2c55-4d2a-9d8b-5c1f0a3b2e11"));

    // A device id that is not a UUID never reaches the network.
    service.clearReceived();
    // Rejected as unsupported before any request is made.
    EXPECT_EQ(thrown([&] { test::run(account->removeDevice(QStringLiteral("../etc"))); }),
              AccountError::unsupported());
    EXPECT_TRUE(service.received().isEmpty());

    test::run(account->nightPass(15));
    // The night pass sends a JSON body of minutes with a JSON content type.
    EXPECT_EQ(nlohmann::json::parse(service.received().constLast().body.toStdString()),
              nlohmann::json({{"minutes", 15}}));
    EXPECT_EQ(service.received().constLast().headers.value("content-type"), QByteArray("application/json"));

    struct Zone {
        std::optional<QString> zone;
        bool sent;
    };
    // A timezone is sent only for zone names like Europe/Berlin of up to 64 characters. Offsets, a
    // 65-character name, an empty string and no zone leave the field out.
    const std::vector<Zone> zones = {
        {QStringLiteral("Europe/Berlin"), true},
        {QStringLiteral("America/Argentina/Buenos_Aires"), true},
        {QStringLiteral("Etc/GMT+5"), true},
        {QStringLiteral("+02:00"), false},
        {QString(65, QLatin1Char('a')), false},
        {QString(64, QLatin1Char('a')), true},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.zone.value_or(QStringLiteral("<none>")).toStdString());
        service.clearReceived();
        try {
            // A device-limit refusal is accepted because only the request body matters here.
            test::run(account->mintDevice(QStringLiteral("codex"), QStringLiteral("Ada's laptop"), z.zone));
        } catch (const AccountError& e) {
            EXPECT_EQ(e, AccountError::deviceLimit());
        }
        // Reads the last received request whether or not the call succeeded.
        const auto body = nlohmann::json::parse(service.received().constLast().body.toStdString());
        EXPECT_EQ(body["client"], "codex");
        EXPECT_EQ(body["label"], "Ada's laptop");
        EXPECT_EQ(body.contains("timezone"), z.sent);
    }
}

} // namespace
