#include "UpdateFetcher.h"

#include "platform/ReplyWait.h"
#include "updates/FeedFetchProcess.h"
#include "updates/UpdateError.h"

#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>

namespace {

// A feed answer must come quickly; a download may take long but must keep moving.
constexpr int transferTimeoutMs = 30000;

class NoCookies final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

using Reply = std::unique_ptr<QNetworkReply, DeleteLater>;

[[noreturn]] void fail(UpdateError::Kind kind)
{
    throw UpdateError(kind);
}

bool https(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// 200 and a complete transfer; anything else is no answer we can use.
bool answered(QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() == 200 && reply.error() == QNetworkReply::NoError;
}

} // namespace

UpdateFetcher::UpdateFetcher(QList<QSslCertificate> extraCaCertificates)
    : m_extraCa(std::move(extraCaCertificates))
{
    m_network.setCookieJar(new NoCookies);
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setStrictTransportSecurityEnabled(false);
}

UpdateFetcher::~UpdateFetcher() = default;

void UpdateFetcher::fetchFeedsIn(Clock& clock, QString program)
{
    m_feedProcess = std::make_unique<FeedFetchProcess>(clock, std::move(program), m_extraCa);
}

QNetworkRequest UpdateFetcher::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    // A transfer that stays silent this long is given up; a slow but moving download is not.
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCa);
        request.setSslConfiguration(tls);
    }
    return request;
}

QCoro::Task<UpdateRelease> UpdateFetcher::fetchFeed(QUrl feed)
{
    if (!https(feed))
        fail(UpdateError::Kind::Unavailable);
    // Without a program to run the check in, it runs here: the feed child itself, and an updater
    // whose tests care for its schedule rather than for where the request is made.
    QByteArray body;
    if (m_feedProcess) {
        auto fetching = m_feedProcess->fetch(feed);
        body = co_await fetching;
    } else {
        auto fetching = fetchFeedBody(feed);
        body = co_await fetching;
    }
    // Whoever fetched it, the answer is read as untrusted here.
    co_return UpdateRelease::fromFeed(body, feed);
}

QCoro::Task<QByteArray> UpdateFetcher::fetchFeedBody(QUrl feed)
{
    if (!https(feed))
        fail(UpdateError::Kind::Unavailable);
    Reply reply(m_network.get(request(feed)));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [r = reply.get()](qint64 received, qint64) {
                         if (received > UpdateRelease::maxFeedBytes)
                             r->abort();
                     });
    auto finished = replyFinished(reply.get());
    if (!co_await finished) {
        reply.release();
        fail(UpdateError::Kind::Unavailable);
    }
    if (!answered(*reply))
        fail(UpdateError::Kind::Unavailable);
    // Longer than a feed may be is refused the same way whether it came in pieces (aborted above)
    // or in one.
    const QByteArray body = reply->read(UpdateRelease::maxFeedBytes + 1);
    if (body.size() > UpdateRelease::maxFeedBytes)
        fail(UpdateError::Kind::Unavailable);
    co_return body;
}

QCoro::Task<> UpdateFetcher::download(UpdateRelease release, QString file,
                                      std::function<void(qint64, qint64)> progress)
{
    if (!https(release.download))
        fail(UpdateError::Kind::Unavailable);
    m_cancelled = false;

    auto out = std::make_shared<QFile>(file);
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly) ||
        !out->setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        out->remove();
        fail(UpdateError::Kind::Storage);
    }

    Reply reply(m_network.get(request(release.download)));
    m_download = reply.get();
    // Written as it arrives, so memory stays small whatever the size; stopped as soon as the
    // server sends more than promised or we cannot write.
    struct Progress {
        qint64 received = 0;
        bool tooLong = false;
        bool writeFailed = false;
    };
    auto state = std::make_shared<Progress>();
    const qint64 expected = release.size;
    const auto drain = [r = reply.get(), out, state, expected, progress] {
        if (state->tooLong || state->writeFailed)
            return;
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty())
            return;
        if (state->received + chunk.size() > expected) {
            state->tooLong = true;
            r->abort();
            return;
        }
        if (out->write(chunk) != chunk.size()) {
            state->writeFailed = true;
            r->abort();
            return;
        }
        state->received += chunk.size();
        if (progress)
            progress(state->received, expected);
    };
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), drain);

    auto finished = replyFinished(reply.get());
    if (!co_await finished) {
        // The reply went with its manager: the updater is being destroyed, touch nothing of it.
        reply.release();
        out->close();
        out->remove();
        fail(UpdateError::Kind::Unavailable);
    }
    const bool complete = answered(*reply);
    if (complete)
        drain();
    const bool flushed = out->flush();
    out->close();

    UpdateError::Kind failure = UpdateError::Kind::Unavailable;
    bool failed = true;
    if (state->tooLong || (complete && state->received != expected))
        failure = UpdateError::Kind::WrongSize;
    else if (state->writeFailed || !flushed)
        failure = UpdateError::Kind::Storage;
    else if (m_cancelled)
        failure = UpdateError::Kind::Cancelled;
    else if (complete && state->received == expected)
        failed = false;
    if (failed) {
        // A partial download is never left behind.
        out->remove();
        fail(failure);
    }
}

void UpdateFetcher::cancel()
{
    if (m_download && m_download->isRunning()) {
        m_cancelled = true;
        m_download->abort();
    }
}
