/*
 * Checks the pure data and text layer without any feed loop. Activity::decode must accept the JSON
 * variants in the accepted table and throw DecodeError on every document in the refused table;
 * each variant is the one example document with a single piece of text swapped by with(). Further
 * tables pin when TokenSummary counts as observed, how a hosted status converts into an Activity,
 * and how Format renders durations, client identifiers and last-seen times.
 */
#include "account/HostedStatus.h"
#include "feed/Activity.h"
#include "feed/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Holds every required key once, so each refused row can remove or retype exactly one of them.
const QByteArray example =
    R"({"minutes":95.5,"limit":120,"stage":"sleepy","clients":[{"client":"claude","active":true}],"enabled":true,)"
    R"("tokens":{"enabled":true,"total":1250000,"sources":[{"enabled":true,"checked":1764950400,"status":"ready","warnings":0}]}})";

// The example document with one piece of text replaced.
QByteArray with(const char* from, const char* to)
{
    QByteArray body = example;
    // Only the first occurrence is replaced, which is why several rows anchor on longer text such
    // as "tokens" or "[{" to pick the intended key.
    const qsizetype at = body.indexOf(from);
    EXPECT_GE(at, 0) << from;
    return body.replace(at, qstrlen(from), to);
}

TEST(ActivityDecode, TheExampleDocument)
{
    const Activity a = Activity::decode(example);
    EXPECT_EQ(a.minutes, 95.5);
    EXPECT_EQ(a.limit, 120);
    EXPECT_EQ(a.stage, QStringLiteral("sleepy"));
    ASSERT_EQ(a.clients.size(), 1u);
    EXPECT_EQ(a.clients[0], (Activity::Reporter{QStringLiteral("claude"), true}));
    EXPECT_TRUE(a.enabled);
    ASSERT_TRUE(a.tokens);
    EXPECT_TRUE(a.tokens->enabled);
    EXPECT_EQ(a.tokens->total, 1250000);
    ASSERT_EQ(a.tokens->sources.size(), 1u);
    // The checked time is kept as a double, so an integer in the JSON compares equal to
    // 1764950400.0.
    EXPECT_EQ(a.tokens->sources[0].checked, 1764950400.0);
    EXPECT_EQ(a.tokens->sources[0].status, QStringLiteral("ready"));
    EXPECT_EQ(a.tokens->sources[0].warnings, 0);
}

