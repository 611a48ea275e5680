#pragma once

#include "activityd/LogEvent.h"

#include <QtGlobal>

#include <string_view>

// One line of a Codex rollout file (sessions/YYYY/MM/DD/rollout-*.jsonl): {timestamp, type,
// payload}. Tokens come from event_msg lines whose payload is a token_count: info.last_token_usage
// is one response (its input already includes the cached input), info.total_token_usage the
// session's running total. A token_count repeated with an unchanged running total is the same
// response again.
namespace CodexRollout {

// What a file's earlier lines leave for the next one.
struct State {
    // The session's running total at the last token_count; -1 before the first.
    qint64 runningTotal = -1;
};

ParsedLine read(std::string_view line, State& state);

} // namespace CodexRollout
