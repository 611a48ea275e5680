// The "Gentle reminders" row against a notification server on the test's private session bus:
// without a server it says so and "Allow" cannot be pressed; with one, "Allow" asks the feed and
// turns into "Allowed" once the server answers; the row looks again each time it is shown.

#include "Fakes.h"
#include "NotificationServer.h"
#include "Wait.h"
#include "feed/Feed.h"
#include "feed/view/RemindersRow.h"
#include "look/MenuPill.h"
#include "platform/DBusNotifier.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace test;

namespace {

// The row on a feed that never polls, reminding through `notifier`.
class RowHarness {
public:
    explicit RowHarness(Notifier& notifier)
        : defaults(dir.filePath(QStringLiteral("defaults.conf")))
        , feed(Services{clock, defaults, notifier, network,
                        Endpoints(QUrl(QStringLiteral("http://127.0.0.1:9/api/activity")),
                                  QUrl(QStringLiteral("https://127.0.0.1:9/")),
                                  QUrl(QStringLiteral("https://127.0.0.1:9/")))},
               nullptr, nullptr, nullptr, false)
        , row(std::make_unique<RemindersRow>(feed, notifier))
    {}

    MenuPill* allow() const { return row->findChild<MenuPill*>(QStringLiteral("remindersAllow")); }
    // The note under the title, or "<hidden>".
    QString note() const
    {
        auto* l = row->findChild<QLabel*>(QStringLiteral("rowNote"));
        return l && l->isVisibleTo(row.get()) ? l->text() : QStringLiteral("<hidden>");
    }
    bool waitFor(RemindersRow::Service service)
    {
        return waitUntil([&] { return row->service() == service; });
    }
    // Closing and opening the panel.
    void reopen()
    {
        row->hide();
        row->show();
    }

    QTemporaryDir dir;
    ManualClock clock;
    Defaults defaults;
    QNetworkAccessManager network;
    Feed feed;
    std::unique_ptr<RemindersRow> row;
};

class RemindersRowOnTheBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString reason = NotificationServer::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    NotificationServer server;
    DBusNotifier notifier;
};

TEST_F(RemindersRowOnTheBus, WithoutAServerItSaysSoAndCannotBePressed)
{
    RowHarness h(notifier);
    EXPECT_EQ(h.row->service(), RemindersRow::Service::Unknown);
    h.row->show();
    ASSERT_TRUE(h.waitFor(RemindersRow::Service::Absent));
    EXPECT_EQ(h.note(), QStringLiteral("Reminders can't appear: no notification service is running."));
    EXPECT_EQ(h.allow()->text(), QStringLiteral("Allow"));
    EXPECT_FALSE(h.allow()->isEnabled());
    EXPECT_EQ(h.allow()->accessibleDescription(), h.note()) << "a screen reader hears why";
}

TEST_F(RemindersRowOnTheBus, AllowAsksAndTurnsIntoAllowedOnceTheServerAnswers)
{
    ASSERT_TRUE(server.start());
    RowHarness h(notifier);
    h.row->show();
    ASSERT_TRUE(h.waitFor(RemindersRow::Service::Answers));
    EXPECT_EQ(h.note(), QStringLiteral("<hidden>"));
    EXPECT_EQ(h.allow()->text(), QStringLiteral("Allow"));
    ASSERT_TRUE(h.allow()->isEnabled()) << "a server answers, but the user has not said yes yet";
    EXPECT_EQ(server.informationCalls, 1) << "one look when shown";

    h.allow()->setFocus();
    QTest::keyClick(h.allow(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return h.allow()->text() == QStringLiteral("Allowed"); }));
    EXPECT_FALSE(h.allow()->isEnabled()) << "nothing left to ask";
    // The feed's permission request reaches the server, and the row looks once more.
    ASSERT_TRUE(waitUntil([&] { return server.informationCalls == 3; })) << server.informationCalls;
    EXPECT_EQ(h.note(), QStringLiteral("<hidden>"));
}

TEST_F(RemindersRowOnTheBus, LooksAgainEachTimeItIsShown)
{
    RowHarness h(notifier);
    h.row->show();
    ASSERT_TRUE(h.waitFor(RemindersRow::Service::Absent));

    // The desktop session starts its notification daemon while the panel is closed.
    ASSERT_TRUE(server.start());
    h.reopen();
    ASSERT_TRUE(h.waitFor(RemindersRow::Service::Answers));
    EXPECT_EQ(h.note(), QStringLiteral("<hidden>"));
    EXPECT_TRUE(h.allow()->isEnabled());
    h.allow()->click();
    ASSERT_TRUE(waitUntil([&] { return h.allow()->text() == QStringLiteral("Allowed"); }));

    // And it goes away again: "Allowed" would no longer be true.
    server.stop();
    h.reopen();
    ASSERT_TRUE(h.waitFor(RemindersRow::Service::Absent));
    EXPECT_EQ(h.allow()->text(), QStringLiteral("Allow"));
    EXPECT_FALSE(h.allow()->isEnabled());
    EXPECT_NE(h.note(), QStringLiteral("<hidden>"));
}

TEST(RemindersRow, PressingAgainWhileTheAnswerIsAwaitedAsksNothingNew)
{
    FakeNotifier notifier;
    notifier.holdAuthorization = true;
    RowHarness h(notifier);
    h.row->show();
    ASSERT_TRUE(waitUntil([&] { return notifier.authorizationChecks == 1; }));
    EXPECT_TRUE(h.allow()->isEnabled()) << "the pill keeps its focus while the answer is awaited";

    h.allow()->click();
    h.allow()->click();
    settle();
    EXPECT_EQ(notifier.permissionRequests, 1);

    notifier.holdAuthorization = false;
    notifier.release();
    ASSERT_TRUE(waitUntil([&] { return h.allow()->text() == QStringLiteral("Allowed"); }));
    EXPECT_EQ(notifier.authorizationChecks, 2) << "the answer that predates the press is asked again";
    EXPECT_EQ(notifier.permissionRequests, 1);
}

TEST(RemindersRow, AnAnswerArrivingAfterThePanelIsGoneIsDropped)
{
    FakeNotifier notifier;
    notifier.holdAuthorization = true;
    RowHarness h(notifier);
    h.row->show();
    ASSERT_TRUE(waitUntil([&] { return notifier.authorizationChecks == 1; }));
    h.row.reset();
    // The answer comes back to a row that no longer exists (the sanitizer build catches a touch).
    notifier.release();
    settle();
    EXPECT_EQ(notifier.authorizationChecks, 1) << "and nobody asks again for it";
}

} // namespace
