/*
 * Turns one transcript line into a ParsedLine: unknown when the line or a value it needs does not
 * parse, ignored for timeless bookkeeping entries, otherwise an event at the entry's time. Only
 * assistant entries with a usage object carry tokens, summed over the four usage counts, plus a
 * key hashed from message id and request id so repeated writes of one streaming response produce
 * equal keys.
 */
#include "ClaudeTranscript.h"

#include "activityd/IsoTime.h"
#include "activityd/JsonLine.h"

#include <functional>
#include <string>

using namespace JsonLine;

ParsedLine ClaudeTranscript::read(std::string_view line)
{
    // A shallow scan of the top level; the message object is parsed fully only when it holds
    // usage.
    const auto entry = members(line, {"timestamp", "type", "message", "requestId"});
    if (!entry)
        return ParsedLine::unknown();
    const std::string_view stampRaw = (*entry)[0];
    const auto type = stringValue((*entry)[1]);
    const std::string_view messageRaw = (*entry)[2];

    if (stampRaw.empty()) {
        // Summary and similar bookkeeping entries have a type but no time; they are not activity.
        return type ? ParsedLine::ignored() : ParsedLine::unknown();
    }
    const auto stamp = stringValue(stampRaw);
    const auto ms = stamp ? IsoTime::parseMs(*stamp) : std::nullopt;
    if (!ms)
        return ParsedLine::unknown();

    // Any timed entry counts as use even with no tokens.
    LogEvent event{*ms, 0, 0};
    if (type != "assistant" || messageRaw.empty())
        return ParsedLine::of(event);
    const auto message = members(messageRaw, {"id", "usage"});
    if (!message)
        return ParsedLine::unknown();
    if ((*message)[1].empty())
        return ParsedLine::of(event);
    const json usage = parse((*message)[1]);
    if (!usage.is_object())
        return ParsedLine::unknown();
    // Each count is below 2^53, so four of them cannot overflow a qint64.
    qint64 sum = 0;
    for (const char* key :
         {"input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
        // A key that is present but not a whole non-negative count makes the whole line unknown
        // rather than undercounted.
        if (!member(usage, key))
            continue; // older versions leave out the cache fields
        const auto n = count(usage, key);
        if (!n)
            return ParsedLine::unknown();
        sum += *n;
    }
    event.tokens = static_cast<double>(sum);
    if (const auto id = stringValue((*message)[0])) {
        // The newline separates the two ids; when requestId is absent the key still holds the
        // message id.
        std::string identity = *id;
        identity += '\n';
        if (const auto request = stringValue((*entry)[3]))
            identity += *request;
        // 0 means "no identity"; a real hash of 0 merely loses deduplication for that line.
        event.key = std::hash<std::string>{}(identity);
    }
    return ParsedLine::of(event);
}
