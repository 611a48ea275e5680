#pragma once

#include "platform/SecretStore.h"

class Defaults;

// A store in front of the desktop's that remembers, in the settings, the items it has seen to be
// missing, and answers for those itself. Most people never sign in and never pair a phone: their
// starts then never wake the Secret Service, so no keyring daemon is started and no unlock prompt
// can appear for a sign-in that does not exist, and the program does not carry the service's
// client code all day for nothing.
//
// Only "missing" is remembered, and only after the store said so or after a delete it confirmed;
// a save forgets it before it writes. Settings without the note (an older build's, or the note
// lost) mean "ask the store", so nothing saved can ever be hidden by a note that is not there.
class RememberingSecretStore final : public SecretStore {
public:
    RememberingSecretStore(SecretStore& store, Defaults& defaults);

    std::optional<QByteArray> load(const QString& service, const QString& account) override;
    void save(const QString& service, const QString& account, const QString& label,
              const QByteArray& data) override;
    void remove(const QString& service, const QString& account) override;

    // The settings key that notes the item as missing.
    static QString missingKey(const QString& service, const QString& account);

private:
    SecretStore& m_store;
    Defaults& m_defaults;
};
