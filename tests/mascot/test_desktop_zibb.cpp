/*
 * Drives the desktop mascot end to end through MascotHarness. Each test serves a stage from the
 * demo service, starts the feed and builds DesktopZibb with startOn. It then moves the manual
 * clock, changes defaults or clicks reply pills in the view. Visibility is checked both through
 * shown() and by counting visible top-level windows named for the mascot, so a hidden model with a
 * lingering window still fails. Table tests reset zibb before feed and settle between rows, since
 * the mascot is built on the feed and each row needs a fresh pair.
 */
#include "MascotHarness.h"

#include "look/MenuPill.h"

#include <QCursor>
#include <QTest>

using namespace test;

namespace {

class DesktopZibbTest : public MascotHarness {};

TEST_F(DesktopZibbTest, DesktopStageFollowsTheDayAndSaysSleepyWhenItCannotBeRead)
{
    // Before any fetch the feed reports pet. The feed is then dropped so each row below builds its
    // own.
    start(false);
    // Nothing fetched yet: the feed's own mood.
    EXPECT_EQ(feed->desktopStage(), QLatin1String("pet"));
    feed.reset();

    struct Row {
        const char* name;
        const char* served;
        const char* stage;
    };
    // Served stage to desktop stage. Unknown stages fall back to pet, and a failing service
    // (nullptr serves a 500) reads as sleepy.
    const Row rows[] = {
        {"vampire day", "vampire", "vampire"}, {"sleepy day", "sleepy", "sleepy"},  {"pet day", "pet", "pet"},
        {"unknown stage", "party", "pet"},     {"service down", nullptr, "sleepy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        serve(row.served);
        start();
        ASSERT_TRUE(waitUntil([&] { return feed->checked(); }));
        EXPECT_EQ(feed->desktopStage(), QLatin1String(row.stage));
        feed.reset();
        settle();
    }
}

TEST_F(DesktopZibbTest, SyncShowsZibbOnlyWhenEnabledAwakeAndNotSunny)
{
    struct Row {
        const char* name;
        bool enabled;
        bool snoozed;
        const char* served;
        bool shown;
    };
    // Shown only when enabled, not napping and not on a pet day. No day counts as sleepy, so it
    // shows.
    const Row rows[] = {
        {"vampire", true, false, "vampire", true},
        {"sleepy", true, false, "sleepy", true},
        {"no day", true, false, nullptr, true},
        {"pet", true, false, "pet", false},
        {"turned off", false, false, "vampire", false},
        {"napping", true, true, "vampire", false},
        {"napping and off", false, true, "sleepy", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults->setValue(DesktopZibb::enabledKey, row.enabled);
        startOn(row.served);
        if (row.snoozed) {
            zibb->snooze(DesktopZibb::napSeconds);
            // An explicit sync after snoozing applies the nap at once instead of waiting for the
            // next feed pass.
            zibb->sync();
        }
        EXPECT_EQ(zibb->shown(), row.shown);
        EXPECT_EQ(zibbWindows(), row.shown ? 1 : 0);
        zibb.reset();
        feed.reset();
        // Removing the key puts the setting back to its default for the next row.
        defaults->remove(DesktopZibb::enabledKey);
        settle();
    }
}

TEST_F(DesktopZibbTest, RepeatedSyncKeepsOneWindowAndFollowsTheDay)
{
    startOn("sleepy");
    // Kept so later passes can prove the same panel is reused rather than a second window built.
    MascotPanel* first = zibb->panel();
    ASSERT_NE(first, nullptr);
    zibb->sync();
    nextPass("vampire");
    EXPECT_EQ(zibb->panel(), first);
    EXPECT_EQ(zibbWindows(), 1);
    EXPECT_EQ(view()->stage(), QLatin1String("vampire"));

    // A sunny day sends Zibb away at once.
    nextPass("pet");
    EXPECT_FALSE(zibb->shown());
    EXPECT_EQ(zibbWindows(), 0);
}

// The window is 480 by 570, the same size Peek's input region covers when talking.
TEST_F(DesktopZibbTest, WindowSitsInTheBottomRightCornerOfThePrimaryScreen)
{
    startOn("vampire");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window()->frameGeometry().bottomRight(), screen.bottomRight());
    EXPECT_EQ(window()->size(), QSize(480, 570));
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window()->testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(DesktopZibbTest, TurningTheDefaultOffHidesAtOnceAndOnShowsAgain)
{
    startOn("vampire");
    ASSERT_TRUE(zibb->shown());
    // No sync call follows: the defaults change alone must hide the mascot and, turned back on,
    // show it.
    defaults->setValue(DesktopZibb::enabledKey, false);
    EXPECT_FALSE(zibb->shown());
    EXPECT_EQ(zibbWindows(), 0);
    defaults->setValue(DesktopZibb::enabledKey, true);
    EXPECT_TRUE(zibb->shown());
}

TEST_F(DesktopZibbTest, NapHidesForAnHourThenLooksAgain)
{
    startOn("vampire");
    QWidget* napButton = view()->findChild<MenuPill*>(QStringLiteral("replyNap"));
    ASSERT_NE(napButton, nullptr);
    // The nap pill exists only while the bubble is open, so the bubble is toggled first.
    zibb->actions().toggle();
    settle();
    QTest::mouseClick(napButton, Qt::LeftButton);
    EXPECT_FALSE(zibb->shown());
    EXPECT_FALSE(zibb->model().talking());
    settle();
    EXPECT_EQ(zibbWindows(), 0);

    // A new day of the same stage does not cut the nap short.
    nextPass("vampire");
    // nextPass already moved the clock 10 s. Adding 3589 s puts the total since the nap at 3599 s,
    // one second short of the hour, and the next second ends it.
    clock.advanceSeconds(3600 - 10 - 1);
    settle();
    EXPECT_FALSE(zibb->shown());
    clock.advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return zibb->shown(); }));
}

