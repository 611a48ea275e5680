#include "FeedOverride.h"

#include "platform/CaFile.h"

namespace FeedOverride {

namespace {

Result refuse(QString problem)
{
    Result result;
    result.problem = std::move(problem);
    return result;
}

} // namespace

Result read(const QString& feed, const QString& caFile)
{
    if (feed.isEmpty()) {
        if (!caFile.isEmpty())
            return refuse(QStringLiteral("VOSTRELO_UPDATE_CA is set without VOSTRELO_UPDATE_FEED"));
        return {};
    }

    // 1. The feed: a plain https URL (no user name or password, no fragment).
    if (feed.size() > longestUrl)
        return refuse(QStringLiteral("VOSTRELO_UPDATE_FEED is longer than %1 characters").arg(longestUrl));
    const QUrl url(feed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasFragment() || url.path().isEmpty())
        return refuse(QStringLiteral("VOSTRELO_UPDATE_FEED is not an https address of a feed: ") +
                      feed.left(200));

    Result result;
    result.feed = url;
    if (caFile.isEmpty())
        return result;

    // 2. The certificate authorities: a small regular file holding at least one PEM certificate.
    CaFile::Result authorities = CaFile::read(caFile, QString::fromLatin1(caVariable));
    if (!authorities.problem.isEmpty())
        return refuse(authorities.problem);
    result.certificates = std::move(authorities.certificates);
    return result;
}

Result fromEnvironment()
{
    return read(qEnvironmentVariable(feedVariable), qEnvironmentVariable(caVariable));
}

} // namespace FeedOverride
