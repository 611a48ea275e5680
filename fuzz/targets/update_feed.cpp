// The update feed document, fetched from the product web site.
#include "FuzzTarget.h"

#include "updates/UpdateError.h"
#include "updates/UpdateRelease.h"

VOSTRELO_FUZZ_TARGET(update_feed)
{
    // The feed's own address is passed to fromFeed. The checks below hold whatever the feed says:
    // an https download and a file name with no slash and no leading dot.
    static const QUrl feed(QStringLiteral("https://vostrelo.app/updates/linux.json"));
    try {
        const UpdateRelease release = UpdateRelease::fromFeed(Fuzz::bytes(data, size), feed);
        // A SHA-256 digest is 32 raw bytes, so a release carrying a shorter one would be refused.
        Fuzz::check(release.sha256.size() == 32, "a release has a whole digest");
        Fuzz::check(release.signature.size() == UpdateRelease::signatureBytes,
                    "a release has a whole signature");
        Fuzz::check(release.download.scheme() == QLatin1String("https"), "a download is https");
        const QString name = release.fileName();
        Fuzz::check(!name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/'),
                    "a file name stays in its folder");
        (void)release.isDebianPackage();
    } catch (const UpdateError&) {
    }
    return 0;
}
