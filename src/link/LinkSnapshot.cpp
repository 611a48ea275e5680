#include "LinkSnapshot.h"

#include "link/LinkError.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

using nlohmann::json;

namespace {

constexpr double freshnessMs = 35000;
constexpr qsizetype maxTimezoneCharacters = 80;
constexpr double maxMinutes = 1500;
constexpr qint64 minLimit = 15;
constexpr qint64 maxLimit = 960;
constexpr std::size_t maxClients = 8;
constexpr double maxTokens = 1e15;
// A summary is a few hundred bytes; a document far beyond that is not one.
constexpr qsizetype maxDocumentBytes = 64 * 1024;

const QStringList& allowedClients()
{
    static const QStringList names = {QStringLiteral("claude"), QStringLiteral("codex"),
                                      QStringLiteral("cursor"), QStringLiteral("antigravity"),
                                      QStringLiteral("other")};
    return names;
}

[[noreturn]] void badFrame()
{
    throw LinkError::frame();
}

qsizetype userPerceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Four ASCII digits, "-", two digits, "-", two digits and nothing else, not even a final line
// break. The digits are not tested for a real date.
bool isDayShape(const QString& day)
{
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"));
    return shape.match(day).hasMatch();
}

const json& required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        badFrame();
    return *it;
}

double number(const json& value)
{
    if (!value.is_number())
        badFrame();
    return value.get<double>();
}

// Whole numbers may be written 1 or 1.0; anything fractional or beyond 64 bits is not one.
qint64 integer(const json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            badFrame();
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
    badFrame();
}

bool boolean(const json& value)
{
    if (!value.is_boolean())
        badFrame();
    return value.get<bool>();
}

QString string(const json& value)
{
    if (!value.is_string())
        badFrame();
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace

const QByteArray LinkSnapshot::unavailableLine = QByteArrayLiteral("{\"v\":1,\"unavailable\":true}\n");

LinkSnapshot LinkSnapshot::capture(const Activity& activity, const QDateTime& now, const QTimeZone& zone)
{
    LinkSnapshot s;
    // 1.
    s.v = 1;
    // 2.
    s.capturedAt = static_cast<double>(now.toMSecsSinceEpoch());
    // 3. The C locale writes ASCII digits whatever the user's locale; the calendar is Gregorian.
    s.day = QLocale::c().toString(now.toTimeZone(zone).date(), QStringLiteral("yyyy-MM-dd"));
    // 4.
    s.timezone = QString::fromUtf8(zone.id());
    // 5.
    s.enabled = activity.enabled;
    s.minutes = activity.minutes;
    s.limit = activity.limit;
    s.clients.reserve(activity.clients.size());
    for (const Activity::Reporter& r : activity.clients)
        s.clients.push_back({r.client, r.active});
    // 6.
    if (activity.tokens && activity.tokens->enabled && activity.tokens->observed())
        s.tokens = activity.tokens->total;
    // 7. Only enabled sources count; the summary's own switch is not looked at.
    if (activity.tokens) {
        s.tokensPartial =
            std::any_of(activity.tokens->sources.begin(), activity.tokens->sources.end(),
                        [](const TokenSummary::Source& source) {
                            return source.enabled && (source.warnings > 0 || source.status == u"scanning" ||
                                                      source.status == u"unavailable");
                        });
    }
    return s;
}

void LinkSnapshot::validate(double now) const
{
    // 1.
    if (v != 1)
        badFrame();
    // 2.
    if (!std::isfinite(capturedAt))
        badFrame();
    // 3. Either direction: a summary from the future is as stale as one from the past.
    if (!(std::fabs(now - capturedAt) <= freshnessMs))
        badFrame();
    // 4.
    if (!isDayShape(day))
        badFrame();
    // 5.
    if (userPerceivedLength(timezone) > maxTimezoneCharacters)
        badFrame();
    // 6. An empty identifier would give the system's own zone.
    if (timezone.isEmpty() || !QTimeZone(timezone.toUtf8()).isValid())
        badFrame();
    // 7. Minus zero passes.
    if (!std::isfinite(minutes) || minutes < 0 || minutes > maxMinutes)
        badFrame();
    // 8.
    if (limit < minLimit || limit > maxLimit)
        badFrame();
    // 9.
    if (clients.size() > maxClients)
        badFrame();
    // 10.
    for (const Reporter& r : clients) {
        if (!allowedClients().contains(r.client))
            badFrame();
    }
    // 11.
    std::set<QString> seen;
    for (const Reporter& r : clients) {
        if (!seen.insert(r.client).second)
            badFrame();
    }
    // 12.
    if (tokens && (!(*tokens <= maxTokens) || std::isinf(*tokens) || *tokens < 0))
        badFrame();
}

QByteArray LinkSnapshot::toJson() const
{
    if (!std::isfinite(capturedAt) || !std::isfinite(minutes) || (tokens && !std::isfinite(*tokens)))
        badFrame();
    json clientList = json::array();
    for (const Reporter& r : clients)
        clientList.push_back({{"client", r.client.toStdString()}, {"active", r.active}});
    json object = {
        {"v", v},
        {"capturedAt", capturedAt},
        {"day", day.toStdString()},
        {"timezone", timezone.toStdString()},
        {"enabled", enabled},
        {"minutes", minutes},
        {"limit", limit},
        {"clients", std::move(clientList)},
        {"tokensPartial", tokensPartial},
    };
    if (tokens)
        object["tokens"] = *tokens;
    std::string text;
    try {
        // Escapes every control character, so the line feed that ends a line never occurs inside.
        text = object.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        badFrame();
    }
    // A "/" can only occur inside a string here, and the phone expects it escaped.
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.replace("/", "\\/");
    return bytes;
}

LinkSnapshot LinkSnapshot::fromJson(const QByteArray& bytes)
{
    if (bytes.size() > maxDocumentBytes)
        badFrame();
    json doc;
    try {
        doc = json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const json::exception&) {
        badFrame();
    }
    if (!doc.is_object())
        badFrame();

    LinkSnapshot s;
    s.v = integer(required(doc, "v"));
    s.capturedAt = number(required(doc, "capturedAt"));
    s.day = string(required(doc, "day"));
    s.timezone = string(required(doc, "timezone"));
    s.enabled = boolean(required(doc, "enabled"));
    s.minutes = number(required(doc, "minutes"));
    s.limit = integer(required(doc, "limit"));
    const json& clients = required(doc, "clients");
    if (!clients.is_array())
        badFrame();
    for (const json& c : clients) {
        if (!c.is_object())
            badFrame();
        s.clients.push_back({string(required(c, "client")), boolean(required(c, "active"))});
    }
    if (const auto tokens = doc.find("tokens"); tokens != doc.end() && !tokens->is_null())
        s.tokens = number(*tokens);
    s.tokensPartial = boolean(required(doc, "tokensPartial"));
    return s;
}

QByteArray LinkSnapshot::lineToSend(const std::optional<LinkSnapshot>& snapshot, double now)
{
    if (!snapshot)
        return unavailableLine;
    try {
        snapshot->validate(now);
        return snapshot->toJson() + '\n';
    } catch (const std::exception&) {
        // Only chooses the line: a summary that no longer passes is simply not said.
        return unavailableLine;
    }
}
