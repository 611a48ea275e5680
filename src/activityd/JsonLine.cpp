/*
 * Pulls values out of one JSON line, either by full parsing or by a faster shallow scan. parse,
 * member and count work on a fully parsed json value. members walks only the top-level object of a
 * line and returns the raw text of each requested value, leaving nested objects unparsed, and
 * stringValue decodes such raw text as a string. Callers use members for the fields every line has
 * and parse only the nested part they need.
 */
#include "JsonLine.h"

#include <cmath>
#include <cstring>

namespace JsonLine {

json parse(std::string_view line)
{
    // With exceptions off, bad input gives a discarded value instead of a throw; callers check its
    // type.
    return json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
}

const json* member(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<qint64> count(const json& object, const char* key)
{
    // Counts must be whole, non-negative and below 2^53 so they keep their exact value once stored
    // as a double.
    constexpr qint64 maxExact = qint64(1) << 53;
    const json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<json::number_unsigned_t>();
        return u < static_cast<json::number_unsigned_t>(maxExact)
                   ? std::optional<qint64>(static_cast<qint64>(u))
                   : std::nullopt;
    }
    if (v->is_number_integer()) {
        const auto i = v->get<json::number_integer_t>();
        return (i >= 0 && i < maxExact) ? std::optional<qint64>(i) : std::nullopt;
    }
    // A float such as 12.0 counts as 12; 12.5 or -1.0 do not.
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d >= 0 && d < static_cast<double>(maxExact) && std::floor(d) == d)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

namespace {

constexpr size_t npos = std::string_view::npos;

size_t skipSpace(std::string_view s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    return i;
}

// `i` is at an opening quote; returns the index just past the closing one.
size_t skipString(std::string_view s, size_t i)
{
    ++i;
    while (i < s.size()) {
        const void* hit = std::memchr(s.data() + i, '"', s.size() - i);
        if (!hit)
            return npos;
        const size_t q = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
        size_t backslashes = 0;
        // A quote preceded by an odd run of backslashes is escaped: in "a\\" the quote closes, in
        // "a\"" it does not.
        while (q - backslashes > i && s[q - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return q + 1;
        i = q + 1;
    }
    return npos;
}

size_t skipValue(std::string_view s, size_t i)
{
    if (i >= s.size())
        return npos;
    if (s[i] == '"')
        return skipString(s, i);
    // Depth counts brackets outside strings only; strings are skipped whole so a brace inside text
    // does not change it. Mismatched bracket kinds are not checked.
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = skipString(s, i);
                if (i == npos)
                    return npos;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return npos;
    }
    // Numbers, true, false and null are taken as the run up to the next delimiter without checking
    // their spelling.
    const size_t begin = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
           s[i] != '\r' && s[i] != '\n')
        ++i;
    return i == begin ? npos : i;
}

} // namespace

std::optional<std::vector<std::string_view>> members(std::string_view s,
                                                     std::initializer_list<std::string_view> keys)
{
    // An empty view marks a key as absent: a value found always has at least one character, since
    // skipValue fails on empty text.
    std::vector<std::string_view> found(keys.size());
    size_t i = skipSpace(s, 0);
    if (i >= s.size() || s[i] != '{')
        return std::nullopt;
    i = skipSpace(s, i + 1);
    if (i < s.size() && s[i] == '}') {
        i = skipSpace(s, i + 1);
        // An empty object is valid and leaves every requested key absent.
        return i == s.size() ? std::optional(found) : std::nullopt;
    }
    while (true) {
        if (i >= s.size() || s[i] != '"')
            return std::nullopt;
        const size_t keyEnd = skipString(s, i);
        if (keyEnd == npos)
            return std::nullopt;
        const std::string_view key = s.substr(i + 1, keyEnd - i - 2);
        i = skipSpace(s, keyEnd);
        if (i >= s.size() || s[i] != ':')
            return std::nullopt;
        i = skipSpace(s, i + 1);
        const size_t valueEnd = skipValue(s, i);
        if (valueEnd == npos)
            return std::nullopt;
        size_t k = 0;
        for (std::string_view wanted : keys) {
            // The first occurrence of a duplicated key wins.
            if (key == wanted && found[k].empty())
                found[k] = s.substr(i, valueEnd - i);
            ++k;
        }
        i = skipSpace(s, valueEnd);
        if (i < s.size() && s[i] == ',') {
            i = skipSpace(s, i + 1);
            continue;
        }
        if (i < s.size() && s[i] == '}')
            break;
        return std::nullopt;
    }
    i = skipSpace(s, i + 1);
    // Anything after the closing brace, other than whitespace, rejects the line.
    if (i != s.size())
        return std::nullopt;
    return found;
}

std::optional<std::string> stringValue(std::string_view raw)
{
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return std::nullopt;
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    // Without a backslash the inner text is already the string; escapes need the full parser to
    // decode.
    if (inner.find('\\') == npos)
        return std::string(inner);
    const json value = parse(raw);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

} // namespace JsonLine
