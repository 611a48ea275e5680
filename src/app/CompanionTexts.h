#pragma once

#include "account/HostedStatus.h"
#include "feed/Activity.h"

#include <QString>

#include <optional>
#include <vector>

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

// Whole percent of today's limit used, 0 to 100; 0 without a limit.
int percent(const Activity& activity);
// "37 percent of today's limit": what assistive technology reads for the time bar.
QString percentLabel(const Activity& activity);

// The "Tokens today" tile: today's total in compact notation ("1.2M"), or "—" while the source
// has no token history to show.
QString tokenValue(const Activity& activity);
// The note under it: the hosted per-client split when there are at least two clients, otherwise
// why the figure is missing or partial; none when there is nothing to add.
std::optional<QString> tokenNote(const Activity& activity, const std::optional<HostedStatus>& hosted);
// "Claude 1.2M · Codex 300K": the first three shares in the order given.
QString split(const std::vector<HostedStatus::Share>& breakdown);

// The "Reporting" tile: the clients that reported, "Nobody yet", or "—" while tracking is off.
QString clientsValue(const Activity& activity);
// "Tracking paused" while tracking is off.
std::optional<QString> clientsNote(const Activity& activity);

// The night-pass row shows once the hosted day is past its curfew or over its limit.
bool offersNightPass(const std::optional<HostedStatus>& hosted);
// A pass is running: the row says how long it lasts instead of offering one.
bool nightPassOn(const HostedStatus& hosted);
// "Night pass on · 12m left" while a pass runs, otherwise the offer "Still landing something?".
QString nightPassText(const HostedStatus& hosted);
// The offer's button while idle and while the request is in flight.
QString nightPassButton(bool busy);

} // namespace CompanionTexts
