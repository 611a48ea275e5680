// The whole road of a local day: fixture logs in a temporary home, the service reading them, the
// program's own feed polling it over HTTP, and the panel showing the result.
#include "Fakes.h"
#include "LogFixtures.h"
#include "Wait.h"
#include "activityd/ActivityHttpServer.h"
#include "activityd/ActivityService.h"
#include "app/CompanionPanel.h"
#include "feed/Feed.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace test;

namespace {

// Nothing is asserted until the feed has a day, so every label checked below reflects the document
// the service built from the two fixture files.
TEST(ActivitydPanel, ThePanelShowsTheDayFromTheLogs)
{
    // The service is given this folder's path as home, so only the fixture logs written below are
    // read.
    QTemporaryDir home;
    // 08:40 to 08:49 on the manual clock's day: nine minutes of a twelve-minute limit.
    ASSERT_TRUE(fixture::write(home.filePath(QStringLiteral(".claude/projects/-work-app/s1.jsonl")),
                               fixture::lines({fixture::claudeUser("2026-12-05T08:40:00Z"),
                                               fixture::claudeAssistant("2026-12-05T08:41:00Z", "msg_1",
                                                                        "req_1", 10, 200, 1000, 5000)})));
    // The dated folder matches the manual clock's day, so the Codex events count toward today.
    ASSERT_TRUE(fixture::write(
        home.filePath(QStringLiteral(".codex/sessions/2026/12/05/rollout-a.jsonl")),
        fixture::lines({fixture::codexMeta("2026-12-05T08:43:00Z"),
                        fixture::codexTokens("2026-12-05T08:44:00Z", 3000, 2000, 500, 3500)})));
    ActivitydConfig config;
    // With nine minutes used, a limit of 12 produces the "Sleepy" mood checked below. The service
    // test shows the default limit of 240 giving the "pet" stage for the same logs.
    config.limit = 12;

    ManualClock clock;
    // An empty process environment is passed, so nothing from the machine running the test joins
    // the temporary home in deciding where logs are read.
    ActivityService service(clock, config, LogSource::standard(QProcessEnvironment(), home.path()),
                            QTimeZone::utc());
    // The server reaches the service only through this reference. Service is declared first, so it
    // is destroyed after the server that calls it.
    ActivityHttpServer server(clock, [&service] { return service.document(); });
    // Port 0 lets the system pick a free port, which the feed's URL reads back through
    // server.port().
    ASSERT_TRUE(server.listen(0));
    service.start();
    // Waiting for the first scan keeps the feed from fetching a document whose sources still say
    // "scanning".
    ASSERT_TRUE(waitUntil([&] { return service.scans() >= 1; }));

    Defaults defaults(home.filePath(QStringLiteral("defaults.conf")));
    FakeNotifier notifier;
    QNetworkAccessManager network;
    Feed feed(Services{clock, defaults, notifier, network,
                       Endpoints(QUrl(QStringLiteral("http://127.0.0.1:%1/api/activity").arg(server.port())),
                                 QUrl(QStringLiteral("https://127.0.0.1:9/")),
                                 QUrl(QStringLiteral("https://127.0.0.1:9/")))},
              std::make_unique<ScriptedAccount>(), std::make_unique<RecordingDevices>(),
              std::make_unique<RecordingSharing>(), true);
    CompanionPanel panel(feed, nullptr, QString());
    panel.show();
    // On timeout the feed's error text is printed, which shows why polling the local URL failed.
    ASSERT_TRUE(waitUntil([&] { return feed.activity().has_value(); })) << feed.error().toStdString();
    // Lets the panel take in the feed's update before its labels are read.
    settle();

    // A missing or invisible label yields "<hidden>", so the failure message shows the label was
    // not shown rather than crashing on a null pointer.
    const auto text = [&](const char* name) {
        auto* label = panel.findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisibleTo(&panel) ? label->text() : QStringLiteral("<hidden>");
    };
    EXPECT_EQ(text("connection"), QStringLiteral("Local"));
    EXPECT_EQ(text("moodChip"), QStringLiteral("Sleepy"));
    EXPECT_EQ(text("headline"), QStringLiteral("Good moment to land it."));
    // Nine minutes from 08:40 to 08:49, shown in whole minutes.
    EXPECT_EQ(text("timeValue"), QStringLiteral("9m"));
    EXPECT_EQ(text("timeLimit"), QStringLiteral("of 12m"));

    // A person can look at it: VOSTRELO_SCREENSHOT_DIR=/tmp ctest -R activityd_panel
    const QByteArray shots = qgetenv("VOSTRELO_SCREENSHOT_DIR");
    // A screenshot is written only when the variable is set, so normal runs leave no files behind.
    if (!shots.isEmpty())
        panel.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/activityd-panel.png"));
}

} // namespace
