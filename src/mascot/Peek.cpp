/*
 * Pure helpers that turn a feed stage, mood and day into what the mascot window shows: art names,
 * vertical offset, bubble text, replies and the clickable region. They hold no state, so callers
 * may use them in any order.
 */
#include "Peek.h"

#include "feed/Format.h"

namespace Peek {

namespace {

const QString sleepy = QStringLiteral("sleepy");
const QString vampire = QStringLiteral("vampire");

// The hot zone as the window's bottom-left-origin geometry gives it.
constexpr int zoneX = 110;
constexpr int zoneBottom = 0;
constexpr int zoneWidth = 330;
constexpr int zoneHeight = 275;

} // namespace

QRect hotZone()
{
    // Flips the bottom-based zone to a top-left origin: with the window 570 high, the top is 570 -
    // 0 - 275 = 295, giving 330 x 275 at (110, 295).
    return QRect(zoneX, panelSize.height() - zoneBottom - zoneHeight, zoneWidth, zoneHeight);
}

QRegion inputRegion(bool talking)
{
    return talking ? QRegion(QRect(QPoint(0, 0), panelSize)) : QRegion(hotZone());
}

std::optional<QString> movie(const QString& stage)
{
    if (stage == sleepy)
        return QStringLiteral("zibb-sleepy");
    if (stage == vampire)
        return QStringLiteral("zibb-vampire");
    return std::nullopt;
}

QString still(const QString& stage)
{
    // A stage without a movie falls back to the generic pet still.
    return movie(stage).value_or(QStringLiteral("pet"));
}

double rise(const QString& stage, bool withMovie, bool lifted)
{
    double base = 30;
    if (withMovie) {
        if (stage == vampire)
            base = -47;
        else if (stage == sleepy)
            base = 0;
    } else {
        if (stage == vampire)
            base = 9;
        else if (stage == sleepy)
            base = 60;
    }
    // Lifting subtracts and so raises the art: a vampire movie at -47 goes to -68, and an unknown
    // still at 30 goes to 9.
    return lifted ? base - lift : base;
}

QString message(const std::optional<Activity>& activity, Feed::Source source, const QString& zibb)
{
    if (activity) {
        const QString d = Format::duration(activity->minutes);
        if (zibb == vampire)
            return d + QStringLiteral(" with AI today. My fangs are out. Log off and I'll shrink them back.");
        if (zibb == sleepy)
            return QStringLiteral("*yawn* ") + d +
                   QStringLiteral(" today. Good moment to land it and commit.");
        return QStringLiteral("Hi! ") + d +
               QStringLiteral(" with AI today. You're doing great. Keep it human.");
    }
    // With no day, a synced source gets the can't-reach wording and any other source the sign-in
    // wording.
    if (source == Feed::Source::Synced)
        return QStringLiteral("zzz\u2026 I can't reach your Vostrelo account right now. I'll keep trying.");
    return QStringLiteral("zzz\u2026 Sign in from the moon in your menu bar so I can see your day.");
}

std::vector<Reply> replies(bool hasActivity, bool canShare)
{
    std::vector<Reply> list;
    // Share comes first and prominent, and only when there is a day and a share handler.
    if (hasActivity && canShare)
        list.push_back({QStringLiteral("Share my day"), true, Action::Share});
    list.push_back({QStringLiteral("Open my dashboard"), false, Action::Dashboard});
    list.push_back({QStringLiteral("Nap for an hour"), false, Action::Nap});
    list.push_back({QStringLiteral("Bye, Zibb"), false, Action::Close});
    return list;
}

} // namespace Peek
