#pragma once

#include <QString>
#include <QUrl>

// Where the program's outside services live. The shipped program always uses production();
// only tests construct other values, to point at loopback servers.
class Endpoints {
public:
    static Endpoints production();
    Endpoints(QUrl localActivity, QUrl accountWeb, QUrl api);

    // The local activity service on this computer.
    const QUrl& localActivity() const { return m_localActivity; }
    // The account web host (sign-in pages, account configuration, dashboard).
    const QUrl& accountWeb() const { return m_accountWeb; }
    // The hosted API host.
    const QUrl& api() const { return m_api; }
    // The account web host's domain name, as users read it.
    QString accountDomain() const { return m_accountWeb.host(); }
    QUrl dashboard() const;
    // The update feed on the product web site (the account web host), one per processor
    // architecture: /updates/linux-amd64.json.
    QUrl updateFeed() const;

private:
    QUrl m_localActivity;
    QUrl m_accountWeb;
    QUrl m_api;
};
