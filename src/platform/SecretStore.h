#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

// The store could not be reached or refused the operation (locked, no service, damaged item).
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A per-user store of secrets kept on this device only, one item per (service, account) pair.
// Calls are synchronous, as the callers expect.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data, or none when no item exists. Throws SecretStoreError on failure.
    virtual std::optional<QByteArray> load(const QString& service, const QString& account) = 0;
    // Updates the item if it exists, else adds it; never leaves two items for one identity.
    // Throws SecretStoreError on failure.
    virtual void save(const QString& service, const QString& account, const QString& label,
                      const QByteArray& data) = 0;
    // Deletes the item; an item that does not exist counts as deleted. Throws SecretStoreError.
    virtual void remove(const QString& service, const QString& account) = 0;
};

// A store in memory, for tests: each operation can be made to fail.
class MemorySecretStore final : public SecretStore {
public:
    struct Item {
        QString label;
        QByteArray data;
    };

    std::optional<QByteArray> load(const QString& service, const QString& account) override
    {
        if (failLoad)
            throw SecretStoreError("load refused");
        const auto it = items.find({service, account});
        return it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second.data);
    }
    void save(const QString& service, const QString& account, const QString& label,
              const QByteArray& data) override
    {
        if (failSave)
            throw SecretStoreError("save refused");
        items[{service, account}] = Item{label, data};
    }
    void remove(const QString& service, const QString& account) override
    {
        if (failRemove)
            throw SecretStoreError("delete refused");
        items.erase({service, account});
    }

    std::map<std::pair<QString, QString>, Item> items;
    bool failLoad = false;
    bool failSave = false;
    bool failRemove = false;
};
