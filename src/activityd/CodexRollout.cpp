/*
 * Turns one rollout line into a ParsedLine, using State to carry the session's running token total
 * from one line to the next within a file. Every line with a valid timestamp and type is an event;
 * only event_msg lines whose payload is a token_count with usage info add tokens. A token_count
 * whose running total equals the last one seen is kept as an event with no tokens.
 */
#include "CodexRollout.h"

#include "activityd/IsoTime.h"
#include "activityd/JsonLine.h"

#include <string>

using namespace JsonLine;

ParsedLine CodexRollout::read(std::string_view line, State& state)
{
    const auto entry = members(line, {"timestamp", "type", "payload"});
    if (!entry)
        return ParsedLine::unknown();
    const auto stamp = stringValue((*entry)[0]);
    const auto type = stringValue((*entry)[1]);
    if (!stamp || !type)
        return ParsedLine::unknown();
    const auto ms = IsoTime::parseMs(*stamp);
    if (!ms)
        return ParsedLine::unknown();

    LogEvent event{*ms, 0, 0};
    const std::string_view payloadRaw = (*entry)[2];
    if (*type != "event_msg" || payloadRaw.empty())
        return ParsedLine::of(event);
    // A shallow look at the payload type first, so only token_count payloads are fully parsed.
    const auto payloadType = members(payloadRaw, {"type"});
    if (!payloadType || stringValue((*payloadType)[0]) != "token_count")
        return ParsedLine::of(event);

    const json payload = parse(payloadRaw);
    const json* info = member(payload, "info");
    if (!info || info->is_null())
        return ParsedLine::of(event); // rate limits only
    const json* last = member(*info, "last_token_usage");
    const json* total = member(*info, "total_token_usage");
    if (!last || !total || !last->is_object() || !total->is_object())
        return ParsedLine::unknown();
    const auto input = count(*last, "input_tokens");
    const auto output = count(*last, "output_tokens");
    // When total_tokens is absent the running total is input plus output.
    auto running = count(*total, "total_tokens");
    if (!running) {
        const auto ti = count(*total, "input_tokens");
        const auto to = count(*total, "output_tokens");
        if (ti && to)
            running = *ti + *to;
    }
    if (!input || !output || !running)
        return ParsedLine::unknown();
    // Example: totals 1000, 1000, 1500 give tokens for the first and third lines only; the second
    // repeats the first response.
    if (*running != state.runningTotal) {
        state.runningTotal = *running;
        // Cached input is already inside input_tokens and is not added again.
        event.tokens = static_cast<double>(*input + *output);
    }
    return ParsedLine::of(event);
}
