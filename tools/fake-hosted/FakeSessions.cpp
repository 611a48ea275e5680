/*
 * Holds the fake account's authorization codes, access tokens and refresh tokens in three hashes
 * and turns PKCE-bound sign-ins into grants. issueCode stores a code with its challenge and
 * redirect URI; exchangeCode checks and spends it, opens a fresh session id and passes it to
 * issue, which signs an access token and, when asked, files a refresh token under the same
 * session. refresh trades a refresh token for a new grant of its session, and sessionFor maps an
 * access token back to its session. Both issuing paths prune expired codes and access tokens
 * first, comparing against current UTC time.
 */
#include "FakeSessions.h"

#include "RandomText.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace {

constexpr int codeBytes = 32;
constexpr int refreshTokenBytes = 32;
constexpr int signingKeyBytes = 32;
constexpr qsizetype minVerifierLength = 43;
constexpr qsizetype maxVerifierLength = 128;
constexpr qsizetype minAdoptedTokenLength = 16;
constexpr qsizetype maxAdoptedTokenLength = 512;

QByteArray base64url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Every grant refusal here shares the invalid_grant error; only the description tells the cases
// apart.
FakeSessions::Refusal invalidGrant(const QString& description)
{
    return {QStringLiteral("invalid_grant"), description};
}

} // namespace

// The signing key and user id are drawn anew per instance, so tokens signed by one instance carry
// a signature made with a key no other instance has.
FakeSessions::FakeSessions()
    : m_signingKey(RandomText::base64url(signingKeyBytes).toLatin1())
    , m_userId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{}

bool FakeSessions::isVerifier(const QString& verifier)
{
    if (verifier.size() < minVerifierLength || verifier.size() > maxVerifierLength)
        return false;
    return std::all_of(verifier.begin(), verifier.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'.' || c == u'_' || c == u'~';
    });
}

QString FakeSessions::challengeFor(const QString& verifier)
{
    // S256 method: the SHA-256 digest is 32 bytes, which base64url without padding turns into 43
    // characters.
    return QString::fromLatin1(
        base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
}

QString FakeSessions::issueCode(const QString& challenge, const QString& redirectUri)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    prune(now);
    const QString code = RandomText::base64url(codeBytes);
    // A new code expires codeLifetime (600 s) after now, starts unused and has no session until a
    // successful exchange.
    m_codes.insert(code, Code{challenge, redirectUri, now.addSecs(codeLifetime.count()), false, {}});
    return code;
}

FakeSessions::Outcome FakeSessions::exchangeCode(const QString& code, const QString& verifier,
                                                 const QString& redirectUri)
{
    const auto it = m_codes.find(code);
    if (it == m_codes.end())
        return invalidGrant(QStringLiteral("Unknown authorization code"));
    if (it->used) {
        // A replayed code may have been stolen: what it produced earlier is no longer trusted.
        if (!it->sessionId.isEmpty())
            endSession(it->sessionId);
        return invalidGrant(QStringLiteral("Authorization code already used"));
    }
    // Marked used before the remaining checks, so a wrong verifier or redirect URI spends the
    // code; a retry then gets "already used", and since no session was stored nothing is ended.
    it->used = true;
    if (it->expires <= QDateTime::currentDateTimeUtc())
        return invalidGrant(QStringLiteral("Authorization code expired"));
    if (!isVerifier(verifier) || challengeFor(verifier) != it->challenge)
        return invalidGrant(QStringLiteral("code_verifier does not match the code_challenge"));
    if (redirectUri != it->redirectUri)
        return invalidGrant(QStringLiteral("redirect_uri does not match the authorization request"));

    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Remembered so that a later replay of this code can find and end the session it produced.
    it->sessionId = sessionId;
    return issue(sessionId, m_issueRefreshToken);
}

FakeSessions::Outcome FakeSessions::refresh(const QString& refreshToken)
{
    const auto it = m_refresh.constFind(refreshToken);
    if (refreshToken.isEmpty() || it == m_refresh.cend())
        return invalidGrant(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    const QString sessionId = it.value();
    // Without rotation the old refresh token stays mapped to its session and keeps working.
    if (!m_issueRefreshToken)
        return issue(sessionId, false);
    // Erased before issuing, so the old token is refused from now on while the new one maps to the
    // same session.
    m_refresh.erase(it);
    return issue(sessionId, true);
}

bool FakeSessions::isRefreshToken(const QString& refreshToken)
{
    if (refreshToken.size() < minAdoptedTokenLength || refreshToken.size() > maxAdoptedTokenLength)
        return false;
    return std::all_of(refreshToken.begin(), refreshToken.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_';
    });
}

