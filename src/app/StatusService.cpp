/*
 * Publishes the running copy's day on the session bus. Get turns the Feed into StatusReport JSON
 * on each call, stamped with the clock time of the last activity change.
 */
#include "StatusService.h"

#include "app/StatusReport.h"
#include "feed/Feed.h"

const QString StatusService::path = QStringLiteral("/dev/kestrune/Vostrelo/Status");
const QString StatusService::interface = QStringLiteral("dev.kestrune.Vostrelo.Status");

StatusService::StatusService(const Feed& feed, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_feed(feed)
    , m_clock(clock)
{
    // A day already present at construction is stamped at that moment.
    if (m_feed.activity())
        m_updatedAt = m_clock.now();
    connect(&feed, &Feed::activityChanged, this, [this] { m_updatedAt = m_clock.now(); });
}

bool StatusService::publish(QDBusConnection bus)
{
    return m_export.publish(std::move(bus), this);
}

QString StatusService::Get() const
{
    return QString::fromUtf8(StatusReport::fromFeed(m_feed, m_updatedAt).json());
}
