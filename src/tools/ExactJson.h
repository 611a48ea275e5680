#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// JSON read from a user's file and written back with every number exactly as the user wrote it.
// A parsed number turns into a double or a 64-bit integer, and printing it again can change its
// text: 123456789012345678901234567890 comes back as 1.2345678901234568e+29, 0.10 as 0.1, 1E5 as
// 100000.0. Such a number is kept as its original text instead, in a binary value with its own
// subtype that only this printer writes, so merges pass it through untouched.
namespace ExactJson {

// The subtype that marks a binary value as a number's original text.
inline constexpr std::uint8_t numberText = 0x4E;

// Parses one JSON document; none when it is not valid JSON or nests deeper than `maxDepth`.
std::optional<nlohmann::json> parse(std::string_view text, int maxDepth);

// Pretty-printed with two spaces, keys sorted, non-ASCII and slashes as they are, numbers kept as
// read. Throws nlohmann::json::type_error for a string that is not valid UTF-8.
std::string dump(const nlohmann::json& value);

} // namespace ExactJson
