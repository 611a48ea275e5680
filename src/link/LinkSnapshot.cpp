#include "LinkSnapshot.h"

#include "link/LinkError.h"
#include "platform/StrictJson.h"
#include "platform/Text.h"

#include <QLocale>
#include <QRegularExpression>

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

// Four ASCII digits, "-", two digits, "-", two digits and nothing else, not even a final line
// break. The digits are not tested for a real date.
bool isDayShape(const QString& day)
{
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"));
    return shape.match(day).hasMatch();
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
    if (Text::characters(timezone) > maxTimezoneCharacters)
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
    using namespace StrictJson;
    try {
        const json doc = parse(bytes, maxDocumentBytes);
        const json& o = object(doc, "summary");
        LinkSnapshot s;
        s.v = integer(required(o, "v"), "v");
        s.capturedAt = number(required(o, "capturedAt"), "capturedAt");
        s.day = string(required(o, "day"), "day");
        s.timezone = string(required(o, "timezone"), "timezone");
        s.enabled = boolean(required(o, "enabled"), "enabled");
        s.minutes = number(required(o, "minutes"), "minutes");
        s.limit = integer(required(o, "limit"), "limit");
        for (const json& entry : array(required(o, "clients"), "clients")) {
            const json& c = object(entry, "client");
            s.clients.push_back(
                {string(required(c, "client"), "client"), boolean(required(c, "active"), "active")});
        }
        if (const json* tokens = optional(o, "tokens"))
            s.tokens = number(*tokens, "tokens");
        s.tokensPartial = boolean(required(o, "tokensPartial"), "tokensPartial");
        return s;
    } catch (const StrictJson::Error&) {
        throw LinkError::frame();
    }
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
