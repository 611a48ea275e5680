/*
 * Builds the pieces of a browser sign-in: random values for the PKCE verifier and state, their
 * SHA-256 challenge, and the authorization URL that carries them. It then checks the redirect that
 * comes back and extracts its authorization code. Each rejection throws AccountError, and only an
 * "access_denied" error maps to cancelled. The token endpoint's form body and the display-only
 * email read from an access token are built independently of that flow.
 */
#include "BrowserSignIn.h"

#include "account/AccountError.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace BrowserSignIn {

namespace {

// Standard Base64 with "-" and "_" for "+" and "/" and no "=" padding, so the text is usable in a
// URL as is; one input byte gives two characters.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// RFC 3986 unreserved characters; only these pass through percentEncode untouched.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Encodes the UTF-8 bytes one at a time, so "é" (C3 A9) becomes "%C3%A9" and a space becomes
// "%20".
QByteArray percentEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // Reserves room for the worst case of three output bytes per input byte.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out.append(c);
        } else {
            // Converted to unsigned first so a byte at or above 0x80 indexes the hex table with
            // 0..15 rather than a negative shift result.
            const auto b = static_cast<unsigned char>(c);
            out.append('%').append(hex[b >> 4]).append(hex[b & 0xF]);
        }
    }
    return out;
}

// The value of the first item named `name`; an item without a value counts as absent.
std::optional<QString> item(const QUrl& url, const QString& name)
{
    // Split on the fully encoded text so an encoded "&" or "=" inside a value cannot end an item
    // early; "a=1&state=x%2By" yields "x+y" for state.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding((eq < 0 ? piece : piece.left(eq)).toUtf8());
        if (key != name)
            continue;
        // Returns at the first matching name even without "=", so a later item with the same name
        // is never looked at.
        if (eq < 0)
            return std::nullopt;
        // As in URL components, "+" is a plus sign here, not a space.
        return QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8());
    }
    return std::nullopt;
}

} // namespace

// A negative count is clamped to zero and gives an empty string; 32 bytes give 43 characters.
QString random(int bytes)
{
    QByteArray data(qMax(bytes, 0), Qt::Uninitialized);
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return base64url(data);
}

Request request(const QUrl& authorize, const QString& verifier, const QString& state)
{
    // Built by hand so the items keep this order and the redirect URI's ":" and "/" stay as they are.
    const QString query = QStringLiteral("response_type=code") + QStringLiteral("&client_id=") + clientId +
                          QStringLiteral("&redirect_uri=") + redirectUri + QStringLiteral("&state=") + state +
                          QStringLiteral("&code_challenge=") + challenge(verifier) +
                          QStringLiteral("&code_challenge_method=S256");
    // Only the query is replaced; scheme, host and path come from `authorize` unchanged.
    QUrl url = authorize;
    url.setQuery(query, QUrl::StrictMode);
    return Request{url, verifier, state};
}

QString challenge(const QString& verifier)
{
    // SHA-256 always gives 32 bytes, so the challenge is always 43 characters.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString code(const QString& redirect, const QString& state)
{
    const QUrl url(redirect, QUrl::StrictMode);
    // QUrl lower-cases scheme and host; both must match as written, so read them from the text.
    static const QRegularExpression head(QStringLiteral("^([^:/?#]+)://(?:[^@/?#]*@)?([^:/?#]*)"));
    const QRegularExpressionMatch written = head.match(redirect);
    if (!url.isValid() || !written.hasMatch())
        throw AccountError::signInExpired();
    if (written.captured(1) != callbackScheme)
        throw AccountError::signInExpired();
    if (written.captured(2) != QLatin1String("auth"))
        throw AccountError::signInExpired();
    if (url.path() != QLatin1String("/callback"))
        throw AccountError::signInExpired();
    if (!url.hasQuery() || url.query().isEmpty())
        throw AccountError::signInExpired();
    // The state is checked before any error item, so a redirect with a foreign or missing state is
    // always "expired", never "cancelled"; an absent state compares as unequal.
    if (item(url, QStringLiteral("state")) != state)
        throw AccountError::signInExpired();
    if (const auto error = item(url, QStringLiteral("error"))) {
        if (*error == QLatin1String("access_denied"))
            throw AccountError::cancelled();
        throw AccountError::signInExpired();
    }
    const auto code = item(url, QStringLiteral("code"));
    if (!code)
        throw AccountError::signInExpired();
    // Counted in Unicode scalars, not UTF-16 units: 8 to 1024, each a printable ASCII character
    // other than space (0x21..0x7E).
    const QList<uint> scalars = code->toUcs4();
    if (scalars.size() < 8 || scalars.size() > 1024)
        throw AccountError::signInExpired();
    for (const uint u : scalars) {
        if (u < 0x21 || u > 0x7E)
            throw AccountError::signInExpired();
    }
    return *code;
}

// Pairs keep their given order and are joined with "&";
// {("grant_type","authorization_code"),("code","a b")} gives
// "grant_type=authorization_code&code=a%20b", and no pairs give an empty body.
QByteArray form(const std::vector<std::pair<QString, QString>>& pairs)
{
    QByteArray body;
    for (const auto& [name, value] : pairs) {
        if (!body.isEmpty())
            body.append('&');
        body.append(percentEncode(name)).append('=').append(percentEncode(value));
    }
    return body;
}

std::optional<QString> email(const QString& accessToken)
{
    // A JWT must be exactly three dot-separated parts; empty parts are kept so "a..b" still counts
    // as three and fails later.
    const QStringList pieces = accessToken.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QByteArray middle = pieces[1].toLatin1();
    // Base64url back to standard Base64, then padded: a 6-character payload gets two "=", while a
    // length of 1 mod 4 stays invalid and fails decoding.
    middle.replace('-', '+').replace('_', '/');
    while (middle.size() % 4 != 0)
        middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& json = decoded.decoded;
    // Parsed without exceptions; malformed JSON yields a discarded value, which is turned into
    // "none".
    const auto claims =
        nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object())
        return std::nullopt;
    const auto it = claims.find("email");
    if (it == claims.end() || !it->is_string())
        return std::nullopt;
    const QString address = QString::fromStdString(it->template get<std::string>());
    // Anything over 254 characters or without an "@" is treated as not an address.
    if (!address.contains(QLatin1Char('@')) || address.size() > 254)
        return std::nullopt;
    return address;
}

} // namespace BrowserSignIn
