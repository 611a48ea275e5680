/*
 * Tests the activityd log readers from the bottom up. IsoTime::parseMs reads timestamps and
 * JsonLine picks top-level members out of a line. ClaudeTranscript::read and CodexRollout::read
 * turn one line into a ParsedLine. ToolLog scans folders of .jsonl files and keeps per-file
 * progress across scans. The ToolLog tests write real files into a QTemporaryDir and call
 * scan(window, checked) and snapshot() in turn, so the order of writes and scans is the scenario.
 * CodexRollout::read threads a State through successive lines.
 */
#include "LogFixtures.h"
#include "activityd/ClaudeTranscript.h"
#include "activityd/CodexRollout.h"
#include "activityd/IsoTime.h"
#include "activityd/JsonLine.h"
#include "activityd/ToolLog.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using fixture::lines;

// Reference times come from Qt's own ISO parser, so they do not depend on IsoTime.
qint64 ms(const char* iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Events far in the past are dropped; these tests keep everything since 2026.
const qint64 window = ms("2026-01-01T00:00:00Z");

double totalTokens(const ToolSnapshot& s)
{
    double sum = 0;
    for (const LogEvent& e : s.events)
        sum += e.tokens;
    return sum;
}

TEST(IsoTime, ParsesTheToolsTimestamps)
{
    struct Row {
        const char* text;
        std::optional<qint64> expected;
    };
    // The rows show these rules: fractions are reduced to milliseconds (.123456 gives .123), and
    // offsets with or without a colon are applied. Leap days are checked against the year. A
    // missing zone, hour 25, trailing text or a dot with no digits refuses the text.
    const Row rows[] = {
        {"2026-12-05T09:41:07.512Z", ms("2026-12-05T09:41:07.512Z")},
        {"2026-12-05T09:41:07Z", ms("2026-12-05T09:41:07Z")},
        {"2026-12-05T10:41:07.5+01:00", ms("2026-12-05T09:41:07.500Z")},
        {"2026-12-05T04:41:07.123456-0500", ms("2026-12-05T09:41:07.123Z")},
        {"2024-02-29T00:00:00Z", ms("2024-02-29T00:00:00Z")},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-12-05T09:41:07", std::nullopt},
        {"2026-12-05T25:41:07Z", std::nullopt},
        {"2026-12-05T09:41:07Zjunk", std::nullopt},
        {"2026-12-05T09:41:07.Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(IsoTime::parseMs(row.text), row.expected);
    }
}

TEST(JsonLine, FindsTopLevelMembersWithoutBeingFooledByTheirContents)
{
    struct Row {
        const char* name;
        const char* text;
        std::optional<std::vector<std::string_view>> expected;
    };
    using V = std::vector<std::string_view>;
    // members returns one slot per requested key, in request order. Each slot holds the value's
    // raw text, with quotes kept for strings, or an empty view when the key is absent. Only
    // top-level keys count, and braces or quotes inside strings are skipped. Anything but one
    // complete object with nothing after it gives nullopt.
    const Row rows[] = {
        {"plain", R"({"a":1,"b":"x"})", V{"1", R"("x")"}},
        {"spaces and nesting", R"( { "b" : {"a":[1,{"a":2}]} , "a" : true } )",
         V{"true", R"({"a":[1,{"a":2}]})"}},
        {"brackets and quotes inside strings", R"({"t":"}{][\"\\","a":null})", V{"null", {}}},
        {"a backslash before the closing quote", R"({"a":"C:\\","b":2})", V{R"("C:\\")", "2"}},
        {"empty object", "{}", V{{}, {}}},
        {"unclosed string", R"({"a":"x)", std::nullopt},
        {"unbalanced", R"({"a":{"b":1})", std::nullopt},
        {"trailing bytes", R"({"a":1} x)", std::nullopt},
        {"two objects", R"({"a":1}{"a":2})", std::nullopt},
        {"missing value", R"({"a":,"b":1})", std::nullopt},
        {"not an object", R"(["a",1])", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JsonLine::members(row.text, {"a", "b"}), row.expected);
    }
    EXPECT_EQ(JsonLine::stringValue(R"("a\"b\u00e9")"), std::optional<std::string>("a\"b\xc3\xa9"));
    EXPECT_EQ(JsonLine::stringValue("12"), std::nullopt);
}