bool FakeSessions::adoptRefreshToken(const QString& refreshToken)
{
    if (!isRefreshToken(refreshToken) || m_refresh.contains(refreshToken))
        return false;
    // An adopted token gets a session id of its own; no access token exists for it until its first
    // refresh.
    m_refresh.insert(refreshToken, QUuid::createUuid().toString(QUuid::WithoutBraces));
    return true;
}

std::optional<QString> FakeSessions::sessionFor(const QString& accessToken) const
{
    const auto it = m_access.constFind(accessToken);
    if (accessToken.isEmpty() || it == m_access.cend() || it->expires <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return it->sessionId;
}

void FakeSessions::logout(const QString& sessionId, LogoutScope scope)
{
    for (auto it = m_refresh.begin(); it != m_refresh.end();) {
        const bool own = it.value() == sessionId;
        // Global ends every token; Local ends only those of sessionId; Others ends all the rest.
        // Example: with sessions A and B, logout(A, Others) removes only B's refresh tokens.
        // Access tokens are not touched.
        const bool ends = scope == LogoutScope::Global || (scope == LogoutScope::Local ? own : !own);
        it = ends ? m_refresh.erase(it) : std::next(it);
    }
}

void FakeSessions::expireAccessTokens()
{
    // Refresh tokens survive this, so a client can still obtain new access tokens.
    m_access.clear();
}

void FakeSessions::revokeRefreshTokens()
{
    m_refresh.clear();
}

FakeSessions::Grant FakeSessions::issue(const QString& sessionId, bool withRefreshToken)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    prune(now);
    // Example: with m_expiresIn 3600 and now at second T, the token's exp is T + 3600 and the
    // Access entry expires at the same moment.
    const QDateTime expires = now.addSecs(m_expiresIn);

    Grant grant;
    grant.accessToken = accessToken(sessionId, now, expires);
    grant.expiresIn = m_expiresIn;
    grant.userId = m_userId;
    grant.email = m_email;
    m_access.insert(grant.accessToken, Access{sessionId, expires});
    if (withRefreshToken) {
        grant.refreshToken = RandomText::base64url(refreshTokenBytes);
        m_refresh.insert(grant.refreshToken, sessionId);
    }
    return grant;
}

// Shaped like the tokens of real authentication services (HS256 JWT), so clients read the e-mail
// from its middle piece exactly as they would in production.
QString FakeSessions::accessToken(const QString& sessionId, const QDateTime& now,
                                  const QDateTime& expires) const
{
    const nlohmann::json header{{"alg", "HS256"}, {"typ", "JWT"}};
    nlohmann::json claims{
        {"iss", m_issuer.toStdString()},
        {"sub", m_userId.toStdString()},
        {"aud", "authenticated"},
        {"role", "authenticated"},
        {"iat", now.toSecsSinceEpoch()},
        {"exp", expires.toSecsSinceEpoch()},
        {"session_id", sessionId.toStdString()},
        // Two tokens issued within the same second must still differ.
        {"jti", RandomText::base64url(12).toStdString()},
    };
    // The email claim is left out entirely rather than sent empty.
    if (!m_email.isEmpty())
        claims["email"] = m_email.toStdString();
    // The signed input is header and claims, each base64url without padding, joined by a dot; the
    // HMAC-SHA256 signature becomes the third dot-separated piece.
    const QByteArray signingInput = base64url(QByteArray::fromStdString(header.dump())) + '.' +
                                    base64url(QByteArray::fromStdString(claims.dump()));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, m_signingKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64url(signature));
}

void FakeSessions::endSession(const QString& sessionId)
{
    logout(sessionId, LogoutScope::Local);
    // Unlike logout, this also drops the session's access tokens, so a replayed code shuts the
    // session out at once.
    for (auto it = m_access.begin(); it != m_access.end();)
        it = it->sessionId == sessionId ? m_access.erase(it) : std::next(it);
}

// Expired codes and tokens can never be used again; dropping them keeps a long-running fake small.
void FakeSessions::prune(const QDateTime& now)
{
    // Used codes are kept until they expire rather than erased on use, which is what lets
    // exchangeCode recognise a replay within the code's lifetime.
    for (auto it = m_codes.begin(); it != m_codes.end();)
        it = it->expires <= now ? m_codes.erase(it) : std::next(it);
    for (auto it = m_access.begin(); it != m_access.end();)
        it = it->expires <= now ? m_access.erase(it) : std::next(it);
}
