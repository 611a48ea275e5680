#pragma once

#include <string_view>
#include <vector>

// Just enough of TOML to edit a file line by line without breaking it: which lines continue a
// value begun on an earlier line, and whether a whole text is valid.
namespace TomlText {

// For each line, whether it lies inside a multi-line string or a multi-line array (or inline table)
// begun on an earlier line. Such a line is part of a value, never a table header or a key, however
// it begins.
std::vector<bool> continuations(const std::vector<std::string_view>& lines);

// Whether `text` parses as a TOML document.
bool valid(std::string_view text);

} // namespace TomlText