TEST(ClaudeTranscript, ReadsTimesAndUsageAndSkipsWhatItDoesNotKnow)
{
    struct Row {
        const char* name;
        QByteArray line;
        ParsedLine::Kind kind;
        double tokens;
    };
    // An assistant entry's tokens are input + output + cache creation + cache read: 10 + 20 + 300
    // + 4000 = 4330. Usage-like text inside a message string is ignored, so the fourth row counts
    // 3 + 4 = 7. A line without a timestamp is Ignored. Bad JSON, a non-object, an unreadable
    // time, or a negative or non-number count is Unknown.
    const Row rows[] = {
        {"assistant entry sums all four counts",
         fixture::claudeAssistant("2026-12-05T09:00:00.000Z", "msg_1", "req_1", 10, 20, 300, 4000),
         ParsedLine::Kind::Event, 4330},
        {"user entry is activity without tokens", fixture::claudeUser("2026-12-05T09:00:00.000Z"),
         ParsedLine::Kind::Event, 0},
        {"summary entry has no time", fixture::claudeSummary(), ParsedLine::Kind::Ignored, 0},
        {"text that looks like keys",
         R"({"type":"assistant","message":{"id":"m","content":[{"type":"text","text":"\"usage\":{\"input_tokens\":9}, \"timestamp\":\"x\"}"}],)"
         R"("usage":{"input_tokens":3,"output_tokens":4}},"timestamp":"2026-12-05T09:00:00Z"})",
         ParsedLine::Kind::Event, 7},
        {"not JSON", "{\"type\":\"assistant\",", ParsedLine::Kind::Unknown, 0},
        {"not an object", "[1,2]", ParsedLine::Kind::Unknown, 0},
        {"timestamp not a date", R"({"type":"user","timestamp":"soon"})", ParsedLine::Kind::Unknown, 0},
        {"negative count",
         R"({"type":"assistant","timestamp":"2026-12-05T09:00:00Z","message":{"id":"m","usage":{"input_tokens":-1}}})",
         ParsedLine::Kind::Unknown, 0},
        {"count of the wrong type",
         R"({"type":"assistant","timestamp":"2026-12-05T09:00:00Z","message":{"id":"m","usage":{"output_tokens":"9"}}})",
         ParsedLine::Kind::Unknown, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedLine parsed =
            ClaudeTranscript::read(std::string_view(row.line.constData(), row.line.size()));
        EXPECT_EQ(parsed.kind, row.kind);
        EXPECT_EQ(parsed.event.tokens, row.tokens);
    }
}

