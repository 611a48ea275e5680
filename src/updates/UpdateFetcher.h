#pragma once

#include "updates/UpdateRelease.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class Clock;
class FeedFetchProcess;
class QNetworkReply;

// The updater's way onto the network: https only, redirects never followed, no cookies, no cache,
// every answer bounded by what it may be (the feed by its size limit, a download by the size the
// feed promised). Transport failures and statuses other than 200 are UpdateError(Unavailable).
class UpdateFetcher {
public:
    // Extra certificate authorities to trust beside the system's (tests use a throwaway one).
    explicit UpdateFetcher(QList<QSslCertificate> extraCaCertificates = {});
    ~UpdateFetcher();

    // From now on each feed check runs in a short-lived child process, `program` started in its
    // feed mode (FeedFetchChild), given up on after FeedFetchProcess::deadline on `clock`. The
    // tray copy checks once a day; this keeps the TLS code out of it for the rest of the day.
    void fetchFeedsIn(Clock& clock, QString program);

    // Fetches and reads the feed; throws UpdateError(Unavailable or Unsupported).
    QCoro::Task<UpdateRelease> fetchFeed(QUrl feed);

    // The feed's raw answer, fetched in this process and not read yet: at most
    // UpdateRelease::maxFeedBytes, anything longer is UpdateError(Unavailable) like any other
    // failed transfer. The feed child runs this.
    QCoro::Task<QByteArray> fetchFeedBody(QUrl feed);

    // Writes the release's download into `file` (created private to this user), reporting
    // (received, total) as it arrives. A download longer than promised is stopped at once
    // (WrongSize); on any failure the file is removed. Throws UpdateError(Unavailable, WrongSize,
    // Storage or Cancelled).
    QCoro::Task<> download(UpdateRelease release, QString file,
                           std::function<void(qint64 received, qint64 total)> progress);

    // Stops the download in progress, if any; it ends with UpdateError(Cancelled).
    void cancel();

private:
    QNetworkRequest request(const QUrl& url) const;

    QNetworkAccessManager m_network;
    QList<QSslCertificate> m_extraCa;
    QPointer<QNetworkReply> m_download;
    bool m_cancelled = false;
    std::unique_ptr<FeedFetchProcess> m_feedProcess;
};
