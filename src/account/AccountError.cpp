/*
 * Gives every AccountError kind its user sentence and its diagnostic name, and turns server
 * answers into kinds. Problem::decode reads the authentication service's error body, and auth uses
 * that code together with the HTTP status and the grant type to pick a kind for a refused token
 * request. retryAfter turns a Retry-After header value into a bounded number of seconds, which the
 * API calls pass to rateLimited.
 */
#include "AccountError.h"

#include "platform/Endpoints.h"

#include <nlohmann/json.hpp>

#include <cmath>

QString AccountError::message() const
{
    switch (m_kind) {
    case Kind::RateLimited:
    case Kind::TooManyAttempts:
        // RateLimited and TooManyAttempts share one sentence, and the stored seconds are not shown
        // to the user.
        return QStringLiteral("Too many tries. Wait a minute, then try again.");
    case Kind::Cancelled:
        return QString();
    case Kind::SignInExpired:
        return QStringLiteral("That sign-in expired. Try again.");
    case Kind::BrowserUnavailable:
        // The sentence names the production account domain, whichever endpoints the session
        // actually talks to.
        return QStringLiteral("Couldn't open ") + Endpoints::production().accountDomain() +
               QStringLiteral(". Try again.");
    case Kind::NotConfigured:
        return QStringLiteral("Vostrelo accounts aren't available right now.");
    case Kind::SignedOut:
        return QStringLiteral("Your session ended. Sign in again.");
    case Kind::SessionRejected:
        return QStringLiteral("Vostrelo didn't accept this session. Sign out and back in.");
    case Kind::PassLimit:
        return QStringLiteral("That's all the night passes for today.");
    case Kind::DeviceLimit:
        return QStringLiteral("This account already has 10 connected IDEs. Remove one first.");
    case Kind::Unavailable:
        return QStringLiteral("Can't reach Vostrelo. Check your connection.");
    case Kind::Unsupported:
        return QStringLiteral("Update Vostrelo to read your synced day.");
    }
    // This is reached only for a value outside the enumerators, because every enumerator returns
    // inside the switch.
    return QString();
}

const char* AccountError::what() const noexcept
{
    // Each name is a string literal, so the returned pointer stays valid for the whole program, as
    // what() requires.
    switch (m_kind) {
    case Kind::RateLimited:
        return "rateLimited";
    case Kind::Cancelled:
        return "cancelled";
    case Kind::SignInExpired:
        return "signInExpired";
    case Kind::BrowserUnavailable:
        return "browserUnavailable";
    case Kind::TooManyAttempts:
        return "tooManyAttempts";
    case Kind::NotConfigured:
        return "notConfigured";
    case Kind::SignedOut:
        return "signedOut";
    case Kind::SessionRejected:
        return "sessionRejected";
    case Kind::PassLimit:
        return "passLimit";
    case Kind::DeviceLimit:
        return "deviceLimit";
    case Kind::Unavailable:
        return "unavailable";
    case Kind::Unsupported:
        return "unsupported";
    }
    return "AccountError";
}

std::optional<AccountError::Problem> AccountError::Problem::decode(const QByteArray& body)
{
    const auto doc = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    Problem p;
    // A key of the wrong type makes the whole body unreadable, as with any strict decoder.
    for (const auto& [key, field] : {std::pair{"error_code", &p.errorCode}, std::pair{"error", &p.error}}) {
        const auto it = doc.find(key);
        if (it == doc.end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::nullopt;
        *field = QString::fromStdString(it->get<std::string>());
    }
    return p;
}

// The order of checks matters. A 429, or the over_request_rate_limit code with any status, becomes
// tooManyAttempts before the range check, so a 500 carrying that code still gives tooManyAttempts.
// Otherwise anything outside 4xx is unavailable. Of the 4xx answers only 400, 401 and 403 count as
// refused: a refresh_token grant refused with 400 becomes signedOut, another grant refused with
// 401 becomes signInExpired, and a 404 becomes unavailable.
AccountError AccountError::auth(int status, const QByteArray& body, const QString& grant)
{
    std::optional<QString> code;
    if (const auto problem = Problem::decode(body))
        code = problem->errorCode ? problem->errorCode : problem->error;

    if (status == 429)
        return tooManyAttempts();
    if (code == QStringLiteral("over_request_rate_limit"))
        return tooManyAttempts();
    if (status < 400 || status > 499)
        return unavailable();
    const bool refused = status == 400 || status == 401 || status == 403;
    if (grant == QStringLiteral("refresh_token"))
        return refused ? signedOut() : unavailable();
    return refused ? signInExpired() : unavailable();
}

double AccountError::retryAfter(const std::optional<QString>& value)
{
    // With no header the wait is 60 seconds.
    if (!value)
        return 60;
    QString text = *value;
    qsizetype start = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are trimmed, so "  120\t" reads as 120.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    text = text.mid(start, end - start);

    // Only plain decimal numbers: QString::toDouble also refuses surrounding characters.
    static const auto decimal = [](const QString& t) {
        if (t.isEmpty())
            return false;
        for (QChar c : t) {
            if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
                c != QLatin1Char('+') && c != QLatin1Char('e') && c != QLatin1Char('E'))
                return false;
        }
        return true;
    };
    bool ok = false;
    const double seconds = decimal(text) ? text.toDouble(&ok) : 0;
    if (!ok || !std::isfinite(seconds))
        return 60;
    // The clamp keeps the wait between 1 and 600 seconds: "0" or "-5" become 1, "900" becomes 600,
    // and "2.5" stays 2.5.
    return std::clamp(seconds, 1.0, 600.0);
}
