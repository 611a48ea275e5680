#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A device key just minted by the hosted service, with the settings to write for it.
struct MintedDevice {
    QString id;
    QString prefix;
    // The new device key: shown only here, never stored by the account.
    QString key;
    // The ready-to-write tool settings for that key, free-form.
    std::optional<nlohmann::json> setup;

    // None unless the body is a usable minted device.
    static std::optional<MintedDevice> decode(const QByteArray& body);
};
