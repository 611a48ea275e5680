#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One IDE connected to the account, as the hosted service lists it.
struct HostedDevice {
    QString id;
    QString client;
    QString label;
    std::optional<QString> prefix;
    std::optional<QString> createdAt;
    std::optional<QString> lastSeenAt;

    // Decodes and checks the body of GET v1/devices; throws AccountError::unsupported.
    static std::vector<HostedDevice> decodeList(const QByteArray& body);
    // An internet date-time ("2026-12-05T09:30:00Z", fraction allowed), or none.
    static std::optional<QDateTime> date(const std::optional<QString>& text);

    friend bool operator==(const HostedDevice&, const HostedDevice&) = default;
};
