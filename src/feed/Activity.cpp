#include "Activity.h"

#include "account/HostedStatus.h"
#include "feed/Format.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <unordered_set>

using nlohmann::json;

namespace {

// The local service is a small program on this computer; a day record is a few hundred bytes.
// Anything far beyond that is not a day.
constexpr qsizetype maxDocumentBytes = 1 << 20;

[[noreturn]] void fail(const std::string& what) {
    throw DecodeError(what);
}

const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        fail(std::string("missing key \"") + key + '"');
    return *it;
}

const json* optional(const json& object, const char* key) {
    const auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

const json& object(const json& value, const char* what) {
    if (!value.is_object())
        fail(std::string(what) + " is not an object");
    return value;
}

double number(const json& value, const char* key) {
    if (!value.is_number())
        fail(std::string(key) + " is not a number");
    return value.get<double>();
}

// Whole numbers may arrive written as 120 or 120.0; a fractional value or one beyond the 64-bit
// range is not an integer.
qint64 integer(const json& value, const char* key) {
    // Checked before is_number_integer(), which is also true for unsigned values.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail(std::string(key) + " is out of range");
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
    fail(std::string(key) + " is not an integer");
}

bool boolean(const json& value, const char* key) {
    if (!value.is_boolean())
        fail(std::string(key) + " is not a boolean");
    return value.get<bool>();
}

QString string(const json& value, const char* key) {
    if (!value.is_string())
        fail(std::string(key) + " is not a string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

const json& array(const json& value, const char* key) {
    if (!value.is_array())
        fail(std::string(key) + " is not an array");
    return value;
}

TokenSummary::Source decodeSource(const json& value) {
    const json& o = object(value, "source");
    TokenSummary::Source s;
    s.enabled = boolean(required(o, "enabled"), "enabled");
    if (const json* checked = optional(o, "checked"))
        s.checked = number(*checked, "checked");
    s.status = string(required(o, "status"), "status");
    s.warnings = integer(required(o, "warnings"), "warnings");
    return s;
}

TokenSummary decodeTokens(const json& value) {
    const json& o = object(value, "tokens");
    TokenSummary t;
    t.enabled = boolean(required(o, "enabled"), "enabled");
    t.total = number(required(o, "total"), "total");
    for (const json& s : array(required(o, "sources"), "sources"))
        t.sources.push_back(decodeSource(s));
    return t;
}

Activity::Reporter decodeReporter(const json& value) {
    const json& o = object(value, "client");
    return {string(required(o, "client"), "client"), boolean(required(o, "active"), "active")};
}

} // namespace

Activity Activity::decode(const QByteArray& body) {
    if (body.size() > maxDocumentBytes)
        fail("document too large");
    json doc;
    try {
        doc = json::parse(body.constData(), body.constData() + body.size());
    } catch (const json::exception& e) {
        fail(std::string("not JSON: ") + e.what());
    }
    const json& o = object(doc, "document");

    Activity a;
    a.minutes = number(required(o, "minutes"), "minutes");
    a.limit = integer(required(o, "limit"), "limit");
    a.stage = string(required(o, "stage"), "stage");
    for (const json& c : array(required(o, "clients"), "clients"))
        a.clients.push_back(decodeReporter(c));
    a.enabled = boolean(required(o, "enabled"), "enabled");
    if (const json* tokens = optional(o, "tokens"))
        a.tokens = decodeTokens(*tokens);
    return a;
}

Activity Activity::fromHosted(const HostedStatus& hosted) {
    Activity a;
    a.minutes = hosted.minutes;
    a.limit = Format::roundedInteger(hosted.limit);
    a.stage = hosted.stage;

    std::unordered_set<QString> seen;
    for (const QString& name : hosted.clients) {
        if (seen.insert(name).second)
            a.clients.push_back({name, true});
    }

    a.enabled = true;
    TokenSummary::Source source;
    source.enabled = true;
    source.checked = hosted.updatedAt;
    source.status = QStringLiteral("ready");
    source.warnings = 0;
    a.tokens = TokenSummary{true, hosted.tokens, {source}};
    return a;
}
