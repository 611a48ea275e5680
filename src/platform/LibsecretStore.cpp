#include "LibsecretStore.h"

// The header gives the types and the functions' signatures; the library itself is loaded the first
// time a secret is needed (see Libsecret below).
#include <libsecret/secret.h>

#include <dlfcn.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// libsecret and what it brings (GIO, GObject, libgcrypt and a dozen more libraries) are loaded only
// when the program first reads or writes a secret. Most starts never do: someone signed out without
// a paired phone has nothing in the store (RememberingSecretStore knows), and loading them anyway
// costs every start a few milliseconds and the idle program over a megabyte.
struct Libsecret {
    decltype(&::secret_service_get_sync) serviceGetSync;
    decltype(&::secret_service_disconnect) serviceDisconnect;
    decltype(&::secret_service_search_sync) serviceSearchSync;
    decltype(&::secret_service_store_sync) serviceStoreSync;
    decltype(&::secret_item_get_locked) itemGetLocked;
    decltype(&::secret_item_get_secret) itemGetSecret;
    decltype(&::secret_item_set_secret_sync) itemSetSecretSync;
    decltype(&::secret_item_get_label) itemGetLabel;
    decltype(&::secret_item_set_label_sync) itemSetLabelSync;
    decltype(&::secret_item_delete_sync) itemDeleteSync;
    decltype(&::secret_value_new) valueNew;
    decltype(&::secret_value_get) valueGet;
    decltype(&::secret_value_unref) valueUnref;
    // From the libraries libsecret depends on, which the program does not load otherwise.
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_dbus_error_quark) dbusErrorQuark;
    decltype(&::g_dbus_error_strip_remote_error) dbusErrorStripRemoteError;
};

template <typename Function> bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::optional<Libsecret> load(std::string& problem)
{
    // Never closed: GObject types cannot be unloaded.
    void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        problem = why ? why : "libsecret-1.so.0 could not be loaded";
        return std::nullopt;
    }
    Libsecret l{};
    // dlsym on the library's handle also finds what its own dependencies define.
    const bool complete = resolve(library, "secret_service_get_sync", l.serviceGetSync) &&
                          resolve(library, "secret_service_disconnect", l.serviceDisconnect) &&
                          resolve(library, "secret_service_search_sync", l.serviceSearchSync) &&
                          resolve(library, "secret_service_store_sync", l.serviceStoreSync) &&
                          resolve(library, "secret_item_get_locked", l.itemGetLocked) &&
                          resolve(library, "secret_item_get_secret", l.itemGetSecret) &&
                          resolve(library, "secret_item_set_secret_sync", l.itemSetSecretSync) &&
                          resolve(library, "secret_item_get_label", l.itemGetLabel) &&
                          resolve(library, "secret_item_set_label_sync", l.itemSetLabelSync) &&
                          resolve(library, "secret_item_delete_sync", l.itemDeleteSync) &&
                          resolve(library, "secret_value_new", l.valueNew) &&
                          resolve(library, "secret_value_get", l.valueGet) &&
                          resolve(library, "secret_value_unref", l.valueUnref) &&
                          resolve(library, "g_object_unref", l.objectUnref) &&
                          resolve(library, "g_dbus_error_quark", l.dbusErrorQuark) &&
                          resolve(library, "g_dbus_error_strip_remote_error", l.dbusErrorStripRemoteError);
    if (!complete) {
        problem = "libsecret-1.so.0 lacks a function the program needs";
        return std::nullopt;
    }
    return l;
}

// Throws SecretStoreError when libsecret cannot be loaded; the answer is the same for the run.
const Libsecret& libsecret()
{
    static std::string problem;
    static const std::optional<Libsecret> loaded = load(problem);
    if (!loaded)
        throw SecretStoreError("Secret Service could not be reached: " + problem);
    return *loaded;
}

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
    void operator()(gpointer object) const { libsecret().objectUnref(object); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { libsecret().valueUnref(value); }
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
        libsecret().dbusErrorStripRemoteError(error);
    }

    // Nobody received the call: no Secret Service on the bus, or the cached connection still
    // addresses a keyring daemon that has since gone away.
    bool serviceGone() const
    {
        const GQuark bus = libsecret().dbusErrorQuark();
        return g_error_matches(m_error.get(), bus, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
               g_error_matches(m_error.get(), bus, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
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
            const ServicePtr service(
                libsecret().serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
            check(error);
            return body(service.get());
        } catch (const Failure& failure) {
            if (!failure.serviceGone())
                fail(operation, failure.message());
            // libsecret keeps one service proxy per process, and it hears of a restarted keyring
            // daemon only through the main loop, so it may still address the one that is gone.
            // Drop it and try once more: that reaches the new daemon, or fails again at once.
            libsecret().serviceDisconnect();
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
    GList* list = libsecret().serviceSearchSync(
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
        if (libsecret().itemGetLocked(item.get()))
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
            if (libsecret().itemGetLocked(item.get()))
                continue;
            if (const ValuePtr value{libsecret().itemGetSecret(item.get())}) {
                gsize length = 0;
                const gchar* bytes = libsecret().valueGet(value.get(), &length);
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
    const ValuePtr value(
        libsecret().valueNew(data.constData(), gssize(data.size()), "application/octet-stream"));
    withService("save the item", [&](SecretService* secrets) {
        // Update first, so an existing item keeps its place and access rights and is never
        // duplicated; only when there is none is one added to the default (login) collection.
        const auto items = search(secrets, attributes, 0);
        if (anyLocked(items))
            fail("save the item", lockedReason);
        GError* error = nullptr;
        for (const auto& item : items) {
            libsecret().itemSetSecretSync(item.get(), value.get(), nullptr, &error);
            check(error);
            const std::unique_ptr<gchar, decltype(&g_free)> current(libsecret().itemGetLabel(item.get()),
                                                                    g_free);
            if (labelUtf8 != current.get()) {
                libsecret().itemSetLabelSync(item.get(), labelUtf8.constData(), nullptr, &error);
                check(error);
            }
        }
        if (!items.empty())
            return;
        libsecret().serviceStoreSync(secrets, schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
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
            libsecret().itemDeleteSync(item.get(), nullptr, &error);
            check(error);
        }
    });
}
