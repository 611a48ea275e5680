#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslCertificate>

#include <qcoro/qcorotask.h>

#include <optional>

// The account's one way onto the network: https only, redirects never followed, no cookies, no
// cache, bounded answers. Every transport failure becomes AccountError::unavailable; status codes
// are left to the caller.
class HostedConnection {
public:
    struct Response {
        int status = 0;
        QByteArray body;
        std::optional<QString> retryAfter;
    };

    // Extra certificate authorities to trust beside the system's (tests use a throwaway one).
    explicit HostedConnection(QList<QSslCertificate> extraCaCertificates = {});

    // A request with the account's time-out and trust settings applied.
    QNetworkRequest request(const QUrl& url) const;

    QCoro::Task<Response> get(QNetworkRequest request);
    QCoro::Task<Response> post(QNetworkRequest request, QByteArray body);
    QCoro::Task<Response> deleteResource(QNetworkRequest request);

private:
    QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, QByteArray body);

    QNetworkAccessManager m_network;
    QList<QSslCertificate> m_extraCa;
};
