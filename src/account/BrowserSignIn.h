#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

// The browser half of signing in: the OAuth 2.0 authorization-code request with PKCE (S256), the
// check of the redirect that comes back to the vostrelo: scheme, and the small helpers the token
// endpoint needs.
namespace BrowserSignIn {

inline const QString clientId = QStringLiteral("6f1d2c3b-0a9e-4d7c-8b6a-5e4f3d2c1b0a");
inline const QString redirectUri = QStringLiteral("vostrelo://auth/callback");
inline const QString callbackScheme = QStringLiteral("vostrelo");

struct Request {
    QUrl url;
    QString verifier;
    QString state;

    friend bool operator==(const Request&, const Request&) = default;
};

// `bytes` random bytes from the system's secure generator, as unpadded Base64url.
QString random(int bytes);
// The authorization URL under `authorize` (the account web host's /oauth/authorize).
Request request(const QUrl& authorize, const QString& verifier, const QString& state);
// The S256 code challenge of a verifier: unpadded Base64url of its SHA-256.
QString challenge(const QString& verifier);
// Checks the redirect (as the browser handed it over) and returns the authorization code;
// throws AccountError.
QString code(const QString& redirect, const QString& state);
// An application/x-www-form-urlencoded body; a space becomes %20, never "+".
QByteArray form(const std::vector<std::pair<QString, QString>>& pairs);
// The `email` claim of a JWT access token, for display only (the signature is not checked).
std::optional<QString> email(const QString& accessToken);

} // namespace BrowserSignIn
