/*
 * Tests PeekingZibb, the view that draws the mascot art and bubble, and LoopingMovie, which plays
 * its animation. Some tests build a bare view with makeView over the harness feed. Others go
 * through startOn and read the view inside the mascot window. There, stage changes, reduced motion
 * and hover reach the view through the feed, ReducedMotion and the model.
 */
#include "MascotHarness.h"

#include "look/Assets.h"
#include "mascot/view/LoopingMovie.h"
#include "mascot/view/ZibbArt.h"

#include <QLabel>
#include <QMovie>

using namespace test;

namespace {

class PeekingZibbTest : public MascotHarness {
protected:
    // A view of its own over the feed, outside any window (as the preview draws it).
    std::unique_ptr<PeekingZibb> makeView(bool canShare = true)
    {
        // Held in the fixture rather than a local, so the model stays alive while the returned
        // view exists. Each call replaces it.
        model = std::make_unique<DesktopZibbModel>();
        return std::make_unique<PeekingZibb>(*feed, *model, DesktopZibb::Actions{}, canShare, motion);
    }
    std::unique_ptr<DesktopZibbModel> model;
};

TEST_F(PeekingZibbTest, MoviesForSleepyAndVampireStillForPet)
{
    struct Row {
        const char* served;
        bool movie;
        double rise;
    };
    // Rises match Peek::rise: movies for vampire and sleepy, the still for pet.
    const Row rows[] = {{"vampire", true, -47}, {"sleepy", true, 0}, {"pet", false, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.served);
        serve(row.served);
        start();
        ASSERT_TRUE(waitUntil([&] { return feed->checked(); }));
        auto v = makeView();
        EXPECT_EQ(v->showsMovie(), row.movie);
        if (row.movie) {
            EXPECT_EQ(v->movie().current(),
                      Assets::moviePath(QStringLiteral("zibb-") + QLatin1String(row.served)));
        }
        auto* art = v->findChild<ZibbArt*>(QStringLiteral("zibb"));
        ASSERT_NE(art, nullptr);
        EXPECT_FALSE(art->picture().isNull());
        EXPECT_EQ(art->accessibleName(), QStringLiteral("Zibb. Click to talk."));
        // The art stands on the bottom edge, pushed down by the stage's rise; lifted, it still
        // reaches the edge.
        const double top = 570 - 435.9375 + row.rise;
        EXPECT_EQ(art->geometry(), QRectF(15, top, 450, std::max(435.9375, 570 - top)).toAlignedRect());
        v.reset();
        feed.reset();
        settle();
    }
}

TEST_F(PeekingZibbTest, BubbleSaysTheDayAndAsksToSignInFromTheTray)
{
    startOn("sleepy");
    zibb->actions().toggle();
    settle();
    auto* text = view()->findChild<QLabel*>(QStringLiteral("zibbMessage"));
    ASSERT_NE(text, nullptr);
    // The harness serves 150 minutes, hence 2h 30m, with the sleepy sentence.
    EXPECT_EQ(text->text(), QStringLiteral("*yawn* 2h 30m today. Good moment to land it and commit."));

    // Without a day the sentence follows at once, in this desktop's words.
    nextPass(nullptr);
    EXPECT_EQ(text->text(),
              QStringLiteral("zzz\u2026 Sign in from the moon in your tray so I can see your day."));
}

TEST_F(PeekingZibbTest, SameMovieShownTwiceIsNotLoadedAgain)
{
    LoopingMovie movie;
    const QString path = Assets::moviePath(QStringLiteral("zibb-vampire"));
    // The second argument sets playing. Showing the same path with false keeps the same QMovie,
    // stopped and rewound to frame 0.
    ASSERT_TRUE(movie.show(path, true));
    const QMovie* first = movie.movie();
    EXPECT_EQ(first->state(), QMovie::Running);
    ASSERT_TRUE(movie.show(path, false));
    EXPECT_EQ(movie.movie(), first);
    EXPECT_NE(first->state(), QMovie::Running);
    EXPECT_EQ(first->currentFrameNumber(), 0);
    ASSERT_TRUE(movie.show(Assets::moviePath(QStringLiteral("zibb-sleepy")), true));
    EXPECT_NE(movie.movie(), nullptr);
    EXPECT_EQ(movie.current(), Assets::moviePath(QStringLiteral("zibb-sleepy")));
    // A file that is not there leaves nothing to draw.
    EXPECT_FALSE(movie.show(QStringLiteral(":/art/missing.webp"), true));
    EXPECT_TRUE(movie.frame().isNull());
}

TEST_F(PeekingZibbTest, ReducedMotionHoldsTheFirstFrameAndStopsBreathing)
{
    startOn("vampire");
    EXPECT_TRUE(view()->breathing());
    EXPECT_TRUE(view()->movie().playing());
    motion.setReduced(true);
    EXPECT_FALSE(view()->breathing());
    EXPECT_FALSE(view()->movie().playing());
    EXPECT_EQ(view()->movie().movie()->currentFrameNumber(), 0);
    // Lifting jumps instead of springing.
    zibb->model().setHovering(true);
    // Vampire's movie rise of -47 minus the 21-point lift, reached at once with no waiting.
    EXPECT_EQ(view()->rise(), -47 - 21);
    motion.setReduced(false);
    EXPECT_TRUE(view()->breathing());
    EXPECT_TRUE(view()->movie().playing());
}

TEST_F(PeekingZibbTest, HoverAndTalkLiftWithASpring)
{
    startOn("sleepy");
    zibb->model().setHovering(true);
    EXPECT_EQ(view()->targetRise(), -21);
    // The spring needs real time to settle exactly on the target, hence the 3-second wait.
    ASSERT_TRUE(waitUntil([&] { return view()->rise() == -21; }, std::chrono::seconds(3)));
    zibb->model().setHovering(false);
    // Talking lifts by the same 21 as hovering, so the target stays at -21 after hover ends.
    zibb->setTalking(true);
    EXPECT_EQ(view()->targetRise(), -21);
    zibb->setTalking(false);
    EXPECT_EQ(view()->targetRise(), 0);
    ASSERT_TRUE(waitUntil([&] { return view()->rise() == 0; }, std::chrono::seconds(3)));
}

} // namespace
