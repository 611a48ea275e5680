/*
 * Tests BrowserSignIn's static helpers for browser sign-in: random strings for the verifier and
 * state, the S256 challenge, the authorize URL, checking the redirect and pulling out its code,
 * form-encoding request bodies, and reading the email claim from an access token. code() reports
 * rejection by throwing an AccountError, while email() returns nullopt. The other helpers return
 * values directly. Each rule is checked as a table of accepted and rejected inputs.
 */
#include "account/AccountError.h"
#include "account/BrowserSignIn.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// random(n) base64url-encodes n bytes without padding: 32 bytes give ceil(32*4/3) = 43 characters
// and 16 bytes give 22. Two calls must differ.
TEST(BrowserSignIn, RandomIsUnpaddedBase64Url)
{
    const QString verifier = BrowserSignIn::random(32);
    const QString state = BrowserSignIn::random(16);
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_EQ(state.size(), 22);
    EXPECT_NE(BrowserSignIn::random(32), verifier);
    const QString both = verifier + state;
    for (const QChar c : both)
        EXPECT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            << int(c.unicode());
}

TEST(BrowserSignIn, ChallengeOfTheRfcExample)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(BrowserSignIn::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

// The query items must appear in this exact order. The expected challenge is recomputed from
// r.verifier, so the test does not depend on how request picks the verifier. r.state echoes the
// state passed in.
TEST(BrowserSignIn, RequestCarriesTheSixItemsInOrder)
{
    const auto r = BrowserSignIn::request(QUrl(QStringLiteral("https://vostrelo.app/oauth/authorize")),
                                          QStringLiteral("verifier-verifier-verifier-verifier-verifi"),
                                          QStringLiteral("state_state-state_stat"));
    EXPECT_EQ(r.state, QStringLiteral("state_state-state_stat"));
    EXPECT_EQ(r.url.toString(QUrl::FullyEncoded),
              QStringLiteral(
                  "https://vostrelo.app/oauth/authorize?response_type=code"
                  "&client_id=6f1d2c3b-0a9e-4d7c-8b6a-5e4f3d2c1b0a"
                  "&redirect_uri=vostrelo://auth/callback&state=state_state-state_stat&code_challenge=") +
                  BrowserSignIn::challenge(r.verifier) + QStringLiteral("&code_challenge_method=S256"));
}

// Scheme, host and path must match exactly and case-sensitively, and the first state item must
// equal the expected state. access_denied with the right state is a cancel, while every other
// failure is signInExpired. The code is percent-decoded, must be 8 to 1024 printable ASCII
// characters with no space, and is returned decoded: a%2Bb%2Fc123 gives a+b/c123.
TEST(BrowserSignIn, RedirectChecks)
{
    const QString state = QStringLiteral("expected-state");
    const QString code8 = QStringLiteral("abcdefgh");
    const QString code1024(1024, QLatin1Char('x'));
    struct Row {
        const char* name;
        QString url;
        // nullopt means code() must return instead of throwing.
        std::optional<AccountError> error; // none: accepted
    };
    const auto expired = AccountError::signInExpired();
    const std::vector<Row> rows = {
        {"good", QStringLiteral("vostrelo://auth/callback?state=expected-state&code=") + code8, std::nullopt},
        {"1024 printable characters",
         QStringLiteral("vostrelo://auth/callback?state=expected-state&code=") + code1024, std::nullopt},
        {"punctuation in the code",
         QStringLiteral("vostrelo://auth/callback?state=expected-state&code=a!b~c%7Ed.e_f"), std::nullopt},
        {"7 characters", QStringLiteral("vostrelo://auth/callback?state=expected-state&code=abcdefg"),
         expired},
        {"1025 characters",
         QStringLiteral("vostrelo://auth/callback?state=expected-state&code=") + code1024 + QLatin1Char('x'),
         expired},
        {"space in the code",
         QStringLiteral("vostrelo://auth/callback?state=expected-state&code=abcd%20efgh"), expired},
        {"non-ASCII letter",
         QStringLiteral("vostrelo://auth/callback?state=expected-state&code=abcdefg%C3%A9"), expired},
        {"state differs", QStringLiteral("vostrelo://auth/callback?state=other&code=") + code8, expired},
        {"state missing", QStringLiteral("vostrelo://auth/callback?code=") + code8, expired},
        {"state without a value", QStringLiteral("vostrelo://auth/callback?state&code=") + code8, expired},
        {"first state wins",
         QStringLiteral("vostrelo://auth/callback?state=bad&state=expected-state&code=") + code8, expired},
        {"access denied is a cancel",
         QStringLiteral("vostrelo://auth/callback?state=expected-state&error=access_denied&code=") + code8,
         AccountError::cancelled()},
        {"another error", QStringLiteral("vostrelo://auth/callback?state=expected-state&error=server_error"),
         expired},
        {"error needs the right state too",
         QStringLiteral("vostrelo://auth/callback?state=x&error=access_denied"), expired},
        {"no code", QStringLiteral("vostrelo://auth/callback?state=expected-state"), expired},
        {"no query", QStringLiteral("vostrelo://auth/callback"), expired},
        {"upper-case host", QStringLiteral("vostrelo://AUTH/callback?state=expected-state&code=") + code8,
         expired},
        {"upper-case scheme", QStringLiteral("Vostrelo://auth/callback?state=expected-state&code=") + code8,
         expired},
        {"other scheme", QStringLiteral("https://auth/callback?state=expected-state&code=") + code8, expired},
        {"trailing slash", QStringLiteral("vostrelo://auth/callback/?state=expected-state&code=") + code8,
         expired},
        {"other path", QStringLiteral("vostrelo://auth/back?state=expected-state&code=") + code8, expired},
        {"no host", QStringLiteral("vostrelo:/callback?state=expected-state&code=") + code8, expired},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const QString code = BrowserSignIn::code(row.url, state);
            EXPECT_FALSE(row.error) << "accepted " << code.toStdString();
        } catch (const AccountError& e) {
            // ASSERT inside the catch ends the whole test on an unexpected rejection, so later
            // rows are not run.
            ASSERT_TRUE(row.error) << e.what();
            EXPECT_EQ(e, *row.error);
        }
    }
    EXPECT_EQ(BrowserSignIn::code(
                  QStringLiteral("vostrelo://auth/callback?state=expected-state&code=a%2Bb%2Fc123"), state),
              QStringLiteral("a+b/c123"));
}

