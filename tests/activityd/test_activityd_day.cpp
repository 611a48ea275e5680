/*
 * Tests ActivityDay::compute, which turns per-tool event lists (ToolSnapshot) into one Activity
 * for the local day of a given time zone. It also covers the stage thresholds of ActivitydConfig,
 * the round trip through ActivityDocument and the config parser. tool() builds a Ready snapshot
 * and calls finish(ActivityDay::idleGapMs) once its events are in. Later edits to status, checked
 * or warnings leave the events untouched. Times are written as Berlin wall-clock time, so midnight
 * and the daylight-saving days fall where the calendar puts them.
 */
#include "activityd/ActivityDay.h"
#include "activityd/ActivityDocument.h"
#include "activityd/ActivitydConfig.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin);
}

// Every event carries tokensEach tokens, and checked is set to a fixed value that the token
// sources report back.
ToolSnapshot tool(const char* client, std::initializer_list<QDateTime> times, double tokensEach = 0)
{
    ToolSnapshot t;
    t.client = QLatin1String(client);
    t.status = ToolSnapshot::Status::Ready;
    t.checked = 1764950400;
    for (const QDateTime& time : times)
        t.events.push_back({time.toMSecsSinceEpoch(), tokensEach, 0});
    t.finish(ActivityDay::idleGapMs);
    return t;
}

struct DayCase {
    const char* name;
    ToolSnapshots tools;
    QDateTime now;
    double minutes;
    std::vector<Activity::Reporter> clients;
};

// Each event keeps its tool busy until the tool's next event or five minutes later, whichever
// comes first, capped at now. Minutes are the union over all tools, clipped at today's local
// midnight. Worked: 10:00 and 10:02 give 2 + 5 = 7, and 10:00 and 10:20 give 5 + 5 = 10. claude
// busy 10:00–10:07 with codex busy 10:04–10:09 gives 10:00–10:09 = 9.
TEST(ActivityDay, MinutesAreTheUnionOfTheToolsIntervalsWithinToday)
{
    // More cases: events at 11:58 and 11:55 with now at 12:00 both run to 12:00, a union of 5, and
    // exactly five minutes ago is not active. An event at 23:58 followed by 00:01 keeps 1 minute
    // of today plus 5. At 00:02, yesterday's 23:58 event adds 2 minutes but lists no client. A
    // 23:59 event read at 23:59:30 gives 0.5.
    const std::vector<DayCase> cases = {
        {"an event keeps the tool busy until its next event",
         {tool("claude", {local(2026, 12, 5, 10, 0), local(2026, 12, 5, 10, 2)})},
         local(2026, 12, 5, 12, 0),
         7,
         {{"claude", false}}},
        {"a long pause ends five minutes after the last event",
         {tool("claude", {local(2026, 12, 5, 10, 0), local(2026, 12, 5, 10, 20)})},
         local(2026, 12, 5, 12, 0),
         10,
         {{"claude", false}}},
        {"two tools at once count once",
         {tool("claude", {local(2026, 12, 5, 10, 0), local(2026, 12, 5, 10, 2)}),
          tool("codex", {local(2026, 12, 5, 10, 4)})},
         local(2026, 12, 5, 12, 0),
         9,
         {{"claude", false}, {"codex", false}}},
        {"an interval never runs past now; active means under five minutes ago",
         {tool("claude", {local(2026, 12, 5, 11, 58)}), tool("codex", {local(2026, 12, 5, 11, 55)})},
         local(2026, 12, 5, 12, 0),
         5,
         {{"claude", true}, {"codex", false}}},
        {"yesterday's last event reaches over midnight",
         {tool("claude", {local(2026, 12, 4, 23, 58), local(2026, 12, 5, 0, 1)})},
         local(2026, 12, 5, 12, 0),
         1 + 5,
         {{"claude", false}}},
        {"just after midnight only the part after midnight counts, and yesterday's tool is not today's",
         {tool("claude", {local(2026, 12, 4, 23, 58)})},
         local(2026, 12, 5, 0, 2),
         2,
         {}},
        {"an event late today counts until now",
         {tool("codex", {local(2026, 12, 5, 23, 59)})},
         local(2026, 12, 5, 23, 59, 30),
         0.5,
         {{"codex", true}}},
        {"tools seen only on other days report nothing",
         {tool("claude", {local(2026, 12, 3, 10, 0)}), tool("codex", {})},
         local(2026, 12, 5, 12, 0),
         0,
         {}},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // now is passed as UTC, so the day boundary has to come from the berlin argument rather
        // than from now's own zone.
        const Activity day = ActivityDay::compute(c.tools, ActivitydConfig{}, c.now.toUTC(), berlin);
        EXPECT_DOUBLE_EQ(day.minutes, c.minutes);
        EXPECT_EQ(day.clients, c.clients);
    }
}

