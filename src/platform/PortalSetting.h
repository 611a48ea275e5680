#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

class QDBusPendingCallWatcher;

// One value of the freedesktop settings portal (org.freedesktop.portal.Settings), such as
// org.freedesktop.appearance color-scheme: read once without blocking, then kept current from the
// portal's SettingChanged signal. Without a portal (or a session bus) the value stays invalid.
class PortalSetting final : public QObject {
    Q_OBJECT
public:
    PortalSetting(QString group, QString key, QObject* parent = nullptr);

    // The value, without the variant wrappers the portal puts around it; invalid until it answers.
    const QVariant& value() const { return m_value; }

    // Strips the variant wrappers: Read() answers with one more than SettingChanged sends.
    static QVariant unwrap(QVariant value);

Q_SIGNALS:
    void changed(const QVariant& value);

private Q_SLOTS:
    // QtDBus finds this slot by its signature, so QDBusMessage must be a complete type here.
    void onSettingChanged(const QDBusMessage& message);

private:
    void onRead(QDBusPendingCallWatcher* call);
    void set(const QVariant& value);

    QString m_group;
    QString m_key;
    QVariant m_value;
    // A change signal that arrives before the first answer wins over that answer.
    bool m_changed = false;
};
