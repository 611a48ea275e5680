#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The account's connected IDEs as the fake hosted service keeps them: each with its own device key
// of the form vst_live_<12 base32 characters>_<43 Base64url characters>, the first part being the
// prefix the service reports and the tools' settings carry.
class FakeDeviceRegistry {
public:
    static constexpr int defaultLimit = 10;

    struct Device {
        QUuid id;
        QString client;
        QString label;
        QString prefix;
        // The full key; a real service keeps only a hash, a test wants to write it into a file.
        QString key;
        QString timezone;
        QDateTime createdAt;
        std::optional<QDateTime> lastSeenAt;
    };

    // The device-key form, anchored: group 1 is the prefix.
    static QString keyPattern();

    // A new device with a fresh key, or none when the account already has the limit.
    std::optional<Device> mint(const QString& client, const QString& label, const QString& timezone = {});
    // False when no device has this id.
    bool remove(const QUuid& id);
    bool setLastSeen(const QUuid& id, const QDateTime& at);
    QList<Device> devices() const { return m_devices; }

    void setLimit(int limit) { m_limit = limit; }
    int limit() const { return m_limit; }

private:
    QString freshPrefix() const;

    QList<Device> m_devices;
    int m_limit = defaultLimit;
};
