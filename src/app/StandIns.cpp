#include "StandIns.h"

#include "platform/CaFile.h"

namespace StandIns {

namespace {

Result refuse(QString problem)
{
    Result result;
    result.problem = std::move(problem);
    return result;
}

} // namespace

Result read(const QString& hosted, const QString& caFile)
{
    if (hosted.isEmpty() && caFile.isEmpty())
        return {};
    if (hosted.isEmpty())
        return refuse(QStringLiteral("%1 is set without %2").arg(caVariable, hostedVariable));
    if (caFile.isEmpty())
        return refuse(QStringLiteral("%1 is set without %2").arg(hostedVariable, caVariable));

    // 1. The origin: https on the loopback address with a port, and nothing else.
    const QString shown = hosted.left(longestOrigin);
    if (hosted.size() > longestOrigin)
        return refuse(
            QStringLiteral("%1 is longer than %2 characters").arg(hostedVariable).arg(longestOrigin));
    const QUrl url(hosted, QUrl::StrictMode);
    const bool bare = (url.path().isEmpty() || url.path() == u'/') && !url.hasQuery() && !url.hasFragment() &&
                      url.userInfo().isEmpty();
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host() != QLatin1String("127.0.0.1") || url.port() < 1 || !bare)
        return refuse(QStringLiteral("%1 is not https://127.0.0.1:PORT: %2").arg(hostedVariable, shown));
    // QUrl takes "127.1" and "0x7f.1" for the same host; only the spelled-out address is meant.
    if (!hosted.startsWith(QLatin1String("https://127.0.0.1:")))
        return refuse(QStringLiteral("%1 is not https://127.0.0.1:PORT: %2").arg(hostedVariable, shown));

    // 2. The authority: a small regular file holding at least one PEM certificate.
    CaFile::Result authorities = CaFile::read(caFile, QString::fromLatin1(caVariable));
    if (!authorities.problem.isEmpty())
        return refuse(authorities.problem);
    Result result;
    result.certificates = std::move(authorities.certificates);
    QUrl origin = url;
    origin.setPath(QString());
    result.origin = origin;
    return result;
}

Result fromEnvironment()
{
    return read(qEnvironmentVariable(hostedVariable), qEnvironmentVariable(caVariable));
}

Endpoints at(const Endpoints& endpoints, const QUrl& origin)
{
    return Endpoints(endpoints.localActivity(), origin, origin);
}

} // namespace StandIns