TEST(ActivityDay, DaylightSavingChangesMakeDaysOf25And23Hours)
{
    // Busy all day long: an event every four minutes from well before midnight.
    const auto busyFrom = [](const QDateTime& from, const QDateTime& to) {
        ToolSnapshot t = tool("claude", {});
        for (QDateTime at = from; at <= to; at = at.addSecs(240))
            t.events.push_back({at.toMSecsSinceEpoch(), 0, 0});
        t.finish(ActivityDay::idleGapMs);
        return ToolSnapshots{t};
    };
    // Clocks go back on 25 October 2026: midnight to 23:30 is 24.5 hours.
    {
        const QDateTime now = local(2026, 10, 25, 23, 30);
        const Activity day =
            ActivityDay::compute(busyFrom(local(2026, 10, 24, 22, 0), now), ActivitydConfig{}, now, berlin);
        EXPECT_DOUBLE_EQ(day.minutes, 24.5 * 60);
    }
    // Clocks go forward on 29 March 2026: the day ends 23 hours after it began, so a day read just
    // after the next midnight holds only what came after it.
    {
        const QDateTime now = local(2026, 3, 29, 23, 30);
        const Activity day =
            ActivityDay::compute(busyFrom(local(2026, 3, 28, 22, 0), now), ActivitydConfig{}, now, berlin);
        // 29 March has 23 hours, so midnight to 23:30 is 22.5 hours.
        EXPECT_DOUBLE_EQ(day.minutes, 22.5 * 60);
        const QDateTime after = local(2026, 3, 30, 0, 10);
        const Activity next = ActivityDay::compute(
            ToolSnapshots{tool("claude", {local(2026, 3, 29, 23, 58)})}, ActivitydConfig{}, after, berlin);
        // The 23:58 event runs to 00:03, and only the 3 minutes after the new midnight count.
        EXPECT_DOUBLE_EQ(next.minutes, 3);
    }
}

TEST(ActivityDay, TokensCountTodaysEventsOnly)
{
    // claude's 100 tokens from 23:59 yesterday fall outside today. The total is claude's 100 from
    // today plus codex's 40, which is 140, and codex counts even while Scanning.
    ToolSnapshots tools{tool("claude", {local(2026, 12, 4, 23, 59), local(2026, 12, 5, 9, 0)}, 100),
                        tool("codex", {local(2026, 12, 5, 9, 30)}, 40)};
    tools[1].status = ToolSnapshot::Status::Scanning;
    tools[1].checked.reset();
    tools[1].warnings = 3;
    const Activity day = ActivityDay::compute(tools, ActivitydConfig{}, local(2026, 12, 5, 12, 0), berlin);
    ASSERT_TRUE(day.tokens);
    EXPECT_TRUE(day.tokens->enabled);
    EXPECT_DOUBLE_EQ(day.tokens->total, 140);
    // There is one source per tool, in tool order. The second shows codex's cleared checked value
    // as nullopt, its status as "scanning" and its 3 warnings.
    const std::vector<TokenSummary::Source> sources{{true, 1764950400, "ready", 0},
                                                    {true, std::nullopt, "scanning", 3}};
    EXPECT_EQ(day.tokens->sources, sources);
}

TEST(ActivityDay, StageFollowsTheLimitAndTheConfiguredThresholds)
{
    ActivitydConfig custom;
    custom.limit = 100;
    custom.sleepyPercent = 50;
    custom.vampirePercent = 90;
    struct Row {
        const char* name;
        ActivitydConfig config;
        double minutes;
        const char* stage;
    };
    // The defaults are a limit of 240, with sleepy at 75%, which is 180, and vampire at 100%,
    // which is 240; both thresholds are inclusive. With custom, the limit of 100 puts the
    // thresholds at 50 and 90.
    const Row rows[] = {
        {"nothing yet", {}, 0, "pet"},
        {"just under three quarters of 240", {}, 179.99, "pet"},
        {"three quarters of 240", {}, 180, "sleepy"},
        {"just under the limit", {}, 239.99, "sleepy"},
        {"at the limit", {}, 240, "vampire"},
        {"over the limit", {}, 600, "vampire"},
        {"custom sleepy threshold, under", custom, 49.9, "pet"},
        {"custom sleepy threshold", custom, 50, "sleepy"},
        {"custom vampire threshold", custom, 90, "vampire"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.config.stage(row.minutes), QLatin1String(row.stage));
    }
}

