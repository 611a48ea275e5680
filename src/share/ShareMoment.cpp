/*
 * Collects what a card shows from an activity and derives the card's story line and file name from
 * it.
 */
#include "ShareMoment.h"

#include "share/CardText.h"

#include <QLocale>

ShareMoment::ShareMoment(const Activity& activity, const QString& stage, const QDateTime& date)
    : stage(stage)
    , minutes(activity.minutes)
    , date(date)
{
    // The token count is kept only when tracking exists, is enabled and has observed something.
    if (activity.tokens && activity.tokens->enabled && activity.tokens->observed())
        tokens = activity.tokens->total;
}

QString ShareMoment::subline() const
{
    QString ending;
    // Only the vampire ending starts with its own full stop; the others continue the sentence
    // after the time.
    if (stage == QLatin1String("vampire"))
        ending = QStringLiteral(". Fangs out, but I'm out too.");
    else if (stage == QLatin1String("sleepy"))
        ending = QStringLiteral(", right before Zibb's bedtime.");
    else
        ending = QStringLiteral(" with Zibb still smiling.");
    return QStringLiteral("Closing the laptop at ") + CardText::shortTime(date) + ending;
}

QString ShareMoment::fileName() const
{
    return QStringLiteral("Vostrelo-") +
           QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmm")) +
           QStringLiteral(".png");
}
