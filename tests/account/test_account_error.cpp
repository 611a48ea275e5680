/*
 * Tests AccountError, which turns failures into a kind and a user-facing sentence. The checks
 * cover the sentence for each factory, equality between errors, how an auth response's HTTP
 * status, JSON body and grant type map to an error, and how a Retry-After value becomes a wait in
 * seconds. Every case is a row in a table that is checked in a loop, with SCOPED_TRACE naming the
 * failing row.
 */
#include "account/AccountError.h"

#include <gtest/gtest.h>

namespace {

using Kind = AccountError::Kind;

// Each row is checked for its sentence, and its kind must be strictly greater than the kind before
// it. The rows must therefore follow the enum's declaration order, so a new kind goes in at its
// declared position. rateLimited and tooManyAttempts share one sentence but are distinct kinds.
TEST(AccountError, MessagesInDeclarationOrder)
{
    const std::vector<std::pair<AccountError, const char*>> rows = {
        {AccountError::rateLimited(5), "Too many tries. Wait a minute, then try again."},
        {AccountError::cancelled(), ""},
        {AccountError::signInExpired(), "That sign-in expired. Try again."},
        {AccountError::browserUnavailable(), "Couldn't open vostrelo.app. Try again."},
        {AccountError::tooManyAttempts(), "Too many tries. Wait a minute, then try again."},
        {AccountError::notConfigured(), "Vostrelo accounts aren't available right now."},
        {AccountError::signedOut(), "Your session ended. Sign in again."},
        {AccountError::sessionRejected(), "Vostrelo didn't accept this session. Sign out and back in."},
        {AccountError::passLimit(), "That's all the night passes for today."},
        {AccountError::deviceLimit(), "This account already has 10 connected IDEs. Remove one first."},
        {AccountError::unavailable(), "Can't reach Vostrelo. Check your connection."},
        {AccountError::unsupported(), "Update Vostrelo to read your synced day."},
    };
    // Starting at -1 lets the first row pass the strictly-increasing check as long as its kind
    // value is non-negative.
    int previous = -1;
    for (const auto& [error, message] : rows) {
        // Labels any failure in this row with the error's what() text.
        SCOPED_TRACE(error.what());
        EXPECT_EQ(error.message(), QString::fromUtf8(message));
        EXPECT_GT(int(error.kind()), previous);
        previous = int(error.kind());
    }
}

// rateLimited(5) and rateLimited(6) compare unequal, so the seconds take part in equality. A rate
// limit still differs from tooManyAttempts, whose sentence is the same.
TEST(AccountError, EqualityComparesSecondsOnlyForRateLimits)
{
    EXPECT_EQ(AccountError::rateLimited(5), AccountError::rateLimited(5));
    EXPECT_NE(AccountError::rateLimited(5), AccountError::rateLimited(6));
    EXPECT_NE(AccountError::rateLimited(5), AccountError::tooManyAttempts());
    EXPECT_EQ(AccountError::unavailable(), AccountError::unavailable());
}

// A rate-limit code in the body wins over the status: a 500 carrying over_request_rate_limit still
// gives tooManyAttempts. error_code is read before error, so bad_jwt hides the rate-limit code.
// Otherwise 400/401/403 give signedOut for a refresh_token grant and signInExpired for an
// authorization_code grant. 404, 5xx and 3xx give unavailable. A body that is not JSON, or an
// error_code that is not a string, falls back to the status rule.
TEST(AccountError, AuthMapping)
{
    const QString refresh = QStringLiteral("refresh_token");
    const QString code = QStringLiteral("authorization_code");
    struct Row {
        const char* name;
        int status;
        QByteArray body;
        QString grant;
        AccountError expected;
    };
    const std::vector<Row> rows = {
        {"429 refresh", 429, "", refresh, AccountError::tooManyAttempts()},
        {"429 code", 429, "{}", code, AccountError::tooManyAttempts()},
        {"rate code under error_code, refresh", 400, R"({"error_code":"over_request_rate_limit"})", refresh,
         AccountError::tooManyAttempts()},
        {"rate code under error_code, code", 400, R"({"error_code":"over_request_rate_limit"})", code,
         AccountError::tooManyAttempts()},
        {"rate code under error alone", 400, R"({"error":"over_request_rate_limit"})", code,
         AccountError::tooManyAttempts()},
        {"error_code wins over error", 400, R"({"error_code":"bad_jwt","error":"over_request_rate_limit"})",
         refresh, AccountError::signedOut()},
        {"rate code on a 500", 500, R"({"error_code":"over_request_rate_limit"})", refresh,
         AccountError::tooManyAttempts()},
        {"401 refresh", 401, R"({"error":"invalid_grant"})", refresh, AccountError::signedOut()},
        {"403 refresh", 403, "", refresh, AccountError::signedOut()},
        {"400 empty refresh", 400, "", refresh, AccountError::signedOut()},
        {"401 code", 401, "", code, AccountError::signInExpired()},
        {"400 empty code", 400, "", code, AccountError::signInExpired()},
        {"404 refresh", 404, "", refresh, AccountError::unavailable()},
        {"404 code", 404, "", code, AccountError::unavailable()},
        {"500", 500, "", refresh, AccountError::unavailable()},
        {"302", 302, "", code, AccountError::unavailable()},
        {"unreadable body", 400, "not json", refresh, AccountError::signedOut()},
        {"code of the wrong type", 400, R"({"error_code":429})", code, AccountError::signInExpired()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AccountError::auth(row.status, row.body, row.grant), row.expected);
    }
}

// A missing or unparsable value gives 60. A parsed value is clamped to 1..600: "0.2" gives 1, "-3"
// gives 1 and "9999" gives 600. Spaces and tabs around the value are trimmed, but a trailing
// newline, a unit suffix, non-finite values, an HTTP date and non-ASCII digits all fall back to
// 60.
TEST(AccountError, RetryAfter)
{
    const std::vector<std::pair<std::optional<QString>, double>> rows = {
        {std::nullopt, 60},
        {QStringLiteral("120"), 120},
        {QStringLiteral(" \t0.2  "), 1},
        {QStringLiteral("9999"), 600},
        {QStringLiteral("5"), 5},
        {QStringLiteral("-3"), 1},
        {QStringLiteral("abc"), 60},
        {QStringLiteral(""), 60},
        {QStringLiteral("   "), 60},
        {QStringLiteral("12s"), 60},
        {QStringLiteral("12\n"), 60},
        {QStringLiteral("inf"), 60},
        {QStringLiteral("nan"), 60},
        {QStringLiteral("1e999"), 60},
        {QStringLiteral("Wed, 21 Oct 2026 07:28:00 GMT"), 60},
        {QStringLiteral("\u0661\u0662"), 60}, // Arabic-Indic digits are not a decimal number here
    };
    for (const auto& [value, seconds] : rows) {
        SCOPED_TRACE(value.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(AccountError::retryAfter(value), seconds);
    }
}

} // namespace
