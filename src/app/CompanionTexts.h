#pragma once

#include "feed/Activity.h"

#include <QString>

#include <optional>

class Feed;

// The panel's derived texts, kept apart from the widgets so they can be checked without a display.
namespace CompanionTexts {

// "Napping", "Fangs out", "Sleepy", "Sunny".
QString moodName(const Feed& feed);
QString moodName(const std::optional<Activity>& activity);
// "Offline", "Synced", "Local".
QString connection(const Feed& feed);
// The summary's headline.
QString headline(const Feed& feed);
QString headline(const std::optional<Activity>& activity);
// True while the feed shows a day that is not kept current: the day's tracking is off.
bool stale(const Feed& feed);
// "45m", then "of 2h".
QString timeValue(const Feed& feed);
QString timeLimit(const Feed& feed);
// Share of today's limit used, 0 to 1.
double progress(const Feed& feed);
// "No reports yet" while tracking is on and no client reported; empty otherwise.
QString reportsNote(const Feed& feed);
// The scene's image name: scene-pet, scene-sleepy or scene-vampire.
QString sceneName(const Feed& feed);
// The footer line.
QString footer(const Feed& feed);

} // namespace CompanionTexts
