#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// Every failure of the account client, each with the one sentence users see.
class AccountError : public std::exception {
public:
    // In declaration order; the order is part of the contract with the views.
    enum class Kind {
        RateLimited,
        Cancelled,
        SignInExpired,
        BrowserUnavailable,
        TooManyAttempts,
        NotConfigured,
        SignedOut,
        SessionRejected,
        PassLimit,
        DeviceLimit,
        Unavailable,
        Unsupported,
    };

    // The authentication service's error body.
    struct Problem {
        std::optional<QString> errorCode;
        std::optional<QString> error;

        static std::optional<Problem> decode(const QByteArray& body);
    };

    static AccountError rateLimited(double seconds) { return AccountError(Kind::RateLimited, seconds); }
    static AccountError cancelled() { return AccountError(Kind::Cancelled); }
    static AccountError signInExpired() { return AccountError(Kind::SignInExpired); }
    static AccountError browserUnavailable() { return AccountError(Kind::BrowserUnavailable); }
    static AccountError tooManyAttempts() { return AccountError(Kind::TooManyAttempts); }
    static AccountError notConfigured() { return AccountError(Kind::NotConfigured); }
    static AccountError signedOut() { return AccountError(Kind::SignedOut); }
    static AccountError sessionRejected() { return AccountError(Kind::SessionRejected); }
    static AccountError passLimit() { return AccountError(Kind::PassLimit); }
    static AccountError deviceLimit() { return AccountError(Kind::DeviceLimit); }
    static AccountError unavailable() { return AccountError(Kind::Unavailable); }
    static AccountError unsupported() { return AccountError(Kind::Unsupported); }

    Kind kind() const { return m_kind; }
    // Only meaningful for RateLimited.
    double seconds() const { return m_seconds; }

    // The sentence shown to the user; empty for Cancelled.
    QString message() const;
    const char* what() const noexcept override;

    // Maps a refused answer of the token endpoint.
    static AccountError auth(int status, const QByteArray& body, const QString& grant);
    // Seconds to wait, from a Retry-After header value.
    static double retryAfter(const std::optional<QString>& value);

    friend bool operator==(const AccountError& a, const AccountError& b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::RateLimited || a.m_seconds == b.m_seconds);
    }

private:
    explicit AccountError(Kind kind, double seconds = 0)
        : m_kind(kind)
        , m_seconds(seconds)
    {}

    Kind m_kind;
    double m_seconds;
};