TEST(CodexRollout, CountsEachResponseOnceFromItsLastUsage)
{
    // state carries from line to line, which is how a repeated token_count adds nothing.
    CodexRollout::State state;
    struct Step {
        const char* name;
        QByteArray line;
        ParsedLine::Kind kind;
        double tokens;
    };
    // Lines without usage are events with zero tokens. The first token_count adds 1000 input + 50
    // output = 1050, without adding the 800 cached, and the identical event after it adds 0. The
    // next adds 2000 + 100 = 2100, bringing the running total to 3150. A line with no timestamp,
    // or whose last_token_usage is not an object, is Unknown.
    const Step steps[] = {
        {"session meta", fixture::codexMeta("2026-12-05T09:00:00.000Z"), ParsedLine::Kind::Event, 0},
        {"message", fixture::codexMessage("2026-12-05T09:00:01.000Z"), ParsedLine::Kind::Event, 0},
        {"rate limits only", fixture::codexRateLimitsOnly("2026-12-05T09:00:02.000Z"),
         ParsedLine::Kind::Event, 0},
        {"first response: cached input is part of input",
         fixture::codexTokens("2026-12-05T09:00:03Z", 1000, 800, 50, 1050), ParsedLine::Kind::Event, 1050},
        {"the same event again", fixture::codexTokens("2026-12-05T09:00:04Z", 1000, 800, 50, 1050),
         ParsedLine::Kind::Event, 0},
        {"second response", fixture::codexTokens("2026-12-05T09:00:05Z", 2000, 1900, 100, 3150),
         ParsedLine::Kind::Event, 2100},
        {"no timestamp", R"({"type":"event_msg","payload":{}})", ParsedLine::Kind::Unknown, 0},
        {"token_count with broken usage",
         R"({"timestamp":"2026-12-05T09:00:06Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":7}}})",
         ParsedLine::Kind::Unknown, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const ParsedLine parsed =
            CodexRollout::read(std::string_view(step.line.constData(), step.line.size()), state);
        EXPECT_EQ(parsed.kind, step.kind);
        EXPECT_EQ(parsed.event.tokens, step.tokens);
    }
}

class ToolLogTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Each test gets its own temporary folder, removed along with the fixture.
    QTemporaryDir dir;
};

TEST_F(ToolLogTest, StreamingCopiesOfAClaudeResponseCountOnceEvenAcrossFiles)
{
    ASSERT_TRUE(fixture::write(
        path("projects/-work-a/s1.jsonl"),
        lines({fixture::claudeUser("2026-12-05T09:00:00Z"),
               fixture::claudeAssistant("2026-12-05T09:00:01Z", "msg_1", "req_1", 10, 1, 100, 0),
               fixture::claudeAssistant("2026-12-05T09:00:02Z", "msg_1", "req_1", 10, 1, 100, 0),
               fixture::claudeAssistant("2026-12-05T09:00:03Z", "msg_2", "req_2", 5, 5, 0, 0),
               fixture::claudeSummary()})));
    // A resumed session copies earlier entries into a new file.
    ASSERT_TRUE(fixture::write(
        path("projects/-work-a/s2.jsonl"),
        lines(
            {fixture::claudeAssistant("2026-12-05T09:00:01Z", "msg_1", "req_1", 10, 1, 100, 0), "garbage"})));
    // The user line, three assistant lines and the copy in s2 make 5 events, since every copy is
    // activity. The tokens count msg_1 once, 10 + 1 + 100 = 111, plus msg_2's 5 + 5 = 10. The
    // summary adds nothing, and "garbage" is the one warning.
    ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {path("projects")});
    // The second argument becomes the snapshot's checked value.
    log.scan(window, 1000);
    const ToolSnapshot s = log.snapshot();
    EXPECT_EQ(s.status, ToolSnapshot::Status::Ready);
    EXPECT_EQ(s.checked, 1000);
    EXPECT_EQ(s.warnings, 1);
    EXPECT_EQ(s.events.size(), 5u);
    EXPECT_EQ(totalTokens(s), 111 + 10);
}

TEST_F(ToolLogTest, ATruncatedLastLineIsReadOnceItIsComplete)
{
    const QString file = path("sessions/2026/12/05/rollout-2026-12-05T09-00-00-a.jsonl");
    const QByteArray tokens = fixture::codexTokens("2026-12-05T09:00:03Z", 1000, 800, 50, 1050);
    // The file ends in the first 40 bytes of a token line with no newline. The reader waits for
    // the rest instead of reading it or counting it as a warning.
    ASSERT_TRUE(fixture::write(file, lines({fixture::codexMeta("2026-12-05T09:00:00Z")}) + tokens.left(40)));
    ToolLog log(ToolLog::Format::CodexRollout, QStringLiteral("codex"), {path("sessions")});
    log.scan(window, 1);
    EXPECT_EQ(log.snapshot().events.size(), 1u);
    EXPECT_EQ(log.snapshot().warnings, 0);

    ASSERT_TRUE(fixture::write(file, tokens.mid(40, 30), true));
    log.scan(window, 2);
    // 30 more bytes still leave the line without its newline, so nothing new is read.
    EXPECT_EQ(log.snapshot().events.size(), 1u);

    ASSERT_TRUE(fixture::write(
        file, tokens.mid(70) + '\n' + fixture::codexMessage("2026-12-05T09:01:00Z") + '\n', true));
    log.scan(window, 3);
    const ToolSnapshot s = log.snapshot();
    // Once the newline arrives, the joined line and the message are read: meta, tokens and message
    // make 3 events.
    EXPECT_EQ(s.events.size(), 3u);
    EXPECT_EQ(totalTokens(s), 1050);
    EXPECT_EQ(s.warnings, 0);
}

