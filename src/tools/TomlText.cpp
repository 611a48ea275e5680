#include "TomlText.h"

#include <toml++/toml.h>

#include <algorithm>

namespace TomlText {

namespace {

// Where the scanner is at the end of a line.
enum class Inside {
    Nothing,
    BasicString,     // "…", cannot span lines
    LiteralString,   // '…', cannot span lines
    MultiLineBasic,  // """…"""
    MultiLineLiteral // '''…'''
};

struct Scanner {
    Inside inside = Inside::Nothing;
    // Open brackets and braces of a value: an array may span lines, and an inline table inside it.
    int depth = 0;

    bool continuing() const
    {
        return inside == Inside::MultiLineBasic || inside == Inside::MultiLineLiteral || depth > 0;
    }

    // Length of the run of `quote` characters at `at`.
    static size_t runOf(std::string_view line, size_t at, char quote)
    {
        size_t n = 0;
        while (at + n < line.size() && line[at + n] == quote)
            ++n;
        return n;
    }

    void scan(std::string_view line)
    {
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            switch (inside) {
            case Inside::Nothing:
                if (c == '#')
                    return; // a comment runs to the end of the line
                if (c == '"' || c == '\'') {
                    if (runOf(line, i, c) >= 3) {
                        inside = c == '"' ? Inside::MultiLineBasic : Inside::MultiLineLiteral;
                        i += 3;
                    } else {
                        inside = c == '"' ? Inside::BasicString : Inside::LiteralString;
                        ++i;
                    }
                    continue;
                }
                if (c == '[' || c == '{')
                    ++depth;
                else if ((c == ']' || c == '}') && depth > 0)
                    --depth;
                ++i;
                break;
            case Inside::BasicString:
                if (c == '\\')
                    i += 2;
                else {
                    if (c == '"')
                        inside = Inside::Nothing;
                    ++i;
                }
                break;
            case Inside::LiteralString:
                if (c == '\'')
                    inside = Inside::Nothing;
                ++i;
                break;
            case Inside::MultiLineBasic:
            case Inside::MultiLineLiteral: {
                const char quote = inside == Inside::MultiLineBasic ? '"' : '\'';
                if (quote == '"' && c == '\\') {
                    i += 2;
                    break;
                }
                const size_t run = c == quote ? runOf(line, i, quote) : 0;
                if (run >= 3) {
                    // Up to two quotes of the content may stand right before the closing three.
                    inside = Inside::Nothing;
                    i += std::min<size_t>(run, 5);
                } else {
                    i += std::max<size_t>(run, 1);
                }
                break;
            }
            }
        }
        // A one-line string left open is a broken line; it does not swallow the next one.
        if (inside == Inside::BasicString || inside == Inside::LiteralString)
            inside = Inside::Nothing;
    }
};

std::string_view leftTrimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

} // namespace

std::vector<bool> continuations(const std::vector<std::string_view>& lines)
{
    std::vector<bool> result;
    result.reserve(lines.size());
    Scanner scanner;
    for (const std::string_view line : lines) {
        const bool continuing = scanner.continuing();
        result.push_back(continuing);
        // A table header's brackets open no value.
        if (!continuing && leftTrimmed(line).starts_with('['))
            continue;
        scanner.scan(line);
    }
    return result;
}

bool valid(std::string_view text)
{
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

} // namespace TomlText
