#pragma once

#include "link/LinkCredential.h"

#include <QString>

#include <optional>

class SecretStore;

// Link credentials in the user's secret store, one item per role ("mac" on the desktop), kept on
// this device only. Every store failure surfaces as LinkError::storage; nothing is retried.
namespace LinkKeychain {

inline const QString service = QStringLiteral("com.vostrelo.local-link.v1");
inline const QString label = QStringLiteral("Vostrelo phone link");

// The identity every operation starts from.
struct Query {
    QString service;
    QString account;
};
Query base(const QString& role);

// The stored credential, or none when no item exists. A damaged item (unreadable JSON, an
// identifier that is not canonical, a key that is not 32 bytes) throws and is left in place.
std::optional<LinkCredential> load(SecretStore& store, const QString& role);
// Creates or replaces the item.
void save(SecretStore& store, const QString& role, const LinkCredential& credential);
// Deletes the item; a missing item counts as deleted.
void remove(SecretStore& store, const QString& role);

} // namespace LinkKeychain
