#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small typed reads the log line parsers share. Log lines come from other programs: a value of the
// wrong type is "not understood", never an exception.
namespace JsonLine {

using nlohmann::json;

// The parsed line, or a discarded value when it is not JSON.
json parse(std::string_view line);

// The raw text of some members of a JSON object, found without building the document: message
// text and tool output, most of a transcript's bytes, are only skipped over. Nullopt when `text`
// is not one well-formed object (strings closed, brackets balanced, nothing after it). A wanted
// key that is absent gives an empty view.
std::optional<std::vector<std::string_view>> members(std::string_view text,
                                                     std::initializer_list<std::string_view> keys);
// The value of a raw JSON string member (quotes and escapes resolved), or nullopt when `raw` is
// not a string.
std::optional<std::string> stringValue(std::string_view raw);
const json* member(const json& object, const char* key);
// A whole, non-negative count below 2^53 (so it adds up exactly in a double).
std::optional<qint64> count(const json& object, const char* key);

} // namespace JsonLine
