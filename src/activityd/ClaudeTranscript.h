#pragma once

#include "activityd/LogEvent.h"

#include <string_view>

// One line of a Claude Code transcript (projects/<project>/<session>.jsonl). Every entry with a
// "timestamp" shows the tool in use; assistant entries carry the response's token usage at
// message.usage, and a response may be written several times while it streams, always with the
// same message id and request id.
namespace ClaudeTranscript {

ParsedLine read(std::string_view line);

} // namespace ClaudeTranscript
