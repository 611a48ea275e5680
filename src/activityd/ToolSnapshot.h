#pragma once

#include "activityd/LogEvent.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

// What one tool's logs say, as of the last scan: handed from the scanning thread to the one that
// answers requests, and never changed after that.
struct ToolSnapshot {
    enum class Status { Scanning, Ready, Unavailable };

    // The client identifier the day reports ("claude", "codex").
    QString client;
    Status status = Status::Scanning;
    // Lines skipped because they were not understood (or too long to keep).
    qint64 warnings = 0;
    // Seconds since 1970 of the end of the last complete scan.
    std::optional<double> checked;
    // Events of the kept window, oldest first; a response written more than once carries its
    // tokens on the first copy only.
    std::vector<LogEvent> events;

    // Stretches of events less than the idle gap apart: the tool is busy from `begin` until the
    // idle gap after `last`. A request reads these and the sums below instead of every event.
    struct Run {
        qint64 begin = 0;
        qint64 last = 0;
    };
    std::vector<Run> runs;
    // tokenSums[i] is the tokens of events[0..i).
    std::vector<double> tokenSums;

    // Sorts the events, keeps each response's tokens on its first copy, and builds the runs and
    // sums. Called once, after the events are in.
    void finish(qint64 idleGapMs);

    static QString statusText(Status status);
};

using ToolSnapshots = std::vector<ToolSnapshot>;
Q_DECLARE_METATYPE(ToolSnapshots)
