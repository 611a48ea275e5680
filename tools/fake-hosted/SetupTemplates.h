#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The exporter settings the hosted service hands out for each tool it can set up: the template
// (with the key placeholder, as GET v1/setup serves it) and the same object with a device key in
// place of the placeholder (as a freshly minted device carries it).
namespace SetupTemplates {

inline constexpr char placeholder[] = "{{VOSTRELO_KEY}}";
// The registrable domain every Vostrelo URL in the settings lives under; the client recognises its
// own earlier settings by it.
inline constexpr char productDomain[] = "vostrelo.app";

// claude, codex, antigravity.
QStringList clients();
// None for a client the service cannot set up.
std::optional<nlohmann::json> forClient(const QString& client);
// Every occurrence of the placeholder in every string of the template replaced by `key`.
std::optional<nlohmann::json> filled(const QString& client, const QString& key);

} // namespace SetupTemplates
