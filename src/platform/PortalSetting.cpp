/*
 * Keeps one portal setting current. The constructor subscribes to SettingChanged before sending an
 * asynchronous Read. Both the reply and later signals pass through unwrap() into set(), which
 * emits changed() only on a real change. m_changed lets a signal that arrives before the reply
 * win, so the older reply value is then dropped.
 */
#include "PortalSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
// The portal answers at once or not at all; a desktop without one must not keep us waiting.
constexpr int readTimeoutMs = 2000;

} // namespace

PortalSetting::PortalSetting(QString group, QString key, QObject* parent)
    : QObject(parent)
    , m_group(std::move(group))
    , m_key(std::move(key))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no subscription and no read, so the value stays invalid and
    // changed() is never emitted.
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << m_group << m_key;
    // The watcher is parented to this object, so it goes with it if the reply never comes;
    // otherwise onRead deletes it.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(read, readTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &PortalSetting::onRead);
}

QVariant PortalSetting::unwrap(QVariant value)
{
    // Stops at three layers, so a strange reply cannot loop. For example, a Read reply wrapping a
    // variant around uint 1 yields uint 1.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

void PortalSetting::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The subscription receives every setting's changes, so only a three-argument signal for this
    // group and key is taken.
    if (arguments.size() != 3 || arguments.at(0).toString() != m_group || arguments.at(1).toString() != m_key)
        return;
    m_changed = true;
    set(unwrap(arguments.at(2)));
}

void PortalSetting::onRead(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    // The reply is typed as one QDBusVariant; argumentAt<0>().variant() removes the outer wrapper
    // and unwrap() removes the rest.
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError() || m_changed)
        return;
    set(unwrap(reply.argumentAt<0>().variant()));
}

void PortalSetting::set(const QVariant& value)
{
    // The type is compared too, so values that compare equal but differ in type, such as int 1 and
    // uint 1, still count as a change.
    if (value == m_value && value.metaType() == m_value.metaType())
        return;
    m_value = value;
    Q_EMIT changed(m_value);
}