TEST_F(ToolLogTest, ARotatedOrShrunkFileIsReadAgainFromTheStart)
{
    const QString file = path("sessions/2026/12/05/rollout-a.jsonl");
    ASSERT_TRUE(fixture::write(file, lines({fixture::codexMeta("2026-12-05T09:00:00Z"),
                                            fixture::codexTokens("2026-12-05T09:00:03Z", 100, 0, 10, 110),
                                            fixture::codexTokens("2026-12-05T09:00:09Z", 200, 0, 20, 330)})));
    ToolLog log(ToolLog::Format::CodexRollout, QStringLiteral("codex"), {path("sessions")});
    log.scan(window, 1);
    // Running totals of 110 and 330 come from 100 + 10 and 200 + 20, together 330.
    EXPECT_EQ(totalTokens(log.snapshot()), 330);

    // Replaced by a new, shorter file (rotation): only its own lines count.
    const QString fresh = file + QStringLiteral(".new");
    ASSERT_TRUE(fixture::write(fresh, lines({fixture::codexTokens("2026-12-05T10:00:00Z", 7, 0, 3, 10)})));
    // rename puts a different file under the same path, and only its single 10-token line remains
    // counted.
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()), 0);
    log.scan(window, 2);
    EXPECT_EQ(log.snapshot().events.size(), 1u);
    EXPECT_EQ(totalTokens(log.snapshot()), 10);

    // Truncated in place, then written again.
    ASSERT_TRUE(fixture::write(file, lines({fixture::codexMeta("2026-12-05T11:00:00Z")})));
    // The file is now shorter than what was read before, so it is read again from the start. Only
    // the meta line, with no tokens, is left.
    log.scan(window, 3);
    EXPECT_EQ(log.snapshot().events.size(), 1u);
    EXPECT_EQ(totalTokens(log.snapshot()), 0);

    // A file that disappears takes its events along.
    ASSERT_TRUE(QFile::remove(file));
    // Events are kept per file, so a removed file leaves none behind.
    log.scan(window, 4);
    EXPECT_TRUE(log.snapshot().events.empty());
}

TEST_F(ToolLogTest, AnOverlongLineIsSkippedWithoutBeingKept)
{
    const QString file = path("projects/p/s.jsonl");
    ASSERT_TRUE(fixture::write(file, fixture::claudeUser("2026-12-05T09:00:00Z") + '\n'));
    // Written in pieces so that no piece, and nothing the reader keeps, is the whole line.
    const QByteArray piece(1024 * 1024, 'x');
    // The pieces are written until more than maxLineBytes bytes of x sit on one line, so the line
    // exceeds the limit whatever its value.
    for (qsizetype written = 0; written <= ToolLog::maxLineBytes; written += piece.size())
        ASSERT_TRUE(fixture::write(file, piece, true));
    ASSERT_TRUE(fixture::write(file, "\n" + fixture::claudeUser("2026-12-05T09:03:00Z") + '\n', true));
    ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {path("projects")});
    log.scan(window, 1);
    const ToolSnapshot s = log.snapshot();
    // Only the two user lines become events, and the overlong line is the one warning.
    EXPECT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.warnings, 1);
}

