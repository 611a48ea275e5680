/*
 * Reads, writes and deletes the saved sign-in as one JSON item in the secret store, always
 * addressed by the fixed service and account from base(). decode and encode convert between the
 * record and its JSON. load, save and remove turn each store failure into
 * AccountError::unavailable, and load does the same for a parse failure.
 */
#include "AccountKeychain.h"

#include "account/AccountError.h"
#include "platform/StrictJson.h"

namespace AccountKeychain {

namespace {

// An e-mail and a refresh token are a few hundred bytes; anything far larger is not our record.
constexpr qsizetype maxRecordBytes = 64 * 1024;

} // namespace

Stored Stored::decode(const QByteArray& json)
{
    using namespace StrictJson;
    // The parse is bounded by maxRecordBytes. An oversized, malformed or wrongly typed item throws
    // StrictJson::Error, which load turns into unavailable.
    const auto doc = parse(json, maxRecordBytes);
    const auto& o = object(doc, "record");
    Stored s;
    s.email = string(required(o, "email"), "email");
    s.refreshToken = string(required(o, "refreshToken"), "refreshToken");
    // An item without "client" still decodes, with client left empty.
    if (const auto* client = optional(o, "client"))
        s.client = string(*client, "client");
    return s;
}

QByteArray Stored::encode() const
{
    nlohmann::json o = nlohmann::json::object();
    o["email"] = email.toStdString();
    o["refreshToken"] = refreshToken.toStdString();
    if (client)
        o["client"] = client->toStdString();
    return QByteArray::fromStdString(o.dump());
}

Base base()
{
    return {QStringLiteral("com.vostrelo.account.mac"), QStringLiteral("session")};
}

std::optional<Stored> load(SecretStore& store)
{
    const Base b = base();
    std::optional<QByteArray> data;
    try {
        data = store.load(b.service, b.account);
    } catch (const SecretStoreError&) {
        throw AccountError::unavailable();
    }
    if (!data)
        return std::nullopt;

    Stored record;
    try {
        record = Stored::decode(*data);
    } catch (const StrictJson::Error&) {
        throw AccountError::unavailable();
    }
    // A record that parses but holds an empty refresh token is treated like a damaged one.
    if (record.refreshToken.isEmpty())
        throw AccountError::unavailable();
    return record;
}

void save(SecretStore& store, const Stored& record)
{
    const QByteArray data = record.encode();
    const Base b = base();
    try {
        // The display label is passed only when saving; load and remove need just the service and
        // account.
        store.save(b.service, b.account, label, data);
    } catch (const SecretStoreError&) {
        throw AccountError::unavailable();
    }
}

void remove(SecretStore& store)
{
    const Base b = base();
    try {
        store.remove(b.service, b.account);
    } catch (const SecretStoreError&) {
        throw AccountError::unavailable();
    }
}

} // namespace AccountKeychain
