/*
 * Posts desktop notifications by calling org.freedesktop.Notifications over a D-Bus connection,
 * using QCoro coroutines that await asynchronous calls. authorized() treats a valid
 * GetServerInformation reply as permission. add() sends Notify and records the id the server
 * returns for each identifier, so a later add() with the same identifier passes that id as
 * replaces_id.
 */
#include "DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

const QString DBusNotifier::service = QStringLiteral("org.freedesktop.Notifications");
const QString DBusNotifier::path = QStringLiteral("/org/freedesktop/Notifications");
const QString DBusNotifier::interface = QStringLiteral("org.freedesktop.Notifications");

namespace {

// How long we wait for the notification server before treating it as absent.
constexpr int callTimeoutMs = 5000;

} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{}

QCoro::Task<bool> DBusNotifier::authorized()
{
    // Without a connection there is nothing to ask, so the answer is a plain no.
    if (!m_bus.isConnected())
        co_return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetServerInformation"));
    const QDBusPendingCall pending = m_bus.asyncCall(call, callTimeoutMs);
    // The reply is only checked for validity; the four server strings are not used.
    const QDBusPendingReply<QString, QString, QString, QString> reply = co_await pending;
    co_return reply.isValid();
}

QCoro::Task<> DBusNotifier::requestAuthorization()
{
    // Nothing to ask on this desktop; starting the server (D-Bus activation) is all we can do.
    co_await authorized();
}

QCoro::Task<> DBusNotifier::add(Notification notification)
{
    // Failure is reported by throwing, unlike authorized(), which returns false.
    if (!m_bus.isConnected())
        throw NotifierError("no session bus");

    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vostrelo"));
    // Urgency travels as a byte, as the notification spec requires; 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("x-vostrelo-identifier"), notification.identifier);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // For an identifier not seen before, value() returns 0, which asks the server for a new
    // notification. A known identifier sends the stored id, so the old bubble is replaced.
    call << QStringLiteral("Vostrelo")                  // app_name
         << m_posted.value(notification.identifier, 0u) // replaces_id
         << QStringLiteral("vostrelo")                  // app_icon
         << notification.title                          // summary
         << notification.body                           // body
         << QStringList()                               // actions
         << hints                                       // hints
         << qint32(-1);                                 // expire_timeout: the server's default
    const QDBusPendingCall pending = m_bus.asyncCall(call, callTimeoutMs);
    const QDBusPendingReply<uint> reply = co_await pending;
    // A timeout or a D-Bus error both give an invalid reply, which surfaces as NotifierError with
    // the bus error message.
    if (!reply.isValid())
        throw NotifierError(reply.error().message().toStdString());
    // The id is stored only after a successful reply, so a failed post leaves any earlier id in
    // place.
    m_posted.insert(notification.identifier, reply.value());
}
