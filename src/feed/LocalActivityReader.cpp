#include "LocalActivityReader.h"

#include "platform/ReplyWait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace LocalActivityReader {

namespace {

constexpr int timeoutMs = 3000;
// A day record is a few hundred bytes; stop reading anything that grows far beyond that.
constexpr qint64 maxBodyBytes = 1 << 20;

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

QCoro::Task<std::optional<Activity>> read(QNetworkAccessManager& network, QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Only a 200 from the service itself counts; a redirect is an answer we don't accept.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(network.get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [r = reply.get()](qint64 received, qint64) {
                         if (received > maxBodyBytes)
                             r->abort();
                     });
    auto answered = replyFinished(reply.get());
    if (!co_await answered) {
        reply.release();
        co_return std::nullopt;
    }

    if (reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray body = reply->read(maxBodyBytes + 1);
    try {
        co_return Activity::decode(body);
    } catch (const DecodeError&) {
        co_return std::nullopt;
    }
}

} // namespace LocalActivityReader
