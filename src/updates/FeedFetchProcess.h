#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <vector>

class Clock;
class FeedChildRun;

// The updater's side of the feed check's child process (FeedFetchChild): starts the program in its
// feed mode without waiting on it, hands it the extra certificate authorities, and collects what it
// prints, bounded by the size a feed may be. Every way the child can fail (it cannot start, crashes,
// exits other than 0, prints too much, outlives the deadline) ends the check as
// UpdateError(Unavailable), as a failed request in this process would.
class FeedFetchProcess final {
public:
    // Beyond the child's own 30 s transfer timeout, so a silent server is the child's to give up on;
    // this catches a child that hangs.
    static constexpr std::chrono::seconds deadline{45};

    FeedFetchProcess(Clock& clock, QString program, const QList<QSslCertificate>& extraCaCertificates);
    // Kills and reaps a child still running (a moment on a killed process, never a wait on the
    // network); its check ends with UpdateError(Unavailable) without touching this object.
    ~FeedFetchProcess();

    FeedFetchProcess(const FeedFetchProcess&) = delete;
    FeedFetchProcess& operator=(const FeedFetchProcess&) = delete;

    // The feed's raw answer as the child printed it, at most UpdateRelease::maxFeedBytes and not
    // read yet; throws UpdateError(Unavailable).
    QCoro::Task<QByteArray> fetch(QUrl feed);

private:
    Clock& m_clock;
    QString m_program;
    QByteArray m_authorities;
    std::vector<std::weak_ptr<FeedChildRun>> m_runs;
};
