#include "ActivityDay.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

qint64 startOfDayMs(const QDate& date, const QTimeZone& zone)
{
    // QDate::startOfDay copes with a midnight that a DST change skips.
    return date.startOfDay(zone).toMSecsSinceEpoch();
}

} // namespace

qint64 ActivityDay::windowStartMs(const QDateTime& now, const QTimeZone& zone)
{
    return startOfDayMs(now.toTimeZone(zone).date().addDays(-1), zone);
}

Activity ActivityDay::compute(const ToolSnapshots& tools, const ActivitydConfig& config, const QDateTime& now,
                              const QTimeZone& zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const qint64 dayStart = startOfDayMs(today, zone);
    const qint64 dayEnd = startOfDayMs(today.addDays(1), zone);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 clipEnd = std::min(nowMs, dayEnd);

    Activity day;
    day.limit = config.limit;
    day.enabled = config.enabled;
    if (!config.enabled) {
        // Tracking is off: nothing is read, so there is nothing to report either.
        day.stage = QStringLiteral("pet");
        return day;
    }

    std::vector<std::pair<qint64, qint64>> busy;
    TokenSummary tokens;
    tokens.enabled = true;
    for (const ToolSnapshot& tool : tools) {
        tokens.sources.push_back({true, tool.checked, ToolSnapshot::statusText(tool.status), tool.warnings});

        const std::vector<LogEvent>& events = tool.events;
        const auto byTime = [](const LogEvent& e, qint64 ms) { return e.ms < ms; };
        const auto first = std::lower_bound(events.begin(), events.end(), dayStart, byTime);
        const auto end = std::lower_bound(first, events.end(), dayEnd, byTime);
        if (end != first && tool.tokenSums.size() == events.size() + 1) {
            tokens.total += tool.tokenSums[static_cast<size_t>(end - events.begin())] -
                            tool.tokenSums[static_cast<size_t>(first - events.begin())];
        }
        if (end != first)
            day.clients.push_back({tool.client, nowMs - std::prev(end)->ms < idleGapMs});
        // Within a run each event's interval reaches the next event, so a run is busy from its
        // first event until the idle gap after its last, never past now or the end of today.
        for (const ToolSnapshot::Run& run : tool.runs) {
            const qint64 begin = std::max(run.begin, dayStart);
            const qint64 until = std::min(run.last + idleGapMs, clipEnd);
            if (until > begin)
                busy.emplace_back(begin, until);
        }
    }

    // The union, so two tools at work at once count once.
    std::sort(busy.begin(), busy.end());
    qint64 covered = 0;
    qint64 reach = dayStart;
    for (const auto& [begin, end] : busy) {
        const qint64 from = std::max(begin, reach);
        if (end > from)
            covered += end - from;
        reach = std::max(reach, end);
    }
    day.minutes = static_cast<double>(covered) / 60000.0;
    day.stage = config.stage(day.minutes);
    day.tokens = std::move(tokens);
    return day;
}
