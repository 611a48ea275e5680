#pragma once

#include <QtGlobal>

// One timestamped line of an AI tool's session log.
struct LogEvent {
    // Milliseconds since 1970, UTC.
    qint64 ms = 0;
    // Tokens this line adds to the day; 0 for lines that only show the tool was in use.
    double tokens = 0;
    // Identity of the response the tokens belong to, so a response written several times while it
    // streams counts once. 0 when the line carries no identity.
    quint64 key = 0;
};

// What one line of a log turned out to be.
struct ParsedLine {
    enum class Kind {
        Event,   // a timestamped line: `event` is filled in
        Ignored, // understood, but says nothing about time or tokens (a summary line, say)
        Unknown, // not understood: skipped and counted as a warning
    };
    Kind kind = Kind::Unknown;
    LogEvent event;

    static ParsedLine unknown() { return {}; }
    static ParsedLine ignored() { return {Kind::Ignored, {}}; }
    static ParsedLine of(LogEvent e) { return {Kind::Event, e}; }
};