TEST(ActivityDecode, AcceptedVariants)
{
    struct Row {
        const char* name;
        QByteArray body;
        std::function<void(const Activity&)> check;
    };
    // For "tokens null" the old object is kept under an unknown key "x", so the document stays
    // valid JSON and only the tokens value changes.
    const std::vector<Row> rows = {
        {"tokens absent",
         with(
             R"(,"tokens":{"enabled":true,"total":1250000,"sources":[{"enabled":true,"checked":1764950400,"status":"ready","warnings":0}]})",
             ""),
         [](const Activity& a) { EXPECT_FALSE(a.tokens); }},
        {"tokens null", with(R"("tokens":{)", R"("tokens":null,"x":{)"),
         [](const Activity& a) { EXPECT_FALSE(a.tokens); }},
        {"checked absent", with(R"("checked":1764950400,)", ""),
         [](const Activity& a) { EXPECT_FALSE(a.tokens->sources[0].checked); }},
        {"checked null", with(R"("checked":1764950400)", R"("checked":null)"),
         [](const Activity& a) { EXPECT_FALSE(a.tokens->sources[0].checked); }},
        {"unknown keys ignored",
         with(R"("stage":"sleepy")", R"("stage":"sleepy","mood":[1,{"x":null}],"v":2)"),
         [](const Activity& a) { EXPECT_EQ(a.stage, QStringLiteral("sleepy")); }},
        {"integral limit written as a float", with(R"("limit":120)", R"("limit":120.0)"),
         [](const Activity& a) { EXPECT_EQ(a.limit, 120); }},
        {"negative limit", with(R"("limit":120)", R"("limit":-5)"),
         [](const Activity& a) { EXPECT_EQ(a.limit, -5); }},
        {"integer minutes", with(R"("minutes":95.5)", R"("minutes":95)"),
         [](const Activity& a) { EXPECT_EQ(a.minutes, 95); }},
        {"empty clients", with(R"([{"client":"claude","active":true}])", "[]"),
         [](const Activity& a) { EXPECT_TRUE(a.clients.empty()); }},
        {"unicode stage text", with(R"("sleepy")", R"("sl\u00e9epy")"),
         [](const Activity& a) { EXPECT_EQ(a.stage, QStringLiteral("sl\u00e9epy")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A DecodeError becomes a failure carrying its message, so the remaining rows still run.
        try {
            row.check(Activity::decode(row.body));
        } catch (const DecodeError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(ActivityDecode, RefusedDocuments)
{
    // Every required key must be present with its exact JSON type; whole-number fields refuse
    // fractions and values outside qint64, and minutes refuse null and values beyond double range.
    const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"minutes missing", with(R"("minutes":95.5,)", "")},
        {"limit missing", with(R"("limit":120,)", "")},
        {"stage missing", with(R"("stage":"sleepy",)", "")},
        {"clients missing", with(R"("clients":[{"client":"claude","active":true}],)", "")},
        {"enabled missing", with(R"("enabled":true,"tokens")", R"("tokens")")},
        {"client name missing", with(R"("client":"claude",)", "")},
        {"client active missing", with(R"(,"active":true)", "")},
        {"tokens enabled missing", with(R"("tokens":{"enabled":true,)", R"("tokens":{)")},
        {"tokens total missing", with(R"("total":1250000,)", "")},
        {"tokens sources missing",
         with(R"(,"sources":[{"enabled":true,"checked":1764950400,"status":"ready","warnings":0}])", "")},
        {"source enabled missing", with(R"([{"enabled":true,)", "[{")},
        {"source status missing", with(R"("status":"ready",)", "")},
        {"source warnings missing", with(R"(,"warnings":0)", "")},
        {"fractional limit", with(R"("limit":120)", R"("limit":120.5)")},
        {"limit beyond 64 bits", with(R"("limit":120)", R"("limit":9223372036854775808)")},
        {"limit as text", with(R"("limit":120)", R"("limit":"120")")},
        {"minutes as text", with(R"("minutes":95.5)", R"("minutes":"95.5")")},
        {"minutes null", with(R"("minutes":95.5)", R"("minutes":null)")},
        {"minutes beyond double", with(R"("minutes":95.5)", R"("minutes":1e400)")},
        {"stage as number", with(R"("stage":"sleepy")", R"("stage":3)")},
        {"enabled as number", with(R"("enabled":true,"tokens")", R"("enabled":1,"tokens")")},
        {"clients as object",
         with(R"([{"client":"claude","active":true}])", R"({"client":"claude","active":true})")},
        {"client entry as string", with(R"([{"client":"claude","active":true}])", R"(["claude"])")},
        {"active as text", with(R"("active":true)", R"("active":"true")")},
        {"tokens as array", with(R"("tokens":{)", R"("tokens":[],"x":{)")},
        {"total as text", with(R"("total":1250000)", R"("total":"1250000")")},
        {"sources as object", with(R"("sources":[)", R"("sources":{"a":)")},
        {"checked as text", with(R"("checked":1764950400)", R"("checked":"yesterday")")},
        {"fractional warnings", with(R"("warnings":0)", R"("warnings":0.5)")},
        {"status null", with(R"("status":"ready")", R"("status":null)")},
        {"not an object", "[1,2,3]"},
        {"not json", "minutes=95"},
        {"trailing garbage", example + "x"},
        {"empty", ""},
    };
    for (const auto& [name, body] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Activity::decode(body), DecodeError);
    }
}

TEST(TokenSummary, Observed)
{
    using Source = TokenSummary::Source;
    // Fields are enabled, checked time, status and warning count, in the example's order.
    const Source ready{true, 1.0, QStringLiteral("ready"), 0};
    const Source unchecked{true, std::nullopt, QStringLiteral("ready"), 0};
    const Source unavailable{true, 1.0, QStringLiteral("unavailable"), 0};
    const Source scanning{true, 1.0, QStringLiteral("scanning"), 3};
    const Source disabledReady{false, 1.0, QStringLiteral("ready"), 0};
    // A summary is observed only when some enabled source has a checked time and a status such as
    // ready or scanning; unavailable and unchecked sources do not count.
    const std::vector<std::tuple<const char*, std::vector<Source>, bool>> rows = {
        {"no sources", {}, false},
        {"all disabled", {disabledReady, disabledReady}, false},
        {"enabled ones unavailable or unchecked", {unavailable, unchecked, disabledReady}, false},
        {"one checked and ready", {unavailable, ready}, true},
        {"scanning counts when checked", {scanning}, true},
    };
    for (const auto& [name, sources, expected] : rows) {
        SCOPED_TRACE(name);
        // The summary's own switch and total play no part.
        EXPECT_EQ((TokenSummary{false, 0, sources}.observed()), expected);
    }
}

TEST(ActivityFromHosted, ConvertsAndDeduplicates)
{
    HostedStatus h;
    h.stage = QStringLiteral("vampire");
    h.minutes = 130.25;
    h.tokens = 42000;
    h.updatedAt = 1764950400.5;
    // De-duplication is case-sensitive and keeps first appearances in order: codex, claude,
    // Claude.
    h.clients = {QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("codex"),
                 QStringLiteral("Claude")};

    // The limit rounds half away from zero (119.5 to 120, -0.5 to -1) and saturates at the largest
    // qint64 for 1e300.
    const std::vector<std::pair<double, qint64>> limits = {
        {119.5, 120}, {-0.5, -1}, {120.49, 120}, {0, 0}, {1e300, std::numeric_limits<qint64>::max()}};
    for (const auto& [limit, expected] : limits) {
        SCOPED_TRACE(limit);
        h.limit = limit;
        const Activity a = Activity::fromHosted(h);
        EXPECT_EQ(a.limit, expected);
        EXPECT_EQ(a.minutes, 130.25);
        EXPECT_EQ(a.stage, QStringLiteral("vampire"));
        EXPECT_TRUE(a.enabled);
        ASSERT_EQ(a.clients.size(), 3u);
        EXPECT_EQ(a.clients[0], (Activity::Reporter{QStringLiteral("codex"), true}));
        EXPECT_EQ(a.clients[1], (Activity::Reporter{QStringLiteral("claude"), true}));
        EXPECT_EQ(a.clients[2], (Activity::Reporter{QStringLiteral("Claude"), true}));
        ASSERT_TRUE(a.tokens);
        EXPECT_EQ(a.tokens->total, 42000);
        ASSERT_EQ(a.tokens->sources.size(), 1u);
        // The converted day gets one ready, enabled source with no warnings, whose checked time is
        // the status's updatedAt.
        EXPECT_EQ(a.tokens->sources[0],
                  (TokenSummary::Source{true, 1764950400.5, QStringLiteral("ready"), 0}));
        EXPECT_TRUE(a.tokens->observed());
    }
}

TEST(Format, Duration)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Minutes round half up to whole minutes before splitting, so 59.5 shows "1h" and 1439.6 shows
    // "24h"; negatives and NaN show "0m". Infinity and 1e300 both give the largest qint64 minute
    // count, 9223372036854775807, split into hours and 7 minutes.
    const std::vector<std::pair<double, const char*>> rows = {
        {0, "0m"},
        {45, "45m"},
        {59.4, "59m"},
        {59.5, "1h"},
        {60, "1h"},
        {65, "1h 5m"},
        {125, "2h 5m"},
        {120, "2h"},
        {-3, "0m"},
        {-0.4, "0m"},
        {0.5, "1m"},
        {1439.6, "24h"},
        {std::nan(""), "0m"},
        {-inf, "0m"},
        {inf, "153722867280912930h 7m"},
        {1e300, "153722867280912930h 7m"},
    };
    for (const auto& [minutes, expected] : rows) {
        SCOPED_TRACE(minutes);
        EXPECT_EQ(Format::duration(minutes), QLatin1String(expected));
    }
}

TEST(Format, Client)
{
    // Known identifiers map to fixed names regardless of case; others have each word, hyphenated
    // parts included, capitalised with the rest lowered.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"claude", "Claude Code"},    {"Claude", "Claude Code"},
        {"CLAUDE", "Claude Code"},    {"codex", "Codex"},
        {"cursor", "Cursor"},         {"AntiGravity", "Antigravity"},
        {"gemini", "Gemini"},         {"my tool", "My Tool"},
        {"MY TOOL", "My Tool"},       {"", ""},
        {"zed-editor", "Zed-Editor"},
    };
    for (const auto& [id, name] : rows) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Format::client(QString::fromUtf8(id)), QString::fromUtf8(name));
    }
}

TEST(Format, LastSeen)
{
    // A fixed "now" keeps every difference exact.
    const QDateTime now(QDate(2026, 12, 5), QTime(12, 0), Qt::UTC);
    // Under 300 s reads as active, as do times in the future; hours run until 2880 minutes (47h at
    // 2879), then whole days.
    const std::vector<std::pair<qint64, const char*>> rows = {
        {0, "Active now"},           {299, "Active now"},   {300, "5m ago"},        {59 * 60, "59m ago"},
        {60 * 60 - 1, "59m ago"},    {60 * 60, "1h ago"},   {2879 * 60, "47h ago"}, {2880 * 60, "2d ago"},
        {10 * 1440 * 60, "10d ago"}, {-3600, "Active now"},
    };
    for (const auto& [secondsAgo, expected] : rows) {
        SCOPED_TRACE(secondsAgo);
        EXPECT_EQ(Format::lastSeen(now.addSecs(-secondsAgo), now), QLatin1String(expected));
    }
    // With no time at all the text is its own "not seen" message.
    EXPECT_EQ(Format::lastSeen(std::nullopt, now), QStringLiteral("Not seen yet"));
}

} // namespace
