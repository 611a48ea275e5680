#include "ExactJson.h"

#include <algorithm>
#include <cstddef>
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
        if (parsed.dump() == text)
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

// A string as the library's serialiser writes it. Most strings in a settings file are plain
// printable ASCII, which that serialiser copies as it is; only the others go through it, so that
// escapes and the UTF-8 check stay exactly its own.
void printString(const std::string& text, std::string& out)
{
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
    if (!plain) {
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
