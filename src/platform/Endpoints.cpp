/*
 * Holds the base URLs of the program's outside services and derives page addresses from the
 * account web host. production() supplies the shipped values. dashboard() and updateFeed() each
 * copy m_accountWeb and replace only its path, so the scheme, host and port carry over unchanged.
 */
#include "Endpoints.h"

#include <QSysInfo>

Endpoints Endpoints::production()
{
    return Endpoints(QUrl(QStringLiteral("http://127.0.0.1:3119/api/activity")),
                     QUrl(QStringLiteral("https://vostrelo.app")),
                     QUrl(QStringLiteral("https://api.vostrelo.app")));
}

Endpoints::Endpoints(QUrl localActivity, QUrl accountWeb, QUrl api)
    : m_localActivity(std::move(localActivity))
    , m_accountWeb(std::move(accountWeb))
    , m_api(std::move(api))
{}

QUrl Endpoints::dashboard() const
{
    QUrl url = m_accountWeb;
    url.setPath(QStringLiteral("/dashboard"));
    return url;
}

QUrl Endpoints::updateFeed() const
{
    // Debian's names for the processors we build for.
    QString architecture = QSysInfo::buildCpuArchitecture();
    // Qt's architecture names are mapped to package names: x86_64 becomes amd64 and arm becomes
    // armhf, and any other name is used as Qt gives it. An x86_64 build thus asks for
    // /updates/linux-amd64.json.
    if (architecture == QLatin1String("x86_64"))
        architecture = QStringLiteral("amd64");
    else if (architecture == QLatin1String("arm"))
        architecture = QStringLiteral("armhf");
    QUrl url = m_accountWeb;
    // setPath replaces whatever path the account web URL had, as dashboard() does.
    url.setPath(QStringLiteral("/updates/linux-") + architecture + QStringLiteral(".json"));
    return url;
}
