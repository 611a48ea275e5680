/*
 * Decodes the service's answer to minting a device key, returning none rather than throwing on
 * anything unusable. It needs a non-empty JSON object whose id is a UUID and whose key matches the
 * device key pattern exactly. The key must also contain the prefix between underscores. An
 * optional setup object is kept as free-form JSON.
 */
#include "MintedDevice.h"

#include "platform/Text.h"
#include "tools/LocalTools.h"

#include <QRegularExpression>

std::optional<MintedDevice> MintedDevice::decode(const QByteArray& body)
{
    // Parsed without exceptions; malformed input becomes a discarded value.
    const auto doc = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.empty())
        return std::nullopt;

    // A key that is missing or not a string reads as none, so a numeric id fails like a missing
    // one.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto id = text("id");
    const auto prefix = text("prefix");
    const auto key = text("key");
    if (!id || !Text::isUuid(*id) || !prefix || !key)
        return std::nullopt;
    // The whole key must be one device key, not merely contain one.
    const QRegularExpressionMatch match = LocalTools::keyPattern().match(*key);
    // Both the start and the length must cover the whole key, so extra text before or after a
    // valid key is refused.
    if (!match.hasMatch() || match.capturedStart() != 0 || match.capturedLength() != key->size())
        return std::nullopt;
    // A prefix of "ab12" requires "_ab12_" somewhere in the key.
    if (!key->contains(QLatin1Char('_') + *prefix + QLatin1Char('_')))
        return std::nullopt;

    MintedDevice minted{*id, *prefix, *key, std::nullopt};
    // A setup that is missing or not an object leaves setup empty without rejecting the device.
    if (const auto setup = doc.find("setup"); setup != doc.end() && setup->is_object())
        minted.setup = *setup;
    return minted;
}
