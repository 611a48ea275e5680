// The notifier against a notification server on a real (private) session bus. The test command
// runs every test under dbus-run-session; without a bus these tests say so and skip.

#include "Wait.h"
#include "platform/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// A minimal org.freedesktop.Notifications server, registered from its own bus connection so every
// call crosses the bus daemon as it would between two processes.
class NotificationServer : public QObject, protected QDBusContext {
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

    bool refuse = false;
    std::vector<Call> calls;

public Q_SLOTS:
    QString GetServerInformation(QString& vendor, QString& version, QString& spec)
    {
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
};

class DBusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a D-Bus session bus (the test command starts one with dbus-run-session)";
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(DBusNotifier::service))
            GTEST_SKIP()
                << "a real notification server owns the name on this bus; run under dbus-run-session";
    }

    void TearDown() override
    {
        if (serverBus) {
            serverBus->unregisterService(DBusNotifier::service);
            serverBus->unregisterObject(DBusNotifier::path);
            QDBusConnection::disconnectFromBus(serverBus->name());
        }
    }

    void startServer()
    {
        serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("notification-server")));
        ASSERT_TRUE(serverBus->isConnected());
        ASSERT_TRUE(serverBus->registerObject(DBusNotifier::path, &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus->registerService(DBusNotifier::service));
    }

    NotificationServer server;
    std::unique_ptr<QDBusConnection> serverBus;
};

TEST_F(DBusNotifierTest, NotAuthorizedWhileNoServerAnswers)
{
    DBusNotifier notifier;
    EXPECT_FALSE(test::run(notifier.authorized()));
    EXPECT_THROW(
        test::run(notifier.add({QStringLiteral("kestrune.mac.x"), QStringLiteral("t"), QStringLiteral("b")})),
        NotifierError);
}

TEST_F(DBusNotifierTest, PostsTheReminderAndReplacesItsOwnRepeat)
{
    startServer();
    DBusNotifier notifier;
    EXPECT_TRUE(test::run(notifier.authorized()));

    const Notification n{QStringLiteral("kestrune.mac.2026-12-04 23:00:00 +0000"),
                         QStringLiteral("Zibb is growing tiny fangs"),
                         QStringLiteral("It's past your curfew. A little fresh air?")};
    test::run(notifier.add(n));
    ASSERT_EQ(server.calls.size(), 1u);
    const auto& call = server.calls[0];
    EXPECT_EQ(call.app, QStringLiteral("Vostrelo"));
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, n.title);
    EXPECT_EQ(call.body, n.body);
    EXPECT_EQ(call.timeout, -1);
    EXPECT_TRUE(call.hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_EQ(call.hints.value(QStringLiteral("x-vostrelo-identifier")).toString(), n.identifier);

    // The same identifier again replaces the bubble instead of stacking a second one.
    test::run(notifier.add(n));
    ASSERT_EQ(server.calls.size(), 2u);
    EXPECT_EQ(server.calls[1].replaces, 101u);

    test::run(notifier.add({QStringLiteral("kestrune.mac.other"), n.title, n.body}));
    EXPECT_EQ(server.calls.back().replaces, 0u);
}

TEST_F(DBusNotifierTest, ARefusedNotificationIsAnError)
{
    startServer();
    server.refuse = true;
    DBusNotifier notifier;
    EXPECT_THROW(
        test::run(notifier.add({QStringLiteral("kestrune.mac.x"), QStringLiteral("t"), QStringLiteral("b")})),
        NotifierError);
}

} // namespace

#include "test_dbus_notifier.moc"
