/*
 * Waits for a network reply without relying on the reply outliving the wait. A Watch records
 * whichever comes first, the reply finishing or being destroyed. replyFinished resolves true for
 * finished and false for destroyed.
 */
#include "ReplyWait.h"

#include <QNetworkReply>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

class Watch final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool finished = false;
    void settle(bool ok)
    {
        // Only the first outcome counts, so the destruction that follows a finished reply does not
        // turn true into false.
        if (done)
            return;
        done = true;
        finished = ok;
        Q_EMIT settled();
    }
Q_SIGNALS:
    void settled();
};

} // namespace

QCoro::Task<bool> replyFinished(QNetworkReply* reply)
{
    // The shared pointer keeps the Watch alive for the whole coroutine frame. The connections use
    // it as context, so they are dropped along with it.
    auto watch = std::make_shared<Watch>();
    if (reply->isFinished())
        co_return true;
    QObject::connect(reply, &QNetworkReply::finished, watch.get(), [w = watch.get()] { w->settle(true); });
    QObject::connect(reply, &QObject::destroyed, watch.get(), [w = watch.get()] { w->settle(false); });
    // If settle already ran, awaiting settled() would never resume, so the wait is skipped.
    if (!watch->done) {
        auto settled = qCoro(watch.get(), &Watch::settled);
        co_await settled;
    }
    co_return watch->finished;
}

#include "ReplyWait.moc"
