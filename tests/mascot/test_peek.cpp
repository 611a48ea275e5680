/*
 * Tests the pure Peek helpers the mascot view is built on: art per stage, vertical rise, the
 * bubble message, the reply list and the hot zone. They take stage strings and flags and return
 * values. The tables therefore cover known, unknown and empty stages without any window or feed.
 */
#include "mascot/Peek.h"

#include <gtest/gtest.h>

namespace {

// Builds an Activity with a fixed 120-minute limit. Only minutes and stage vary between rows.
Activity day(double minutes, const char* stage)
{
    Activity a;
    a.minutes = minutes;
    a.limit = 120;
    a.stage = QLatin1String(stage);
    return a;
}

TEST(Peek, ArtOfEachStage)
{
    struct Row {
        const char* stage;
        std::optional<QString> movie;
        const char* still;
    };
    // Only sleepy and vampire have a movie, named zibb- plus the stage. Pet, unknown and empty
    // stages get no movie and the pet still.
    const Row rows[] = {
        {"sleepy", QStringLiteral("zibb-sleepy"), "zibb-sleepy"},
        {"vampire", QStringLiteral("zibb-vampire"), "zibb-vampire"},
        {"pet", std::nullopt, "pet"},
        {"party", std::nullopt, "pet"},
        {"", std::nullopt, "pet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        EXPECT_EQ(Peek::movie(QLatin1String(row.stage)), row.movie);
        EXPECT_EQ(Peek::still(QLatin1String(row.stage)), QLatin1String(row.still));
    }
}

TEST(Peek, RiseByStageArtAndLift)
{
    struct Row {
        const char* stage;
        bool movie;
        double resting;
    };
    // Rise depends on stage and on whether a movie plays. With movies, vampire is -47 and sleepy
    // 0. As stills, vampire is 9 and sleepy 60. Pet and other stages are 30 either way. A larger
    // value pushes the art further down.
    const Row rows[] = {
        {"vampire", true, -47}, {"sleepy", true, 0}, {"pet", true, 30},    {"vampire", false, 9},
        {"sleepy", false, 60},  {"pet", false, 30},  {"other", false, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + (row.movie ? " movie" : " still"));
        EXPECT_EQ(Peek::rise(QLatin1String(row.stage), row.movie, false), row.resting);
        // Hovering and talking both lift by the same 21 points.
        EXPECT_EQ(Peek::rise(QLatin1String(row.stage), row.movie, true), row.resting - 21);
    }
}

TEST(Peek, MessageOfTheDay)
{
    struct Row {
        const char* name;
        std::optional<Activity> activity;
        Feed::Source source;
        const char* zibb;
        QString text;
    };
    // Minutes print as hours and minutes (150 gives 2h 30m), and the mascot stage picks the
    // sentence. Without a day the source decides: Synced says the account cannot be reached, while
    // Local asks the user to sign in.
    const Row rows[] = {
        {"vampire", day(150, "vampire"), Feed::Source::Local, "vampire",
         QStringLiteral("2h 30m with AI today. My fangs are out. Log off and I'll shrink them back.")},
        {"sleepy", day(95, "sleepy"), Feed::Source::Synced, "sleepy",
         QStringLiteral("*yawn* 1h 35m today. Good moment to land it and commit.")},
        {"pet", day(45, "pet"), Feed::Source::Local, "pet",
         QStringLiteral("Hi! 45m with AI today. You're doing great. Keep it human.")},
        {"no day, signed in", std::nullopt, Feed::Source::Synced, "pet",
         QStringLiteral("zzz\u2026 I can't reach your Vostrelo account right now. I'll keep trying.")},
        {"no day, signed out", std::nullopt, Feed::Source::Local, "pet",
         QStringLiteral("zzz\u2026 Sign in from the moon in your menu bar so I can see your day.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Peek::message(row.activity, row.source, QLatin1String(row.zibb)), row.text);
    }
}

TEST(Peek, RepliesOfferSharingOnlyWithADayAndASharer)
{
    auto titles = [](const std::vector<Peek::Reply>& replies) {
        QStringList list;
        for (const Peek::Reply& r : replies)
            list << r.title;
        return list;
    };
    // With sharing there are four replies: share first and prominent, bye last and not. A false
    // first argument drops share. So does a false second argument even when the first is true.
    const auto all = Peek::replies(true);
    EXPECT_EQ(titles(all), (QStringList{QStringLiteral("Share my day"), QStringLiteral("Open my dashboard"),
                                        QStringLiteral("Nap for an hour"), QStringLiteral("Bye, Zibb")}));
    EXPECT_TRUE(all.front().prominent);
    EXPECT_FALSE(all.back().prominent);
    EXPECT_EQ(titles(Peek::replies(false)),
              (QStringList{QStringLiteral("Open my dashboard"), QStringLiteral("Nap for an hour"),
                           QStringLiteral("Bye, Zibb")}));
    EXPECT_EQ(titles(Peek::replies(true, false)), titles(Peek::replies(false)));
}

TEST(Peek, InputRegionIsTheHotZoneUntilTheBubbleOpens)
{
    // 330 x 275 from x 110 at the bottom edge of the 480 x 570 window.
    EXPECT_EQ(Peek::hotZone(), QRect(110, 295, 330, 275));
    EXPECT_EQ(Peek::inputRegion(false), QRegion(110, 295, 330, 275));
    // Once the bubble is open the whole 480 by 570 window takes input.
    EXPECT_EQ(Peek::inputRegion(true), QRegion(0, 0, 480, 570));
}

} // namespace
