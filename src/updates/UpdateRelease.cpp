/*
 * Turns a feed's raw body into an UpdateRelease, reading each field in a fixed order and checking
 * it against a strict pattern or range. Any field that is missing, mistyped or out of bounds
 * throws UpdateError(Unsupported). Link checks tie both URLs to the feed's own host and port.
 * StrictJson errors are caught and reported as that same kind.
 */
#include "UpdateRelease.h"

#include "platform/StrictJson.h"
#include "updates/UpdateError.h"

#include <QRegularExpression>

namespace {

constexpr qint64 maxBuild = 2147483647;

[[noreturn]] void unsupported()
{
    throw UpdateError(UpdateError::Kind::Unsupported);
}

bool validFileName(const QString& name)
{
    // The name must be 1 to 128 characters and start with a letter or digit, so
    // "vostrelo_1.4.2_amd64.deb" passes while ".deb" fails; the ".part" ban keeps it apart from a
    // partial download's name.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+~-]{0,127}$"));
    return pattern.match(name).hasMatch() && !name.endsWith(QLatin1String(".part"));
}

bool sameSite(const QUrl& link, const QUrl& feed)
{
    const QString host = link.host().toLower();
    const QString feedHost = feed.host().toLower();
    // With a feed host of example.org, "dl.example.org" matches but "badexample.org" does not,
    // because the suffix must follow a dot.
    return host == feedHost || host.endsWith(QLatin1Char('.') + feedHost);
}

QUrl link(const StrictJson::json& object, const char* key, const QUrl& feed)
{
    const QString text = StrictJson::string(StrictJson::required(object, key), key);
    if (text.isEmpty() || text.size() > UpdateRelease::maxUrlLength)
        unsupported();
    const QUrl url(text, QUrl::StrictMode);
    // port() is -1 when none is written, so a link spelling out :443 under a feed without a port
    // is refused.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasFragment() || url.port() != feed.port() || !sameSite(url, feed))
        unsupported();
    return url;
}

} // namespace

QString UpdateRelease::fileName() const
{
    return download.fileName();
}

bool UpdateRelease::isDebianPackage() const
{
    return fileName().endsWith(QLatin1String(".deb"));
}

UpdateRelease UpdateRelease::fromFeed(const QByteArray& body, const QUrl& feed)
{
    try {
        // The parse itself is bounded by the same limit the fetcher enforces.
        const StrictJson::json document = StrictJson::parse(body, maxFeedBytes);
        const StrictJson::json& object = StrictJson::object(document, "feed");
        if (StrictJson::integer(StrictJson::required(object, "format"), "format") != 1)
            unsupported();

        UpdateRelease release;
        release.version = StrictJson::string(StrictJson::required(object, "version"), "version");
        static const QRegularExpression versionPattern(
            QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6}){1,3}([-~+][0-9A-Za-z.]{1,16})?$"));
        // The version needs two to four numeric parts, so "1.4" and "1.4.2-rc1" pass but "1" does
        // not.
        if (release.version.size() > maxVersionLength || !versionPattern.match(release.version).hasMatch())
            unsupported();

        release.build = StrictJson::integer(StrictJson::required(object, "build"), "build");
        if (release.build < 1 || release.build > maxBuild)
            unsupported();

        release.notes = link(object, "notes", feed);
        release.download = link(object, "download", feed);
        if (!validFileName(release.fileName()))
            unsupported();

        release.size = StrictJson::integer(StrictJson::required(object, "size"), "size");
        if (release.size < 1 || release.size > maxDownloadBytes)
            unsupported();

        const QString sha = StrictJson::string(StrictJson::required(object, "sha256"), "sha256");
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        if (!hex.match(sha).hasMatch())
            unsupported();
        // The 64 hex digits checked above decode to exactly 32 bytes.
        release.sha256 = QByteArray::fromHex(sha.toLatin1());

        // Only the canonical Base64 of exactly 64 bytes: a second spelling of the same signature
        // would only hide mistakes in the release tooling.
        const QString signature = StrictJson::string(StrictJson::required(object, "signature"), "signature");
        // 64 bytes make 22 Base64 groups of 4 characters, which is 88.
        if (signature.size() != 88)
            unsupported();
        const auto decoded =
            QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Re-encoding and comparing rejects inputs that decode to the same bytes but differ in
        // padding bits.
        if (!decoded || decoded.decoded.size() != signatureBytes ||
            decoded.decoded.toBase64() != signature.toLatin1())
            unsupported();
        release.signature = decoded.decoded;
        return release;
    } catch (const StrictJson::Error&) {
        // Malformed JSON or wrong types end as the same single error kind callers expect.
        unsupported();
    }
}
