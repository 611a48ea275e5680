// The notifier against a notification server on a real (private) session bus. The test command
// runs every test under dbus-run-session; without a bus these tests say so and skip.

#include "NotificationServer.h"
#include "Wait.h"
#include "platform/DBusNotifier.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the three notifier tests. SetUp skips each test when the notification server gives a
// reason it cannot run. The server is started only through startServer, so a test that never calls
// it runs with nothing answering.
class DBusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString reason = test::NotificationServer::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // ASSERT_TRUE in a void helper returns only from the helper, so a failed start is recorded but
    // the calling test goes on.
    void startServer() { ASSERT_TRUE(server.start()); }

    test::NotificationServer server;
};

TEST_F(DBusNotifierTest, NotAuthorizedWhileNoServerAnswers)
{
    DBusNotifier notifier;
    // With no server started, authorized() resolves false and add() throws NotifierError rather
    // than dropping the notification quietly.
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
    // In the desktop Notify call, -1 leaves the expiry to the server.
    EXPECT_EQ(call.timeout, -1);
    EXPECT_TRUE(call.hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_EQ(call.hints.value(QStringLiteral("x-vostrelo-identifier")).toString(), n.identifier);

    // The same identifier again replaces the bubble instead of stacking a second one.
    test::run(notifier.add(n));
    ASSERT_EQ(server.calls.size(), 2u);
    // A repeat with the same identifier must pass a nonzero replaces value (101 from this test
    // server) instead of 0. A different identifier afterwards goes back to 0, so replacement is
    // tracked per identifier.
    EXPECT_EQ(server.calls[1].replaces, 101u);

    test::run(notifier.add({QStringLiteral("kestrune.mac.other"), n.title, n.body}));
    EXPECT_EQ(server.calls.back().replaces, 0u);
}

TEST_F(DBusNotifierTest, ARefusedNotificationIsAnError)
{
    startServer();
    // refuse makes the test server reject the Notify call, and add() must turn that into
    // NotifierError.
    server.refuse = true;
    DBusNotifier notifier;
    EXPECT_THROW(
        test::run(notifier.add({QStringLiteral("kestrune.mac.x"), QStringLiteral("t"), QStringLiteral("b")})),
        NotifierError);
}

} // namespace
