#include "LibsecretStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Items carry the schema name as well (xdg:schema), so another program's items with a `service`
// and an `account` attribute never match ours.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "dev.vostrelo.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The attribute table of one identity. The table borrows the UTF-8 copies, so both live together.
class Attributes {
public:
    Attributes(const QString& service, const QString& account)
        : m_service(service.toUtf8())
        , m_account(account.toUtf8())
        , m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table.get(), const_cast<char*>("service"), m_service.data());
        g_hash_table_insert(m_table.get(), const_cast<char*>("account"), m_account.data());
    }

    GHashTable* table() const { return m_table.get(); }

private:
    QByteArray m_service;
    QByteArray m_account;
    std::unique_ptr<GHashTable, TableUnref> m_table;
};

// A call that the Secret Service (or the bus) refused.
class Failure {
public:
    explicit Failure(GError* error)
        : m_error(error, g_error_free)
    {
        // The reason alone, without the "GDBus.Error:org.freedesktop..." name in front.
        g_dbus_error_strip_remote_error(error);
    }

    // Nobody received the call: no Secret Service on the bus, or the cached connection still
    // addresses a keyring daemon that has since gone away.
    bool serviceGone() const
    {
        return g_error_matches(m_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
               g_error_matches(m_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    }
    const char* message() const { return m_error->message; }

private:
    std::shared_ptr<GError> m_error;
};

void check(GError* error)
{
    if (error)
        throw Failure(error);
}

// The messages name the operation and the service's reason; they never carry the secret itself.
[[noreturn]] void fail(const char* operation, const std::string& reason)
{
    throw SecretStoreError(std::string("Secret Service could not ") + operation + ": " + reason);
}

// Runs `body` against the session's Secret Service and turns every failure into the store's error.
template <typename Body> auto withService(const char* operation, Body&& body)
{
    for (int attempt = 1;; ++attempt) {
        try {
            GError* error = nullptr;
            const ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
            check(error);
            return body(service.get());
        } catch (const Failure& failure) {
            if (!failure.serviceGone())
                fail(operation, failure.message());
            // libsecret keeps one service proxy per process, and it hears of a restarted keyring
            // daemon only through the main loop, so it may still address the one that is gone.
            // Drop it and try once more: that reaches the new daemon, or fails again at once.
            secret_service_disconnect();
            if (attempt > 1)
                fail(operation, failure.message());
        }
    }
}

// Every item of one identity, in any collection. Locked items are unlocked first, which may show
// the service's unlock prompt; those the user leaves locked come back locked.
std::vector<ItemPtr> search(SecretService* service, const Attributes& attributes, int flags)
{
    GError* error = nullptr;
    GList* list = secret_service_search_sync(
        service, schema(), attributes.table(),
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | flags), nullptr, &error);
    std::vector<ItemPtr> items;
    for (GList* l = list; l; l = l->next)
        items.emplace_back(static_cast<SecretItem*>(l->data));
    g_list_free(list);
    check(error);
    return items;
}

bool anyLocked(const std::vector<ItemPtr>& items)
{
    for (const auto& item : items) {
        if (secret_item_get_locked(item.get()))
            return true;
    }
    return false;
}

constexpr const char* lockedReason = "the keyring is locked";

} // namespace

std::optional<QByteArray> LibsecretStore::load(const QString& service, const QString& account)
{
    const Attributes attributes(service, account);
    return withService("read the item", [&](SecretService* secrets) -> std::optional<QByteArray> {
        const auto items = search(secrets, attributes, SECRET_SEARCH_LOAD_SECRETS);
        if (items.empty())
            return std::nullopt;
        for (const auto& item : items) {
            if (secret_item_get_locked(item.get()))
                continue;
            if (const ValuePtr value{secret_item_get_secret(item.get())}) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value.get(), &length);
                return QByteArray(bytes, qsizetype(length));
            }
        }
        // An item that stays locked is not a missing item: the caller must not take it for one.
        fail("read the item", anyLocked(items) ? lockedReason : "the item's secret could not be loaded");
    });
}

void LibsecretStore::save(const QString& service, const QString& account, const QString& label,
                          const QByteArray& data)
{
    const Attributes attributes(service, account);
    const QByteArray labelUtf8 = label.toUtf8();
    const ValuePtr value(secret_value_new(data.constData(), gssize(data.size()), "application/octet-stream"));
    withService("save the item", [&](SecretService* secrets) {
        // Update first, so an existing item keeps its place and access rights and is never
        // duplicated; only when there is none is one added to the default (login) collection.
        const auto items = search(secrets, attributes, 0);
        if (anyLocked(items))
            fail("save the item", lockedReason);
        GError* error = nullptr;
        for (const auto& item : items) {
            secret_item_set_secret_sync(item.get(), value.get(), nullptr, &error);
            check(error);
            const std::unique_ptr<gchar, decltype(&g_free)> current(secret_item_get_label(item.get()),
                                                                    g_free);
            if (labelUtf8 != current.get()) {
                secret_item_set_label_sync(item.get(), labelUtf8.constData(), nullptr, &error);
                check(error);
            }
        }
        if (!items.empty())
            return;
        secret_service_store_sync(secrets, schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                  labelUtf8.constData(), value.get(), nullptr, &error);
        check(error);
    });
}

void LibsecretStore::remove(const QString& service, const QString& account)
{
    const Attributes attributes(service, account);
    withService("delete the item", [&](SecretService* secrets) {
        const auto items = search(secrets, attributes, 0);
        // Nothing is deleted unless everything can be: a locked item would survive a sign-out
        // that reported success.
        if (anyLocked(items))
            fail("delete the item", lockedReason);
        for (const auto& item : items) {
            GError* error = nullptr;
            secret_item_delete_sync(item.get(), nullptr, &error);
            check(error);
        }
    });
}
