/*
 * Sends account requests as coroutines through a single network manager that refuses cookies, does
 * not follow redirects and ignores HSTS. request() stamps each QNetworkRequest with a timeout,
 * no-cache and manual-cookie attributes and any extra CAs, and get/post/deleteResource pass it to
 * send. send rejects non-https URLs, aborts bodies over 1 MiB, and turns every transport failure
 * into AccountError::unavailable; any real HTTP status, errors included, comes back as a Response.
 */
#include "HostedConnection.h"

#include "account/AccountError.h"
#include "platform/ReplyWait.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>

namespace {

// Account answers are small JSON documents; a longer body is not one of ours.
constexpr qint64 maxBodyBytes = 1 << 20;
// No single request may hang the sign-in or the feed for long.
constexpr int transferTimeoutMs = 30000;

// Remembers nothing and sends nothing: the account never carries cookies.
class NoCookies final : public QNetworkCookieJar {
public:
    // Both directions are empty, so no Set-Cookie is ever stored and no Cookie header is ever
    // sent.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Deletion is deferred to the event loop rather than done at once when the owning pointer goes
// away.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

HostedConnection::HostedConnection(QList<QSslCertificate> extraCaCertificates)
    : m_extraCa(std::move(extraCaCertificates))
{
    // The manager takes ownership of the jar.
    m_network.setCookieJar(new NoCookies);
    // A 3xx answer is returned as it is, with its status, instead of being followed.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setStrictTransportSecurityEnabled(false);
}

QNetworkRequest HostedConnection::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // Set per request as well, so the manual policy holds whatever the manager's default.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // With no extra CAs the request keeps the default TLS configuration; otherwise a copy of the
    // default gains them, leaving the process-wide default untouched.
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCa);
        request.setSslConfiguration(tls);
    }
    return request;
}

QCoro::Task<HostedConnection::Response> HostedConnection::get(QNetworkRequest request)
{
    return send(std::move(request), "GET", {});
}

QCoro::Task<HostedConnection::Response> HostedConnection::post(QNetworkRequest request, QByteArray body)
{
    return send(std::move(request), "POST", std::move(body));
}

QCoro::Task<HostedConnection::Response> HostedConnection::deleteResource(QNetworkRequest request)
{
    return send(std::move(request), "DELETE", {});
}

QCoro::Task<HostedConnection::Response> HostedConnection::send(QNetworkRequest request, QByteArray verb,
                                                               QByteArray body)
{
    const QUrl url = request.url();
    // Checked before anything is sent: an http, relative or host-less URL never reaches the
    // network.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw AccountError::unavailable();

    // A POST always goes through the body overload, even with an empty body; GET and DELETE
    // without a body use the bodiless one.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body.isEmpty() && verb != "POST"
                                                          ? m_network.sendCustomRequest(request, verb)
                                                          : m_network.sendCustomRequest(request, verb, body));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [r = reply.get()](qint64 received, qint64) {
                         // Aborting once more than 1 MiB has arrived ends the reply with
                         // OperationCanceledError, which the checks below turn into unavailable.
                         if (received > maxBodyBytes)
                             r->abort();
                     });
    auto answered = replyFinished(reply.get());
    if (!co_await answered) {
        reply.release();
        throw AccountError::unavailable();
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // HTTP error statuses also set an error code; only a missing status means no HTTP answer.
    if (!status.isValid())
        throw AccountError::unavailable();
    // These failures can arrive alongside a status, so they are rejected even after a status was
    // seen.
    const auto error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError ||
        error == QNetworkReply::SslHandshakeFailedError || error == QNetworkReply::RemoteHostClosedError)
        throw AccountError::unavailable();

    Response response;
    response.status = status.toInt();
    // Reading one byte past the limit lets a body larger than 1 MiB be told apart from one exactly
    // at it.
    response.body = reply->read(maxBodyBytes + 1);
    if (reply->hasRawHeader("Retry-After"))
        response.retryAfter = QString::fromLatin1(reply->rawHeader("Retry-After"));
    co_return response;
}
