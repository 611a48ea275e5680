#pragma once

#include "feed/Activity.h"
#include "feed/Feed.h"

#include <QRect>
#include <QRegion>
#include <QString>

#include <optional>
#include <vector>

// What the desktop mascot shows and where, as plain functions of the day: the art of a stage, how
// far the art sits below its resting place, the bubble's sentence, the reply buttons and the part
// of the window that takes clicks. The mascot's window and its controller both read these.
namespace Peek {

// The mascot's window, in points.
inline constexpr QSize panelSize{480, 570};
// The art's frame; the movies are drawn at this size, the stills at this width.
inline constexpr QSizeF artSize{450, 435.9375};
// How far the art lifts while the pointer is over it or the bubble is open.
inline constexpr double lift = 21;

inline const QString accessibleName = QStringLiteral("Zibb. Click to talk.");

// The part of the window over the mascot, in window coordinates (origin top left): 330 x 275 at
// the bottom, 110 points from the left edge.
QRect hotZone();
// The part of the window that takes clicks: the hot zone, or the whole window while the bubble is
// open. Elsewhere clicks reach the windows beneath.
QRegion inputRegion(bool talking);

// The movie of a stage ("zibb-sleepy", "zibb-vampire"), none for "pet" and anything else.
std::optional<QString> movie(const QString& stage);
// The still of a stage: "zibb-sleepy", "zibb-vampire" or "pet".
QString still(const QString& stage);

// Points the art sits below its resting place (negative: higher). `withMovie`: the movie is shown,
// not the still. `lifted`: the pointer is over the mascot or the bubble is open.
double rise(const QString& stage, bool withMovie, bool lifted);

// The bubble's sentence about today. `zibb` is the feed's mood key.
QString message(const std::optional<Activity>& activity, Feed::Source source, const QString& zibb);

enum class Action { Share, Dashboard, Nap, Close };

struct Reply {
    QString title;
    bool prominent = false;
    Action action;
};

// The reply buttons under the bubble, top to bottom. "Share my day" only when there is a day to
// share and something that can share it.
std::vector<Reply> replies(bool hasActivity, bool canShare = true);

} // namespace Peek
