/*
 * Loads, saves and deletes one link credential per role in a SecretStore, using the fixed service
 * name with the role as the account. Every store error becomes LinkError::storage. So does a
 * stored item that fails to decode or to round-trip through the pairing-code parser.
 */
#include "LinkKeychain.h"

#include "feed/Activity.h"
#include "link/LinkError.h"
#include "platform/SecretStore.h"

namespace LinkKeychain {

Query base(const QString& role)
{
    return Query{service, role};
}

std::optional<LinkCredential> load(SecretStore& store, const QString& role)
{
    const Query query = base(role);
    // 1–3.
    std::optional<QByteArray> data;
    try {
        data = store.load(query.service, query.account);
    } catch (const SecretStoreError&) {
        throw LinkError::storage();
    }
    // A missing item is not an error; the caller gets nullopt.
    if (!data)
        return std::nullopt;
    // 4.
    LinkCredential credential;
    try {
        credential = LinkCredential::fromJson(*data);
    } catch (const DecodeError&) {
        throw LinkError::storage();
    }
    // 5. Whatever the pairing-code parser would refuse counts as damaged.
    try {
        // The round trip enforces what fromJson does not check: a canonical lower-case UUID and a
        // 32-byte key. An upper-case id, for example, fails the code comparison.
        LinkCredential::fromCode(credential.code());
    } catch (const LinkError&) {
        throw LinkError::storage();
    }
    // 6.
    return credential;
}

void save(SecretStore& store, const QString& role, const LinkCredential& credential)
{
    const Query query = base(role);
    const QByteArray json = credential.toJson();
    try {
        store.save(query.service, query.account, label, json);
    } catch (const SecretStoreError&) {
        throw LinkError::storage();
    }
}

void remove(SecretStore& store, const QString& role)
{
    const Query query = base(role);
    try {
        store.remove(query.service, query.account);
    } catch (const SecretStoreError&) {
        throw LinkError::storage();
    }
}

} // namespace LinkKeychain