TEST(ActivityDay, TrackingSwitchedOffReportsAnEmptyDay)
{
    // With tracking off, an event one minute old still yields zero minutes, the pet stage, no
    // clients and no token summary.
    ActivitydConfig off;
    off.enabled = false;
    const Activity day = ActivityDay::compute(ToolSnapshots{tool("claude", {local(2026, 12, 5, 11, 59)}, 10)},
                                              off, local(2026, 12, 5, 12, 0), berlin);
    EXPECT_FALSE(day.enabled);
    EXPECT_EQ(day.minutes, 0);
    EXPECT_EQ(day.stage, QStringLiteral("pet"));
    EXPECT_TRUE(day.clients.empty());
    EXPECT_FALSE(day.tokens);
}

TEST(ActivityDocument, TheProgramsDecoderReadsItBack)
{
    ToolSnapshots tools{tool("claude", {local(2026, 12, 5, 10, 0), local(2026, 12, 5, 10, 3)}, 1250),
                        tool("codex", {})};
    tools[1].status = ToolSnapshot::Status::Unavailable;
    tools[1].checked.reset();
    const Activity day = ActivityDay::compute(tools, ActivitydConfig{}, local(2026, 12, 5, 10, 4), berlin);
    // The document must decode back into an equal Activity, both for a computed day with an
    // Unavailable tool and for a mostly default one.
    EXPECT_EQ(Activity::decode(ActivityDocument::encode(day)), day);

    Activity off;
    off.stage = QStringLiteral("pet");
    off.limit = 240;
    EXPECT_EQ(Activity::decode(ActivityDocument::encode(off)), off);
}

TEST(ActivitydConfig, ReadsItsSettingsAndRefusesBadOnes)
{
    // Empty text gives the defaults. The second argument names the file in error messages.
    const ActivitydConfig defaults = ActivitydConfig::parse("", QStringLiteral("a.toml"));
    EXPECT_TRUE(defaults.enabled);
    EXPECT_EQ(defaults.limit, 240);
    EXPECT_EQ(defaults.sleepyPercent, 75);
    EXPECT_EQ(defaults.vampirePercent, 100);

    const ActivitydConfig set = ActivitydConfig::parse(
        "# mine\nenabled = false\nlimit = 90\nsleepy_percent = 60.5\nvampire_percent = 110\n",
        QStringLiteral("a.toml"));
    EXPECT_FALSE(set.enabled);
    EXPECT_EQ(set.limit, 90);
    EXPECT_EQ(set.sleepyPercent, 60.5);
    EXPECT_EQ(set.vampirePercent, 110);

    struct Bad {
        const char* text;
        const char* problem;
    };
    // Each message must contain its fragment. The rows show these rules: limit is a whole number
    // in 1..1440, percentages are above 0 and not NaN, sleepy_percent is not above
    // vampire_percent, and an unknown key is refused by name.
    const Bad bad[] = {
        {"limit = ", "not valid TOML"},
        {"limit = 0", "limit must be a whole number of minutes from 1 to 1440"},
        {"limit = 1441", "limit must be"},
        {"limit = 90.5", "limit must be"},
        {"limit = \"90\"", "limit must be"},
        {"enabled = 1", "enabled must be true or false"},
        {"sleepy_percent = 0", "sleepy_percent must be a number above 0"},
        {"vampire_percent = nan", "vampire_percent must be"},
        {"sleepy_percent = 90\nvampire_percent = 80", "sleepy_percent must not be above vampire_percent"},
        {"limt = 90", "unknown setting \"limt\""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            ActivitydConfig::parse(b.text, QStringLiteral("/x/activityd.toml"));
            ADD_FAILURE() << "accepted";
        } catch (const ActivitydConfig::Error& e) {
            EXPECT_NE(std::string(e.what()).find(b.problem), std::string::npos) << e.what();
            // rfind from position 0 can only match at the start, so this checks that the message
            // begins with the path and ": ".
            EXPECT_EQ(std::string(e.what()).rfind("/x/activityd.toml: ", 0), 0u) << e.what();
        }
    }
}

} // namespace