TEST_F(DesktopZibbTest, NapEndsQuietlyWhenTheDayTurnedSunny)
{
    startOn("sleepy");
    zibb->actions().nap();
    EXPECT_FALSE(zibb->shown());
    nextPass("pet");
    clock.advanceSeconds(3600);
    settle(20);
    // The hour has passed but the day is now pet, so the nap ends without showing the mascot.
    EXPECT_FALSE(zibb->shown());
    // Later days decide again as usual: the nap is over.
    nextPass("vampire");
    EXPECT_TRUE(zibb->shown());
}

TEST_F(DesktopZibbTest, InputRegionIsTheHotZoneAndTheWholeWindowWhileTalking)
{
    startOn("vampire");
    // A 330 by 275 zone at x 110, y 295 reaches the bottom edge (295 + 275 = 570). The rest of the
    // window lets clicks through.
    EXPECT_EQ(window()->inputRegion(), QRegion(110, 295, 330, 275));
    zibb->actions().toggle();
    EXPECT_TRUE(zibb->model().talking());
    EXPECT_EQ(window()->inputRegion(), QRegion(0, 0, 480, 570));
    zibb->actions().close();
    EXPECT_EQ(window()->inputRegion(), QRegion(110, 295, 330, 275));
}

TEST_F(DesktopZibbTest, PointerOverZibbLiftsHimOnlyWhilePolled)
{
    startOn("sleepy");
    const QPoint origin = window()->mapToGlobal(QPoint(0, 0));
    // The point 275, 500 lies inside the hot zone (x 110 to 440, y 295 to 570). The later point
    // 275, 100 lies above it.
    QCursor::setPos(origin + QPoint(275, 500));
    settle();
    // Nothing happens until the 80 ms poll looks.
    EXPECT_FALSE(zibb->model().hovering());
    clock.advance(DesktopZibb::pointerInterval);
    settle();
    EXPECT_TRUE(zibb->model().hovering());
    // Sleepy with a movie rests at 0, so hovering lifts it to 0 - 21.
    EXPECT_EQ(view()->targetRise(), -21);

    // Above the hot zone (over the transparent part) Zibb rests again.
    QCursor::setPos(origin + QPoint(275, 100));
    clock.advance(DesktopZibb::pointerInterval);
    settle();
    EXPECT_FALSE(zibb->model().hovering());
    EXPECT_EQ(view()->targetRise(), 0);

    // Hidden: no poll is waiting on the clock.
    const int pending = clock.pendingSleeps();
    defaults->setValue(DesktopZibb::enabledKey, false);
    EXPECT_EQ(clock.pendingSleeps(), pending - 1);
}

TEST_F(DesktopZibbTest, BubbleClosesOnEscapeOnDeactivationAndOnAClickBeside)
{
    startOn("vampire");
    zibb->actions().toggle();
    ASSERT_TRUE(zibb->model().talking());
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(zibb->model().talking());

    zibb->actions().toggle();
    // Deactivation can only close the bubble once the mascot window is active, so this waits for
    // that first.
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return !zibb->model().talking(); }));

    zibb->actions().toggle();
    // The point 20, 20 is outside the hot zone, beside the art, and counts as a click away.
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(zibb->model().talking());
}

TEST_F(DesktopZibbTest, RepliesShareOpenTheDashboardAndSayBye)
{
    startOn("vampire");
    zibb->actions().toggle();
    settle();
    auto pill = [&](const char* name) { return view()->findChild<MenuPill*>(QLatin1String(name)); };
    ASSERT_NE(pill("replyShare"), nullptr);

    QTest::mouseClick(pill("replyShare"), Qt::LeftButton);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].stage, QLatin1String("vampire"));
    // 150 is the minute count the harness serves with every stage.
    EXPECT_EQ(shared[0].activity.minutes, 150);
    EXPECT_FALSE(zibb->model().talking());

    zibb->actions().toggle();
    QTest::mouseClick(pill("replyDashboard"), Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://vostrelo.test/dashboard")));
    EXPECT_FALSE(zibb->model().talking());

    zibb->actions().toggle();
    QTest::mouseClick(pill("replyClose"), Qt::LeftButton);
    EXPECT_FALSE(zibb->model().talking());
    // Bye closes the bubble but leaves the mascot on screen, unlike nap.
    EXPECT_TRUE(zibb->shown());
}

TEST_F(DesktopZibbTest, ShareIsOfferedOnlyForADayAndWhenSomethingCanShare)
{
    struct Row {
        const char* name;
        const char* served;
        bool withShare;
        bool offered;
    };
    // Share needs both a day and a share callback. Nap is offered in every row.
    const Row rows[] = {
        {"a day", "sleepy", true, true},
        {"no day", nullptr, true, false},
        {"nothing shares yet", "vampire", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startOn(row.served, row.withShare);
        ASSERT_TRUE(zibb->shown());
        zibb->actions().toggle();
        settle();
        EXPECT_EQ(view()->findChild<MenuPill*>(QStringLiteral("replyShare")) != nullptr, row.offered);
        EXPECT_NE(view()->findChild<MenuPill*>(QStringLiteral("replyNap")), nullptr);
        // The action does nothing without a day or a sharer.
        zibb->actions().share();
        EXPECT_EQ(shared.size(), row.offered ? 1u : 0u);
        shared.clear();
        zibb.reset();
        feed.reset();
        settle();
    }
}

} // namespace
