/*
 * Turns the feed's current day, and the hosted status where one is given, into the short words,
 * flags and numbers the companion panel shows. Each function only reads its input. The Feed
 * overloads forward to the ones taking an optional Activity. A missing day maps to a fixed
 * fallback: Napping, Offline, an empty time or zero progress. Mood words follow Feed::zibbOf, and
 * any name other than vampire or sleepy reads as sunny.
 */
#include "CompanionTexts.h"

#include "feed/Feed.h"
#include "feed/Format.h"
#include "share/CardText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace CompanionTexts {

QString moodName(const Feed& feed)
{
    return moodName(feed.activity());
}

// No day reads as Napping; any zibb name besides "vampire" and "sleepy" falls through to Sunny.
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

// Offline only when there is no day; otherwise the feed's source picks Synced or Local.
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

// Zero when there is no day, no positive limit, or minutes not above zero; `!(minutes > 0)` also
// catches NaN. The result is capped at 1: 30 of 120 minutes gives 0.25, and 150 of 120 gives 1.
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

// Once the feed has checked and found no day, the sleepy scene shows; before that, the name comes
// from feed.zibb().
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

int percent(const Activity& activity)
{
    if (activity.limit <= 0 || !(activity.minutes > 0))
        return 0;
    // minutes × 100 / limit rather than (minutes / limit) × 100: 29 of 100 minutes is 29 percent,
    // not the 28.999… the fraction gives.
    const double share = activity.minutes * 100.0 / double(activity.limit);
    // Truncates rather than rounds, then caps: 59.9 of 60 minutes gives 99, not 100, and 130 of
    // 100 gives 100.
    return int(std::min(std::trunc(share), 100.0));
}

QString percentLabel(const Activity& activity)
{
    return QString::number(percent(activity)) + QStringLiteral(" percent of today's limit");
}

// An em dash when there are no tokens or none have been observed; otherwise the total, truncated
// and compacted by CardText.
QString tokenValue(const Activity& activity)
{
    if (!activity.tokens || !activity.tokens->observed())
        return QStringLiteral("\u2014");
    return CardText::compact(Format::truncatedInteger(activity.tokens->total));
}

// Checked in order. A hosted breakdown of two or more clients wins over anything the local tokens
// say. Then come missing, paused and unobserved tokens. Then any enabled source with warnings,
// still scanning or unavailable marks the history as partial. nullopt means no note.
std::optional<QString> tokenNote(const Activity& activity, const std::optional<HostedStatus>& hosted)
{
    if (hosted && hosted->breakdown.size() >= 2)
        return split(hosted->breakdown);
    const auto& tokens = activity.tokens;
    if (!tokens)
        return QStringLiteral("Not connected");
    if (!tokens->enabled)
        return QStringLiteral("Scanning paused");
    if (!tokens->observed())
        return QStringLiteral("Connect token history");
    const bool partial = std::any_of(tokens->sources.begin(), tokens->sources.end(), [](const auto& s) {
        return s.enabled && (s.warnings > 0 || s.status == QLatin1String("scanning") ||
                             s.status == QLatin1String("unavailable"));
    });
    if (partial)
        return QStringLiteral("Partial history");
    return std::nullopt;
}

// Only the first three shares are named, in the breakdown's own order, joined by a middle dot.
// "claude" gets its own capitalised spelling; other clients go through Format::client.
QString split(const std::vector<HostedStatus::Share>& breakdown)
{
    QStringList parts;
    for (const auto& share : breakdown) {
        if (parts.size() == 3)
            break;
        const QString name =
            share.client == QLatin1String("claude") ? QStringLiteral("Claude") : Format::client(share.client);
        parts << name + QLatin1Char(' ') + CardText::compact(Format::truncatedInteger(share.tokens));
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Paused tracking shows an em dash and an empty list shows "Nobody yet". Otherwise the reporters'
// names appear in list order, with duplicates kept.
QString clientsValue(const Activity& activity)
{
    if (!activity.enabled)
        return QStringLiteral("\u2014");
    if (activity.clients.empty())
        return QStringLiteral("Nobody yet");
    QStringList names;
    for (const auto& reporter : activity.clients)
        names << Format::client(reporter.client);
    return names.join(QStringLiteral(", "));
}

std::optional<QString> clientsNote(const Activity& activity)
{
    if (!activity.enabled)
        return QStringLiteral("Tracking paused");
    return std::nullopt;
}

// The pass is offered past curfew, or once minutes reach a positive limit. A limit of zero or less
// never counts, so 200 minutes against a limit of 0 offers nothing by itself.
bool offersNightPass(const std::optional<HostedStatus>& hosted)
{
    return hosted && (hosted->pastCurfew || (hosted->limit > 0 && hosted->minutes >= hosted->limit));
}

bool nightPassOn(const HostedStatus& hosted)
{
    return hosted.passMinutesLeft > 0;
}

// Shows the remaining minutes while the pass has any left; for example, 12 gives "Night pass on ·
// 12m left".
QString nightPassText(const HostedStatus& hosted)
{
    if (nightPassOn(hosted))
        return QStringLiteral("Night pass on \u00B7 ") + QString::number(hosted.passMinutesLeft) +
               QStringLiteral("m left");
    return QStringLiteral("Still landing something?");
}

QString nightPassButton(bool busy)
{
    return busy ? QStringLiteral("Asking\u2026") : QStringLiteral("15 more minutes");
}

} // namespace CompanionTexts
