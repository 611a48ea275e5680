#include "Defaults.h"

#include <QStandardPaths>

namespace {

QString productionPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vostrelo/vostrelo.conf");
}

} // namespace

Defaults::Defaults(QObject* parent)
    : Defaults(productionPath(), parent)
{}

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

Defaults::~Defaults() = default;

void Defaults::registerDefaults(const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant Defaults::value(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    return stored.isValid() ? stored : m_registered.value(key);
}

bool Defaults::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QString Defaults::string(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool Defaults::boolean(const QString& key) const
{
    // The INI backend gives strings back ("true"/"false"); QVariant converts those and real bools.
    return value(key).toBool();
}

void Defaults::setValue(const QString& key, const QVariant& value)
{
    if (m_settings->value(key) == value)
        return;
    m_settings->setValue(key, value);
    m_settings->sync();
    Q_EMIT changed(key);
}

void Defaults::remove(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    m_settings->sync();
    Q_EMIT changed(key);
}

void Defaults::sync()
{
    m_settings->sync();
}
