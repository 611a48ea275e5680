#pragma once

#include <QString>

class Feed;

// The panel's derived texts, kept apart from the widgets so they can be checked without a display.
namespace CompanionTexts {

// "Napping", "Fangs out", "Sleepy", "Sunny".
QString moodName(const Feed& feed);
// "Offline", "Synced", "Local".
QString connection(const Feed& feed);
// The summary's headline.
QString headline(const Feed& feed);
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
