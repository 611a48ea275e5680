/*
 * Tests the hint note that points to the tray icon. show() turns menu-bar wording into tray
 * wording and keeps a single note on screen. A note closes after 14 s of the manual clock or at
 * once on OK. position() places the note within the available screen area, next to the tray icon
 * when its geometry is known.
 */
#include "mascot/view/MenuBarHint.h"
#include "mascot/view/MenuBarHintView.h"

#include "Wait.h"
#include "look/MenuPill.h"
#include "platform/ManualClock.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace test;

namespace {

// Counts visible top-level widgets named menuBarHint, so a replaced or closed note must leave the
// screen, not just hint.note().
int notesOnScreen()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String("menuBarHint") && w->isVisible();
    return n;
}

TEST(MenuBarHint, SecondNoteReplacesTheFirstAndOutlivesItsTimer)
{
    ManualClock clock;
    MenuBarHint hint(clock);
    hint.show(QStringLiteral(
        "Vostrelo lives in your menu bar. Click the moon at the top right of your screen to sign in."));
    ASSERT_NE(hint.note(), nullptr);
    // In this desktop's words.
    EXPECT_EQ(hint.note()->text(),
              QStringLiteral("Vostrelo lives in your tray. Click the moon in the tray to sign in."));
    // The first note appears at t=0 and the second at t=10. At t=14 the first note's timer fires
    // but must leave the second. At t=24 the second's own 14 s expire.
    clock.advanceSeconds(10);
    hint.show(QStringLiteral("Vostrelo is already running. Click the moon at the top right of your screen."));
    settle();
    EXPECT_EQ(notesOnScreen(), 1);
    MenuBarHintView* second = hint.note();
    // The first note's 14 s are up; the second stays.
    clock.advanceSeconds(4);
    settle();
    EXPECT_EQ(hint.note(), second);
    EXPECT_EQ(notesOnScreen(), 1);
    // Its own 14 s close it.
    clock.advanceSeconds(10);
    settle();
    EXPECT_EQ(hint.note(), nullptr);
    EXPECT_EQ(notesOnScreen(), 0);
}

TEST(MenuBarHint, OkClosesAtOnceAndTheTimerFindsNothing)
{
    ManualClock clock;
    MenuBarHint hint(clock);
    hint.show(QStringLiteral("An update is ready."));
    MenuPill* ok = hint.note()->okButton();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(hint.note(), nullptr);
    settle();
    EXPECT_EQ(notesOnScreen(), 0);
    // OK also cancels the note's pending clock sleep, so none remain.
    EXPECT_EQ(clock.pendingSleeps(), 0);
    clock.advanceSeconds(14);
    settle();
    EXPECT_EQ(notesOnScreen(), 0);
}

TEST(MenuBarHint, PlacedNearTheTrayIconElseTopRightAlwaysOnScreen)
{
    const QRect available(0, 0, 1920, 1080);
    struct Row {
        const char* name;
        std::optional<QRect> tray;
        QPoint at;
    };
    // The note is 320 by 96. Without tray geometry it sits 16 from the right and 6 from the top.
    // With a tray it is centred on the icon (1700 + 12 - 160), 6 below a top icon or 96 + 6 above
    // a bottom one. In the corner it is clamped to 1920 - 320. An empty rect counts as no
    // geometry.
    const Row rows[] = {
        {"no tray geometry", std::nullopt, {1920 - 320 - 16, 6}},
        {"tray at the top", QRect(1700, 0, 24, 24), {1712 - 160, 24 + 6}},
        {"tray at the bottom", QRect(1700, 1056, 24, 24), {1712 - 160, 1056 - 96 - 6}},
        {"tray in the corner", QRect(1896, 1056, 24, 24), {1920 - 320, 1056 - 96 - 6}},
        {"empty tray geometry", QRect(), {1920 - 320 - 16, 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MenuBarHint::position(available, row.tray), row.at);
    }
}

} // namespace