TEST(BrowserSignIn, FormEncoding)
{
    // The result is percent-encoded UTF-8, pairs are joined with '&', and only the unreserved ~ .
    // _ - stay literal. A space becomes %20 rather than '+', é becomes %C3%A9, and an empty list
    // gives an empty array.
    EXPECT_EQ(
        BrowserSignIn::form({{QStringLiteral("redirect_uri"), QStringLiteral("vostrelo://auth/callback")}}),
        QByteArray("redirect_uri=vostrelo%3A%2F%2Fauth%2Fcallback"));
    EXPECT_EQ(BrowserSignIn::form({{QStringLiteral("a b"), QStringLiteral("x+y&z=~._-")},
                                   {QStringLiteral("e"), QStringLiteral("\u00e9")}}),
              QByteArray("a%20b=x%2By%26z%3D~._-&e=%C3%A9"));
    EXPECT_EQ(BrowserSignIn::form({}), QByteArray());
}

// Builds a JWT-shaped string: a fixed header, the claims base64url-encoded without padding, and
// "sig". pieces then pads with "x" or drops segments from the end, giving tokens with the wrong
// segment count.
QString token(const QByteArray& claims, int pieces = 3)
{
    const QString middle =
        QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QStringList parts{QStringLiteral("eyJhbGciOiJIUzI1NiJ9"), middle, QStringLiteral("sig")};
    while (parts.size() < pieces)
        parts << QStringLiteral("x");
    while (parts.size() > pieces)
        parts.removeLast();
    return parts.join(QLatin1Char('.'));
}

// An email is accepted only when the payload is a JSON object whose email is a string containing
// '@' and at most 254 characters. A wrong segment count, an undecodable middle or a non-object
// payload all give nullopt.
TEST(BrowserSignIn, EmailFromAccessToken)
{
    // 243 letters plus the 11 characters of "@example.io" make 254 inside the quotes, and at255
    // makes 255, one past the limit.
    const QByteArray at254 = "\"" + QByteArray(243, 'a') + "@example.io\"";
    const QByteArray at255 = "\"" + QByteArray(244, 'a') + "@example.io\"";
    const std::vector<std::pair<QString, std::optional<QString>>> rows = {
        {token(R"({"email":"ada@example.com","sub":"1"})"), QStringLiteral("ada@example.com")},
        {token(R"({"email":"no-at-sign"})"), std::nullopt},
        {token("{\"email\":" + at254 + "}"), QString::fromLatin1(at254.mid(1, 254))},
        {token("{\"email\":" + at255 + "}"), std::nullopt},
        {token(R"({"email":42})"), std::nullopt},
        {token(R"(["ada@example.com"])"), std::nullopt},
        {token(R"({"email":"ada@example.com"})", 2), std::nullopt},
        {token(R"({"email":"ada@example.com"})", 4), std::nullopt},
        {QStringLiteral("a.%%%.c"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
    };
    for (const auto& [t, expected] : rows) {
        SCOPED_TRACE(t.left(60).toStdString());
        EXPECT_EQ(BrowserSignIn::email(t), expected);
    }
}

} // namespace
