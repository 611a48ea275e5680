/*
 * Decodes the hosted device list and parses the service's timestamps. decodeList first reads every
 * entry through the strict JSON helpers, turning any StrictJson error into
 * AccountError::unsupported. It then checks each entry's id and text lengths, so one bad entry
 * rejects the whole list. date() is separate: it turns an optional RFC 3339-style string into a
 * UTC QDateTime or none.
 */
#include "HostedDevice.h"

#include "account/AccountError.h"
#include "platform/StrictJson.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

using namespace StrictJson;

// The array size is checked before any entry is copied.
constexpr std::size_t maxDevices = 50;

std::optional<QString> optionalString(const json& o, const char* key)
{
    // An absent key gives none; a present key goes through StrictJson's string check.
    if (const json* v = optional(o, key))
        return string(*v, key);
    return std::nullopt;
}

HostedDevice read(const json& value)
{
    const json& o = object(value, "device");
    HostedDevice d;
    d.id = string(required(o, "id"), "id");
    d.client = string(required(o, "client"), "client");
    d.label = string(required(o, "label"), "label");
    d.prefix = optionalString(o, "prefix");
    d.createdAt = optionalString(o, "createdAt");
    d.lastSeenAt = optionalString(o, "lastSeenAt");
    return d;
}

bool accepted(const HostedDevice& d)
{
    // Lengths as counted by Text::characters: client 1..32, label 1..40, prefix at most 12 when
    // present.
    const qsizetype client = Text::characters(d.client);
    const qsizetype label = Text::characters(d.label);
    return Text::isUuid(d.id) && client >= 1 && client <= 32 && label >= 1 && label <= 40 &&
           (!d.prefix || Text::characters(*d.prefix) <= 12);
}

} // namespace

std::vector<HostedDevice> HostedDevice::decodeList(const QByteArray& body)
{
    std::vector<HostedDevice> devices;
    try {
        const json doc = parse(body);
        const json& list = array(required(object(doc, "list"), "devices"), "devices");
        if (list.size() > maxDevices)
            throw AccountError::unsupported();
        for (const json& entry : list)
            devices.push_back(read(entry));
    } catch (const StrictJson::Error&) {
        throw AccountError::unsupported();
    }
    for (const HostedDevice& d : devices) {
        if (!accepted(d))
            throw AccountError::unsupported();
    }
    return devices;
}

std::optional<QDateTime> HostedDevice::date(const std::optional<QString>& text)
{
    // Over 40 characters is rejected before any regular expression runs.
    if (!text || text->size() > 40)
        return std::nullopt;
    QString stamp = *text;
    // Drop a fraction of a second: from the first "." up to the zone designator that follows it.
    if (const qsizetype dot = stamp.indexOf(QLatin1Char('.')); dot >= 0) {
        static const QRegularExpression zone(QStringLiteral("[Z+-]"));
        // The zone search starts at the dot, so the date's own "-" signs are skipped:
        // "2026-12-05T09:30:00.123+01:00" loses ".123". With no zone after the dot nothing is
        // removed and the match below fails.
        const qsizetype end = stamp.indexOf(zone, dot);
        if (end >= 0)
            stamp.remove(dot, end - dot);
    }
    static const QRegularExpression internet(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch m = internet.match(stamp);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // QDate and QTime reject values like month 13, hour 24 or second 60 that the pattern lets
    // through.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Group 7 is "Z" for UTC; otherwise groups 8–10 give the offset, e.g. "-05:30" is -19800
    // seconds.
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    // 09:30 at +01:00 comes out as 08:30 UTC.
    return QDateTime(day, time, QTimeZone(offset)).toUTC();
}
