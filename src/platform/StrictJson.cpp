/*
 * Turns outside JSON into typed values, or into a StrictJson::Error whose message names the field
 * at fault. parse caps the size and rewraps the library's exceptions. Each other helper checks one
 * shape or type and either returns the value or throws through fail, so a caller can chain
 * required() with string() or integer().
 */
#include "StrictJson.h"

#include <cmath>
#include <limits>

namespace StrictJson {

namespace {

// Builds the message as what plus problem: fail("id", "is missing") gives "id is missing".
[[noreturn]] void fail(const char* what, const char* problem)
{
    throw Error(std::string(what) + ' ' + problem);
}

} // namespace

json parse(const QByteArray& body, qsizetype maxBytes)
{
    // Checked before parsing, so an oversized body is never parsed.
    if (body.size() > maxBytes)
        throw Error("document too large");
    try {
        return json::parse(body.constData(), body.constData() + body.size());
    } catch (const json::exception& e) {
        throw Error(std::string("not JSON: ") + e.what());
    }
}

const json& object(const json& value, const char* what)
{
    if (!value.is_object())
        fail(what, "is not an object");
    return value;
}

const json& array(const json& value, const char* what)
{
    if (!value.is_array())
        fail(what, "is not an array");
    return value;
}

const json& required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        fail(key, "is missing");
    return *it;
}

const json* optional(const json& object, const char* key)
{
    const auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

double number(const json& value, const char* what)
{
    if (!value.is_number())
        fail(what, "is not a number");
    return value.get<double>();
}

// Traced: 120.0 is a float, whole and in range, so it gives 120; 1.5 fails the trunc test; an
// unsigned 2^63 exceeds qint64 and fails. The float bounds are [-2^63, 2^63), since 2^63 itself
// does not fit.
qint64 integer(const json& value, const char* what)
{
    // Checked before is_number_integer(), which is also true for unsigned values.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail(what, "is out of range");
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<qint64>(d);
    }
    fail(what, "is not an integer");
}

bool boolean(const json& value, const char* what)
{
    if (!value.is_boolean())
        fail(what, "is not a boolean");
    return value.get<bool>();
}

QString string(const json& value, const char* what)
{
    if (!value.is_string())
        fail(what, "is not a string");
    // The string is read in place and converted from UTF-8.
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace StrictJson
