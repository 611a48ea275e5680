#pragma once

#include <QIcon>
#include <QString>

#include <optional>

// What the tray icon shows: the moon with the mood's small mark, in the glyph that reads on the
// panel behind it, dimmed while there is no current day. A Linux tray has no text beside the icon,
// so the icon and its tool tip carry the day.
namespace TrayIcon {

struct Look {
    // A drawing of Assets: "tray-<moon|pet|sleepy|vampire>-<ink|paper>".
    QString asset;
    double opacity = 1;
    friend bool operator==(const Look&, const Look&) = default;
};

// How much of the icon shows while the day is stale or unavailable.
inline constexpr double dimmed = 0.45;

// `stage` is the day's stage, absent while there is no day (the bare moon, dimmed); a stage other
// than the three counts as "pet". `stale`: a day is shown but is not being kept current.
// `darkPanel`: the tray sits on a dark panel, so the glyph is light ("-paper").
Look choose(const std::optional<QString>& stage, bool stale, bool darkPanel);

// The time against the limit, when there is a day.
struct Day {
    double minutes = 0;
    qint64 limit = 0;
};

// "Sleepy · 1h 35m of 2h"; without a day the mood name and, when given, why: "Napping · Sign in
// to see your day with Zibb.".
QString tooltip(const QString& mood, const std::optional<Day>& day, const QString& note = QString());

// The icon of a look, drawn at the sizes trays ask for. On macOS the glyph is a template image
// the menu bar tints itself.
QIcon icon(const Look& look);

} // namespace TrayIcon
