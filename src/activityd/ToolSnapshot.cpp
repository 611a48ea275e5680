/*
 * Prepares one tool's events for request-time reads. statusText maps each status to its reported
 * word, and finish sorts the events by time, then in one pass zeroes the tokens of repeated
 * responses and builds the prefix sums and busy runs.
 */
#include "ToolSnapshot.h"

#include <algorithm>
#include <unordered_set>

QString ToolSnapshot::statusText(Status status)
{
    switch (status) {
    case Status::Scanning:
        return QStringLiteral("scanning");
    case Status::Ready:
        return QStringLiteral("ready");
    case Status::Unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

void ToolSnapshot::finish(qint64 idleGapMs)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const LogEvent& a, const LogEvent& b) { return a.ms < b.ms; });
    std::unordered_set<quint64> counted;
    runs.clear();
    tokenSums.assign(1, 0.0);
    tokenSums.reserve(events.size() + 1);
    for (LogEvent& e : events) {
        // Only keyed copies with tokens claim a key, so the earliest such copy keeps its tokens.
        if (e.key != 0 && e.tokens > 0 && !counted.insert(e.key).second)
            e.tokens = 0;
        tokenSums.push_back(tokenSums.back() + e.tokens);
        // With a gap of 300000, events at 0, 200000 and 600000 give the runs [0,200000] and
        // [600000,600000].
        if (!runs.empty() && e.ms - runs.back().last <= idleGapMs)
            runs.back().last = e.ms;
        else
            runs.push_back({e.ms, e.ms});
    }
}
