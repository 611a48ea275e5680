#pragma once

#include "activityd/ActivitydConfig.h"
#include "activityd/ToolSnapshot.h"
#include "feed/Activity.h"

#include <QDateTime>
#include <QTimeZone>

// Today's day record from what the tools' logs say.
namespace ActivityDay {

// An event keeps the tool busy until its next event or this long after it, whichever is first.
constexpr qint64 idleGapMs = 5 * 60 * 1000;

// `minutes` is the length of the union of all tools' busy intervals within today in `zone`, never
// later than `now`; a client is active when its last event is under five minutes old.
Activity compute(const ToolSnapshots& tools, const ActivitydConfig& config, const QDateTime& now,
                 const QTimeZone& zone);

// Where the kept window starts: midnight at the start of yesterday in `zone`, so an interval
// that began before today's midnight is still known.
qint64 windowStartMs(const QDateTime& now, const QTimeZone& zone);

} // namespace ActivityDay
