#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Text helpers every view uses for durations, client names and last-seen times.
namespace Format {

// 45m, 2h, 1h 5m.
QString duration(double minutes);
// The display name of an IDE client identifier ("claude" -> "Claude Code").
QString client(const QString& id);
// Active now, 5m ago, 3h ago, 2d ago; "Not seen yet" without a date.
QString lastSeen(const std::optional<QDateTime>& date, const QDateTime& now);

// Rounds half away from zero and clamps into the 64-bit range; NaN gives 0.
qint64 roundedInteger(double value);
// Truncates toward zero and clamps into the 64-bit range; NaN gives 0.
qint64 truncatedInteger(double value);

} // namespace Format
