#pragma once

#include "platform/SecretStore.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The saved sign-in: one secret item per user holding the refresh token and the e-mail to show.
// The access token is never stored. Every failure of the store reaches the caller as
// AccountError::unavailable(), which the caller judges (Account shows its own sentences).
namespace AccountKeychain {

// The identity every operation starts from.
struct Base {
    QString service;
    QString account;

    friend bool operator==(const Base&, const Base&) = default;
};

// The item's data, as JSON.
struct Stored {
    QString email;
    QString refreshToken;
    // The OAuth client the token was issued to; always written, but older items may lack it.
    std::optional<QString> client;

    // Strict: both required keys present and strings, `client` a string when present.
    // Throws StrictJson::Error.
    static Stored decode(const QByteArray& json);
    // Compact JSON; `client` is left out when absent.
    QByteArray encode() const;

    friend bool operator==(const Stored&, const Stored&) = default;
};

inline const QString label = QStringLiteral("Vostrelo account");

Base base();

// The saved record, or none when there is no item. Throws AccountError::unavailable() when the
// store fails, or when the item is damaged or holds an empty refresh token.
std::optional<Stored> load(SecretStore& store);
// Updates the item, or adds it when there is none. Throws AccountError::unavailable().
void save(SecretStore& store, const Stored& record);
// Deletes the item; no item counts as deleted. Throws AccountError::unavailable().
void remove(SecretStore& store);

} // namespace AccountKeychain
