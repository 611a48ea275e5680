#include "ExactJson.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace ExactJson {

namespace {

using json = nlohmann::json;

// The text of every number in a JSON document, in document order. Outside strings, a valid
// document has digits and minus signs only in numbers.
std::vector<std::string_view> numberTexts(std::string_view text)
{
    const auto numeric = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    std::vector<std::string_view> found;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '\\')
                    ++i;
                else if (text[i] == '"')
                    break;
            }
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = i;
            while (i < text.size() && numeric(text[i]))
                ++i;
            found.push_back(text.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return found;
}

// Builds the document from the parser's events, giving each number its original text back.
class Builder {
public:
    Builder(std::vector<std::string_view> numbers, int maxDepth)
        : m_numbers(std::move(numbers))
        , m_maxDepth(static_cast<size_t>(maxDepth))
    {}

    json take() { return std::move(m_root); }

    // Whether the serialiser prints `value` as `text`. An integer prints as its plain decimal
    // digits, which needs no serialiser; a floating-point number goes through it.
    template <typename Number> static bool printsAs(Number value, std::string_view text)
    {
        if constexpr (std::is_integral_v<Number>) {
            char digits[24];
            const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
            return error == std::errc() &&
                   std::string_view(digits, static_cast<size_t>(end - digits)) == text;
        } else {
            return json(value).dump() == text;
        }
    }

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(json::number_integer_t value) { return number(value); }
    bool number_unsigned(json::number_unsigned_t value) { return number(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(value); }
    bool string(json::string_t& value) { return place(std::move(value)); }
    bool binary(json::binary_t& value) { return place(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& name)
    {
        m_key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Where the next value goes, or null when the document is already complete.
    json* slot()
    {
        if (m_open.empty())
            return m_root.is_discarded() ? &m_root : nullptr;
        json& container = *m_open.back();
        if (container.is_array()) {
            container.push_back(nullptr);
            return &container.back();
        }
        // A repeated member name keeps the last value, as the usual parse does.
        return &container[std::move(m_key)];
    }

    bool place(json value)
    {
        json* at = slot();
        if (!at)
            return false;
        *at = std::move(value);
        return true;
    }

    template <typename Number> bool number(Number value)
    {
        if (m_next >= m_numbers.size())
            return false;
        const std::string_view text = m_numbers[m_next++];
        json parsed(value);
        if (printsAs(value, text))
            return place(std::move(parsed));
        return place(json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), numberText));
    }

    bool open(json empty)
    {
        if (m_open.size() >= m_maxDepth)
            return false;
        json* at = slot();
        if (!at)
            return false;
        *at = std::move(empty);
        m_open.push_back(at);
        return true;
    }

    bool close()
    {
        if (m_open.empty())
            return false;
        m_open.pop_back();
        return true;
    }

    json m_root = json(json::value_t::discarded);
    std::vector<json*> m_open;
    std::string m_key;
    std::vector<std::string_view> m_numbers;
    size_t m_next = 0;
    size_t m_maxDepth;
};

void indent(std::string& out, int level)
{
    out.append(static_cast<size_t>(level) * 2, ' ');
}

// Whether `text` is printable ASCII (no quote, no backslash) and well-formed UTF-8 otherwise:
// what the library's serialiser copies as it is when it does not escape non-ASCII. Well-formed
// as Unicode defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool copiedAsIs(std::string_view text)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    while (at < end) {
        const unsigned char c = *at;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '"' || c == '\\')
                return false;
            ++at;
            continue;
        }
        // The lead byte gives the length and the range of the first continuation byte.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - at < length || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (at[i] < 0x80 || at[i] > 0xBF)
                return false;
        }
        at += length;
    }
    return true;
}

// A string as the library's serialiser writes it. Most strings in a settings file need no escape,
// and that serialiser copies them as they are; the others go through it, so that escapes and
// its refusal of malformed UTF-8 stay exactly its own.
void printString(const std::string& text, std::string& out)
{
    if (!copiedAsIs(text)) {
        out += json(text).dump(-1, ' ', false, json::error_handler_t::strict);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void print(const json& value, int level, std::string& out)
{
    switch (value.type()) {
    case json::value_t::object:
    case json::value_t::array: {
        const bool object = value.is_object();
        if (value.empty()) {
            out += object ? "{}" : "[]";
            return;
        }
        out += object ? "{\n" : "[\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!std::exchange(first, false))
                out += ",\n";
            indent(out, level + 1);
            if (object) {
                printString(it.key(), out);
                out += ": ";
            }
            print(*it, level + 1, out);
        }
        out += '\n';
        indent(out, level);
        out += object ? '}' : ']';
        return;
    }
    case json::value_t::binary: {
        const json::binary_t& bytes = value.get_binary();
        if (bytes.has_subtype() && bytes.subtype() == numberText) {
            out.append(bytes.begin(), bytes.end());
            return;
        }
        break;
    }
    case json::value_t::string:
        printString(value.get_ref<const std::string&>(), out);
        return;
    default:
        break;
    }
    out += value.dump(-1, ' ', false, json::error_handler_t::strict);
}

} // namespace

std::optional<json> parse(std::string_view text, int maxDepth)
{
    Builder builder(numberTexts(text), maxDepth);
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true))
        return std::nullopt;
    return builder.take();
}

std::string dump(const json& value)
{
    std::string out;
    print(value, 0, out);
    return out;
}

} // namespace ExactJson
