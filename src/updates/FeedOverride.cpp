#include "FeedOverride.h"

#include <QFile>
#include <QFileInfo>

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
    const QFileInfo info(caFile);
    if (!info.isFile())
        return refuse(QStringLiteral("VOSTRELO_UPDATE_CA is not a file: ") + caFile.left(500));
    if (info.size() > largestCaFile)
        return refuse(QStringLiteral("VOSTRELO_UPDATE_CA is larger than %1 KiB").arg(largestCaFile / 1024));
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Can't read VOSTRELO_UPDATE_CA: ") + file.errorString());
    const QByteArray pem = file.read(largestCaFile + 1);
    if (pem.size() > largestCaFile)
        return refuse(QStringLiteral("VOSTRELO_UPDATE_CA is larger than %1 KiB").arg(largestCaFile / 1024));
    result.certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (result.certificates.isEmpty())
        return refuse(QStringLiteral("VOSTRELO_UPDATE_CA holds no PEM certificate"));
    return result;
}

Result fromEnvironment()
{
    return read(qEnvironmentVariable(feedVariable), qEnvironmentVariable(caVariable));
}

} // namespace FeedOverride
