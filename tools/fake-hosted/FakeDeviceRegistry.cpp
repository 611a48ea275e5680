/*
 * Keeps the fake service's devices in one in-memory list. mint appends a device with a new UUID, a
 * prefix that no listed device already has, and a key built from that prefix plus random Base64url
 * text. remove and setLastSeen find devices by id.
 */
#include "FakeDeviceRegistry.h"

#include "RandomText.h"

#include <algorithm>

namespace {

constexpr int prefixLength = 12;
constexpr int secretBytes = 32; // 43 Base64url characters

} // namespace

QString FakeDeviceRegistry::keyPattern()
{
    return QStringLiteral("^vst_live_([a-z2-7]{12})_[A-Za-z0-9_-]{43}$");
}

std::optional<FakeDeviceRegistry::Device>
FakeDeviceRegistry::mint(const QString& client, const QString& label, const QString& timezone)
{
    // The limit is checked against the current count, so removing a device frees a slot. A limit
    // of zero or less refuses every mint.
    if (m_devices.size() >= m_limit)
        return std::nullopt;
    Device device;
    device.id = QUuid::createUuid();
    device.client = client;
    device.label = label;
    device.prefix = freshPrefix();
    device.key = QStringLiteral("vst_live_") + device.prefix + u'_' + RandomText::base64url(secretBytes);
    device.timezone = timezone;
    device.createdAt = QDateTime::currentDateTimeUtc();
    m_devices.append(device);
    return device;
}

bool FakeDeviceRegistry::remove(const QUuid& id)
{
    return m_devices.removeIf([&id](const Device& device) { return device.id == id; }) > 0;
}

bool FakeDeviceRegistry::setLastSeen(const QUuid& id, const QDateTime& at)
{
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&id](const Device& device) { return device.id == id; });
    if (it == m_devices.end())
        return false;
    // The time is stored as UTC, so the ISO text later built from it carries the UTC offset
    // whatever zone the caller passed.
    it->lastSeenAt = at.toUTC();
    return true;
}

// The prefix identifies a device's key on the user's disk, so two devices never share one.
QString FakeDeviceRegistry::freshPrefix() const
{
    for (;;) {
        const QString prefix = RandomText::base32(prefixLength);
        if (std::none_of(m_devices.begin(), m_devices.end(),
                         [&prefix](const Device& device) { return device.prefix == prefix; }))
            return prefix;
    }
}
