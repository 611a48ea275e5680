#pragma once

#include <QObject>
#include <QSettings>
#include <QVariantMap>

#include <memory>

// The user's defaults: a small key-value store with registered fallbacks and a change signal,
// kept in the XDG config folder. Keys are either plain ("notifiedDay") or dotted
// ("vostrelo.link.enabled").
class Defaults final : public QObject {
    Q_OBJECT
public:
    // The production store ($XDG_CONFIG_HOME/vostrelo/vostrelo.conf).
    explicit Defaults(QObject* parent = nullptr);
    // A store kept in the given file; tests use this.
    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;

    // Values returned for keys that were never written. Registering does not write anything.
    void registerDefaults(const QVariantMap& values);

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    QString string(const QString& key) const;
    bool boolean(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk.
    void sync();

Q_SIGNALS:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};
