#pragma once

// A minimal org.freedesktop.Notifications server on the test's private session bus (the test
// command runs every test under dbus-run-session), registered from a bus connection of its own so
// every call crosses the bus daemon as it would between two processes.

#include "platform/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace test {

class NotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
    };

    ~NotificationServer() override { stop(); }

    // Why the tests cannot run here, or empty: they need a bus of their own, without a real server.
    static QString unavailableReason()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            return QStringLiteral(
                "needs a D-Bus session bus (the test command starts one with dbus-run-session)");
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(DBusNotifier::service))
            return QStringLiteral("a real notification server owns the name on this bus; run under "
                                  "dbus-run-session");
        return QString();
    }

    // Takes the server's name on the bus; false when that fails.
    bool start()
    {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("notification-server")));
        return m_bus->isConnected() &&
               m_bus->registerObject(DBusNotifier::path, this, QDBusConnection::ExportAllSlots) &&
               m_bus->registerService(DBusNotifier::service);
    }

    // Gives the name up again, as a desktop session does when its notification daemon quits.
    void stop()
    {
        if (!m_bus)
            return;
        m_bus->unregisterService(DBusNotifier::service);
        m_bus->unregisterObject(DBusNotifier::path);
        QDBusConnection::disconnectFromBus(m_bus->name());
        m_bus.reset();
    }

    bool refuse = false;
    int informationCalls = 0;
    std::vector<Call> calls;

public Q_SLOTS:
    QString GetServerInformation(QString& vendor, QString& version, QString& spec)
    {
        ++informationCalls;
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("test-server");
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int timeout)
    {
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return 0;
        }
        calls.push_back({app, replaces, summary, body, hints, timeout});
        return replaces ? replaces : uint(100 + calls.size());
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace test
