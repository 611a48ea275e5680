#pragma once

#include "platform/SecretStore.h"

// The Secret Service of the desktop session (gnome-keyring, KWallet) through libsecret: one item
// per (service, account) in the default collection, which is the login keyring.
//
// The calls block until the service answers, as the callers expect; a prompt to unlock the
// keyring waits for the user. Without a Secret Service on the session bus every call fails at once.
class LibsecretStore final : public SecretStore {
public:
    std::optional<QByteArray> load(const QString& service, const QString& account) override;
    void save(const QString& service, const QString& account, const QString& label,
              const QByteArray& data) override;
    void remove(const QString& service, const QString& account) override;
};
