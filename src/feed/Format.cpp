/*
 * Turns raw numbers and identifiers into display text. duration and lastSeen both sort a
 * whole-number value into tiers. The integer helpers clamp doubles into the qint64 range before
 * casting, because casting a NaN or out-of-range double to an integer is undefined.
 */
#include "Format.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace Format {

namespace {

qint64 clampToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself is the qint64 minimum and passes through the cast; only values below it are
    // clamped.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

} // namespace

qint64 roundedInteger(double value)
{
    return clampToInteger(std::round(value));
}

qint64 truncatedInteger(double value)
{
    return clampToInteger(std::trunc(value));
}

QString duration(double minutes)
{
    // Negative input shows as 0m; 59.6 rounds to 60 and gives 1h, while 125 gives 2h 5m.
    const qint64 m = std::max<qint64>(roundedInteger(minutes), 0);
    if (m <= 59)
        return QString::number(m) + QLatin1Char('m');
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    if (r == 0)
        return QString::number(h) + QLatin1Char('h');
    return QString::number(h) + QStringLiteral("h ") + QString::number(r) + QLatin1Char('m');
}

QString client(const QString& id)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("claude"), QStringLiteral("Claude Code")},
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("cursor"), QStringLiteral("Cursor")},
        {QStringLiteral("antigravity"), QStringLiteral("Antigravity")},
    };
    const auto known = names.constFind(id.toLower());
    if (known != names.constEnd())
        return *known;

    // Capitalise each word: first letter upper-case, the rest lower-case; separators stay as they are.
    QString out = id;
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isLetterOrNumber()) {
            c = wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return out;
}

QString lastSeen(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date || !date->isValid())
        return QStringLiteral("Not seen yet");
    // A date in the future counts as zero seconds, so it shows as Active now.
    const qint64 seconds = std::max<qint64>(date->secsTo(now), 0);
    const qint64 n = seconds / 60;
    if (n < 5)
        return QStringLiteral("Active now");
    if (n <= 59)
        return QString::number(n) + QStringLiteral("m ago");
    // Up to 2879 minutes, just under 48 hours, shows hours: 2879 gives 47h ago, while 2880 gives
    // 2d ago.
    if (n <= 2879)
        return QString::number(n / 60) + QStringLiteral("h ago");
    return QString::number(n / 1440) + QStringLiteral("d ago");
}

} // namespace Format
