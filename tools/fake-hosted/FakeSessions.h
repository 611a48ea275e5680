#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// The authentication side of the fake hosted service, without any HTTP: authorization codes bound to
// their PKCE challenge, sessions with rotating refresh tokens, and JWT-shaped access tokens with a
// lifetime. One account; each sign-in is a session of its own.
class FakeSessions {
public:
    static constexpr int defaultExpiresIn = 3600;
    static constexpr std::chrono::seconds codeLifetime{600};

    struct Grant {
        QString accessToken;
        // Empty when none is handed out.
        QString refreshToken;
        int expiresIn = defaultExpiresIn;
        QString userId;
        // Empty when the account has no address.
        QString email;
    };
    // An OAuth error answer (RFC 6749, section 5.2).
    struct Refusal {
        QString error;
        QString description;
    };
    using Outcome = std::variant<Grant, Refusal>;

    enum class LogoutScope { Local, Others, Global };

    FakeSessions();

    // Goes into the tokens' "iss" claim.
    void setIssuer(const QString& issuer) { m_issuer = issuer; }

    // A fresh single-use code remembered with the challenge and redirect URI it was asked for.
    QString issueCode(const QString& challenge, const QString& redirectUri);
    // The authorization-code grant: the code must be known, unused and unexpired, the verifier must
    // hash to its challenge, and the redirect URI must be the one it was issued for. A failed attempt
    // uses the code up too; a second use of a code also ends the session it already produced.
    Outcome exchangeCode(const QString& code, const QString& verifier, const QString& redirectUri);
    // The refresh-token grant: a known refresh token is replaced by a new one (rotation).
    Outcome refresh(const QString& refreshToken);
    // A session that exists before the service starts, as when the program kept its refresh token
    // from an earlier run: the token is taken as given (and rotates on its first use). False when
    // it is not 16 to 512 base64url characters or is already known.
    bool adoptRefreshToken(const QString& refreshToken);
    static bool isRefreshToken(const QString& refreshToken);

    // The session of a valid, unexpired access token.
    std::optional<QString> sessionFor(const QString& accessToken) const;
    // Ends sessions' refresh tokens: this one (Local), all but this one (Others) or all (Global).
    // Access tokens already issued stay valid until they expire, as signed tokens do.
    void logout(const QString& sessionId, LogoutScope scope);

    void expireAccessTokens();
    void revokeRefreshTokens();

    void setEmail(const QString& email) { m_email = email; }
    const QString& email() const { return m_email; }
    // Off: the code exchange answers without a refresh token, and a refresh answers without a new
    // one (the old one then stays valid).
    void setIssueRefreshToken(bool issue) { m_issueRefreshToken = issue; }
    void setExpiresIn(int seconds) { m_expiresIn = seconds; }
    const QString& userId() const { return m_userId; }

    // RFC 7636: 43 to 128 unreserved characters.
    static bool isVerifier(const QString& verifier);
    // Base64url (no padding) of the verifier's SHA-256.
    static QString challengeFor(const QString& verifier);

private:
    struct Code {
        QString challenge;
        QString redirectUri;
        QDateTime expires;
        bool used = false;
        QString sessionId;
    };
    struct Access {
        QString sessionId;
        QDateTime expires;
    };

    Grant issue(const QString& sessionId, bool withRefreshToken);
    QString accessToken(const QString& sessionId, const QDateTime& now, const QDateTime& expires) const;
    void endSession(const QString& sessionId);
    void prune(const QDateTime& now);

    QString m_issuer;
    QByteArray m_signingKey;
    QString m_userId;
    QString m_email = QStringLiteral("ada@example.com");
    bool m_issueRefreshToken = true;
    int m_expiresIn = defaultExpiresIn;

    QHash<QString, Code> m_codes;
    QHash<QString, Access> m_access;
    // Current refresh token -> session.
    QHash<QString, QString> m_refresh;
};