TEST_F(ToolLogTest, OldFilesAndEventsBeforeTheWindowAreLeftOut)
{
    const QString file = path("projects/p/old.jsonl");
    ASSERT_TRUE(fixture::write(file, lines({fixture::claudeUser("2025-06-01T09:00:00Z")})));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The old file's modification time is set before the window, so the whole file is skipped and
    // not watched.
    ASSERT_TRUE(
        f.setFileTime(QDateTime(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC), QFileDevice::FileModificationTime));
    f.close();
    ASSERT_TRUE(fixture::write(
        path("projects/p/new.jsonl"),
        lines({fixture::claudeUser("2025-12-31T23:00:00Z"), fixture::claudeUser("2026-01-01T01:00:00Z")})));
    ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {path("projects")});
    log.scan(window, 1);
    // In new.jsonl the 2025 event falls before the window, so only the 2026 one is kept.
    ASSERT_EQ(log.snapshot().events.size(), 1u);
    EXPECT_EQ(log.snapshot().events.front().ms, ms("2026-01-01T01:00:00Z"));
    EXPECT_FALSE(log.watchPaths().contains(file));
    EXPECT_TRUE(log.watchPaths().contains(path("projects/p/new.jsonl")));
}

TEST_F(ToolLogTest, AToolInstalledLaterIsSeenThroughTheNearestFolderThatExists)
{
    // Neither ~/.claude nor its projects folder exists yet: the home folder is what changes first.
    const QString root = path("home/.claude/projects");
    ASSERT_TRUE(QDir().mkpath(path("home")));
    ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {root});
    log.scan(window, 1);
    EXPECT_FALSE(log.present());
    // While the tool folder is missing, its nearest existing parent is watched. The watch moves
    // down as folders appear, until the tool folder itself is watched.
    EXPECT_EQ(log.watchPaths(), QStringList{path("home")});

    ASSERT_TRUE(QDir().mkpath(path("home/.claude")));
    log.scan(window, 2);
    EXPECT_EQ(log.watchPaths(), QStringList{path("home/.claude")});

    ASSERT_TRUE(fixture::write(path("home/.claude/projects/p/s.jsonl"),
                               lines({fixture::claudeUser("2026-01-01T01:00:00Z")})));
    log.scan(window, 3);
    EXPECT_TRUE(log.present());
    EXPECT_EQ(log.snapshot().events.size(), 1u);
    EXPECT_TRUE(log.watchPaths().contains(root));
}

TEST_F(ToolLogTest, PresenceAndUnreadableFolders)
{
    {
        SCOPED_TRACE("no folder: the tool is not installed");
        ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {path("none/projects")});
        log.scan(window, 1);
        EXPECT_FALSE(log.present());
    }
    {
        SCOPED_TRACE("something that is not a folder where the folder should be");
        ASSERT_TRUE(fixture::write(path("file/projects"), "x"));
        ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {path("file/projects")});
        log.scan(window, 1);
        // A file at the tool's path counts as present but Unavailable, whereas a missing path is
        // not present at all.
        EXPECT_TRUE(log.present());
        EXPECT_EQ(log.snapshot().status, ToolSnapshot::Status::Unavailable);
    }
}

TEST_F(ToolLogTest, AFolderWithoutReadPermissionIsUnavailable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; the permission case needs an ordinary user";
    {
        ASSERT_TRUE(fixture::write(path("locked/projects/p/s.jsonl"),
                                   lines({fixture::claudeUser("2026-12-05T09:00:00Z")})));
        // Only write permission is left, so the folder can be neither listed nor entered.
        ASSERT_TRUE(QFile::setPermissions(path("locked/projects"), QFileDevice::WriteOwner));
        ToolLog log(ToolLog::Format::ClaudeTranscript, QStringLiteral("claude"), {path("locked/projects")});
        log.scan(window, 1);
        EXPECT_EQ(log.snapshot().status, ToolSnapshot::Status::Unavailable);
        // Rights are restored so that the temporary folder can be removed afterwards.
        QFile::setPermissions(path("locked/projects"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

} // namespace
