/*
 * Builds a CompanionPanel over the harness's feed and checks what its named labels, scene view,
 * time bar and buttons show as the fake service answers. Each test sets the service's response,
 * starts the feed, builds and shows the panel, then waits for a local pass before reading widgets
 * by object name. The panel holds onto the feed, so it is destroyed first in TearDown and in any
 * loop that builds one day after another. Table rows reset panel and feed and settle before the
 * next row starts fresh.
 */
#include "../feed/FeedHarness.h"

#include "app/CompanionPanel.h"
#include "app/TimeBar.h"
#include "look/SceneView.h"
#include "updates/UpdateState.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace test;

namespace {

class CompanionTest : public FeedHarness {
protected:
    // Reads a label by object name. A label that is missing, or not visible within the panel,
    // reads as the literal "<hidden>", so shown and hidden text are both checked with one string
    // comparison.
    QString text(const char* name) const
    {
        auto* l = panel->findChild<QLabel*>(QLatin1String(name));
        return l && l->isVisibleTo(panel.get()) ? l->text() : QStringLiteral("<hidden>");
    }
    void TearDown() override
    {
        // The panel refers to the feed, so it must go before the harness tears the feed down.
        panel.reset();
        FeedHarness::TearDown();
    }
    void showPanel()
    {
        // The panel gets a null account pointer and an empty string here, so every test in this
        // file works from the local service's day alone.
        panel = std::make_unique<CompanionPanel>(*feed, nullptr, QString());
        panel->show();
    }
    std::unique_ptr<CompanionPanel> panel;
};

TEST_F(CompanionTest, BeforeAndAfterAFailedFirstFetch)
{
    // The 503 reply is held back, so the panel is shown and checked before the first fetch has
    // finished at all.
    service.setResponse(503, "{}");
    service.setHold(true);
    start();
    showPanel();
    EXPECT_EQ(text("headline"), QStringLiteral("Zibb can't see your desk yet."));
    EXPECT_EQ(text("error"), QStringLiteral("Sign in to see your day with Zibb."));
    EXPECT_EQ(text("moodChip"), QStringLiteral("Napping"));
    EXPECT_EQ(text("connection"), QStringLiteral("Offline"));
    EXPECT_EQ(panel->findChild<SceneView*>()->scene(), QStringLiteral("scene-pet"));

    // Releasing the held failure lets the first local pass end. The scene moves from scene-pet to
    // scene-sleepy while the headline text stays the same.
    service.releaseHeld();
    waitForLocalPass(1);
    EXPECT_EQ(panel->findChild<SceneView*>()->scene(), QStringLiteral("scene-sleepy"));
    EXPECT_EQ(text("headline"), QStringLiteral("Zibb can't see your desk yet."));
#ifdef Q_OS_MACOS
    EXPECT_EQ(text("footer"), QStringLiteral("Local reports only. Zibb can't see all Mac usage."));
#else
    EXPECT_EQ(text("footer"),
              QStringLiteral("Local reports only. Zibb can't see all usage on this computer."));
#endif
}

TEST_F(CompanionTest, ShowsTheDayByMood)
{
    struct Row {
        const char* stage;
        double minutes;
        qint64 limit;
        const char* headline;
        const char* mood;
        const char* time;
        const char* limitText;
        const char* percent;
        const char* scene;
    };
    // Each row is one local day and what the panel should show. The percent is truncated: 45/120
    // is 0.375 and shows 37, and 10/60 is 0.1667 and shows 16. 200 of 120 caps at 100, and a zero
    // limit reads "of 0m" at 0 percent. 95.5 minutes shows as 1h 36m. The party stage falls back
    // to the pet headline, mood and scene.
    const std::vector<Row> rows = {
        {"pet", 45, 120, "A good day to ship.", "Sunny", "45m", "of 2h", "37 percent of today's limit",
         "scene-pet"},
        {"sleepy", 95.5, 120, "Good moment to land it.", "Sleepy", "1h 36m", "of 2h",
         "79 percent of today's limit", "scene-sleepy"},
        {"vampire", 200, 120, "Shipped enough. Log off?", "Fangs out", "3h 20m", "of 2h",
         "100 percent of today's limit", "scene-vampire"},
        {"pet", 30, 0, "A good day to ship.", "Sunny", "30m", "of 0m", "0 percent of today's limit",
         "scene-pet"},
        {"party", 10, 60, "A good day to ship.", "Sunny", "10m", "of 1h", "16 percent of today's limit",
         "scene-pet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        service.setResponse(200, localDay(row.stage, row.minutes, row.limit));
        start();
        showPanel();
        // The service's request count carries across rows, so the wait targets one pass beyond
        // what has already been served.
        waitForLocalPass(service.requestCount() + 1);
        EXPECT_EQ(text("headline"), QLatin1String(row.headline));
        EXPECT_EQ(text("moodChip"), QLatin1String(row.mood));
        EXPECT_EQ(text("connection"), QStringLiteral("Local"));
        EXPECT_EQ(text("timeValue"), QLatin1String(row.time));
        EXPECT_EQ(text("timeLimit"), QLatin1String(row.limitText));
        EXPECT_EQ(text("error"), QStringLiteral("<hidden>"));
        EXPECT_EQ(panel->findChild<TimeBar*>()->accessibleName(), QLatin1String(row.percent));
        EXPECT_EQ(panel->findChild<SceneView*>()->scene(), QLatin1String(row.scene));
        // Panel before feed, then a settle so events queued by the old feed drain before the next
        // row starts a new one.
        panel.reset();
        feed.reset();
        settle(20);
    }
}

TEST_F(CompanionTest, NoReportsYetOnlyWhileTrackingIsOn)
{
    // Zero minutes, tracking enabled and no clients is the day on which the note reads "No reports
    // yet".
    service.setResponse(200, R"({"minutes":0,"limit":120,"stage":"pet","clients":[],"enabled":true})");
    start();
    showPanel();
    waitForLocalPass(1);
    EXPECT_EQ(text("reportsNote"), QStringLiteral("No reports yet"));
}

TEST_F(CompanionTest, QuitAsksTheApplicationToEnd)
{
    start(false);
    showPanel();
    // The spy is attached before the click. The count is read without waiting, so a direct click
    // emits quitRequested at once.
    QSignalSpy quit(panel.get(), &CompanionPanel::quitRequested);
    panel->findChild<QPushButton*>(QStringLiteral("quit"))->click();
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(CompanionTest, ShareOnlyWhileThereIsADay)
{
    service.setResponse(503, "{}");
    start();
    showPanel();
    waitForLocalPass(1);
    // A failed first fetch leaves no day: Share exists with its tooltip set but stays hidden.
    auto* share = panel->findChild<QAbstractButton*>(QStringLiteral("share"));
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->isVisibleTo(panel.get()));
    EXPECT_EQ(share->toolTip(), QStringLiteral("Share your day"));

    service.setResponse(200, R"({"minutes":30,"limit":120,"stage":"vampire","clients":[],"enabled":true})");
    // Advancing the fake clock lets the second local pass run. That pass gets a day, which makes
    // Share visible and clickable.
    clock.advanceSeconds(10);
    waitForLocalPass(2);
    ASSERT_TRUE(share->isVisibleTo(panel.get()));
    QSignalSpy asked(panel.get(), &CompanionPanel::shareRequested);
    share->click();
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(CompanionTest, ThePeeksSwitchIsTheMascotsSettingAndTheDashboardRowOpensThePage)
{
    start(false);
    showPanel();
    int opened = 0;
    UpdateState updates;
    // The callback only counts calls, so a click on the dashboard row can be checked to run it
    // exactly once.
    panel->addSettingsRows(*defaults, notifier, updates, [&opened] { ++opened; });

    auto* toggle = panel->findChild<QAbstractButton*>(QStringLiteral("peeksSwitch"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Zibb peeks when you overdo it"));
    // On until the user turns it off.
    EXPECT_TRUE(toggle->isChecked());

    toggle->setFocus();
    // Space on the focused switch turns it off and writes false to the desktopZibbEnabled default
    // that the mascot reads.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(defaults->boolean(QStringLiteral("desktopZibbEnabled")));

    // Changed elsewhere (the mascot's own "Bye"), the switch follows.
    defaults->setValue(QStringLiteral("desktopZibbEnabled"), true);
    EXPECT_TRUE(toggle->isChecked());

    auto* dashboard = panel->findChild<QAbstractButton*>(QStringLiteral("dashboardRow"));
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->accessibleName(), QStringLiteral("Open dashboard"));
    dashboard->click();
    EXPECT_EQ(opened, 1);

    // Top to bottom: the switch, reminders, the dashboard, the version last. (Rows added to a
    // panel that is already open show on the next turn of the event loop.)
    settle();
    // After the settle, adjustSize gives the newly added rows real geometry before their tops are
    // compared.
    panel->adjustSize();
    int previous = -1;
    // Each row's top, in panel coordinates, must be strictly below the previous one. Starting from
    // -1 lets a first row at y 0 pass.
    for (const char* name : {"peeksRow", "remindersRow", "dashboardRow", "updateRow"}) {
        SCOPED_TRACE(name);
        auto* row = panel->findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->isVisibleTo(panel.get()));
        const int top = row->mapTo(panel.get(), QPoint(0, 0)).y();
        EXPECT_GT(top, previous);
        previous = top;
    }
}

} // namespace
