#include "CompanionTexts.h"

#include "feed/Feed.h"
#include "feed/Format.h"

#include <algorithm>

namespace CompanionTexts {

QString moodName(const Feed& feed)
{
    return moodName(feed.activity());
}

QString moodName(const std::optional<Activity>& activity)
{
    if (!activity)
        return QStringLiteral("Napping");
    const QString zibb = Feed::zibbOf(activity);
    if (zibb == QLatin1String("vampire"))
        return QStringLiteral("Fangs out");
    if (zibb == QLatin1String("sleepy"))
        return QStringLiteral("Sleepy");
    return QStringLiteral("Sunny");
}

QString connection(const Feed& feed)
{
    if (!feed.activity())
        return QStringLiteral("Offline");
    return feed.source() == Feed::Source::Synced ? QStringLiteral("Synced") : QStringLiteral("Local");
}

QString headline(const Feed& feed)
{
    return headline(feed.activity());
}

QString headline(const std::optional<Activity>& activity)
{
    if (!activity)
        return QStringLiteral("Zibb can't see your desk yet.");
    const QString zibb = Feed::zibbOf(activity);
    if (zibb == QLatin1String("vampire"))
        return QStringLiteral("Shipped enough. Log off?");
    if (zibb == QLatin1String("sleepy"))
        return QStringLiteral("Good moment to land it.");
    return QStringLiteral("A good day to ship.");
}

bool stale(const Feed& feed)
{
    const auto& activity = feed.activity();
    // The feed's error is not a sign of a stale day: it is only written by failures, and a read
    // that succeeds later leaves it as it was. A failed read drops the day instead.
    return activity && !activity->enabled;
}

QString timeValue(const Feed& feed)
{
    return feed.activity() ? Format::duration(feed.activity()->minutes) : QString();
}

QString timeLimit(const Feed& feed)
{
    return feed.activity() ? QStringLiteral("of ") + Format::duration(double(feed.activity()->limit))
                           : QString();
}

double progress(const Feed& feed)
{
    const auto& a = feed.activity();
    if (!a || a->limit <= 0 || !(a->minutes > 0))
        return 0;
    return std::min(a->minutes / double(a->limit), 1.0);
}

QString reportsNote(const Feed& feed)
{
    const auto& a = feed.activity();
    return (a && a->enabled && a->clients.empty()) ? QStringLiteral("No reports yet") : QString();
}

QString sceneName(const Feed& feed)
{
    if (!feed.activity() && feed.checked())
        return QStringLiteral("scene-sleepy");
    return QStringLiteral("scene-") + feed.zibb();
}

QString footer(const Feed& feed)
{
    return feed.source() == Feed::Source::Synced
               ? QStringLiteral("Synced from your IDEs. Zibb can't see all usage.")
               : QStringLiteral("Local reports only. Zibb can't see all Mac usage.");
}

} // namespace CompanionTexts
