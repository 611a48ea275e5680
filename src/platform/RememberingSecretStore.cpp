#include "RememberingSecretStore.h"

#include "platform/Defaults.h"

#include <QUrl>

RememberingSecretStore::RememberingSecretStore(SecretStore& store, Defaults& defaults)
    : m_store(store)
    , m_defaults(defaults)
{}

QString RememberingSecretStore::missingKey(const QString& service, const QString& account)
{
    // Percent-encoded, dots too, so no name can reach into the settings' group syntax ("/") or
    // into another identity's key.
    const auto encoded = [](const QString& name) {
        return QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArray(), "."));
    };
    return QStringLiteral("vostrelo.secrets.missing.") + encoded(service) + QLatin1Char('.') +
           encoded(account);
}

std::optional<QByteArray> RememberingSecretStore::load(const QString& service, const QString& account)
{
    const QString key = missingKey(service, account);
    if (m_defaults.boolean(key))
        return std::nullopt;
    // A failure reaches the caller and leaves nothing noted.
    std::optional<QByteArray> data = m_store.load(service, account);
    if (!data)
        m_defaults.setValue(key, true);
    return data;
}

void RememberingSecretStore::save(const QString& service, const QString& account, const QString& label,
                                  const QByteArray& data)
{
    // Forgotten first: a save that fails half-way may still have left the item behind.
    m_defaults.remove(missingKey(service, account));
    m_store.save(service, account, label, data);
}

void RememberingSecretStore::remove(const QString& service, const QString& account)
{
    m_store.remove(service, account);
    m_defaults.setValue(missingKey(service, account), true);
}
