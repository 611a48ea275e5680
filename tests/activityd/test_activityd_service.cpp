/*
 * Tests the local activity service from the log files to its callers. ServiceTest writes Claude
 * and Codex JSONL logs into a temporary home and starts an ActivityService on a ManualClock. It
 * also starts an ActivityHttpServer on a free port that answers with service->document(). Tests
 * then read service->day() directly, poll through a Feed, or send raw bytes over a socket.
 * ProgramTest instead runs the built executable in a child process, with HOME, XDG_CONFIG_HOME and
 * TZ pointed at its temporary home, and checks exit codes, standard error and the served day.
 */
#include "Fakes.h"
#include "LogFixtures.h"
#include "Wait.h"
#include "activityd/ActivityHttpServer.h"
#include "activityd/ActivityService.h"
#include "activityd/ConfigFile.h"
#include "feed/Feed.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace test;

namespace {

// Today on the manual clock is 5 December 2026; it starts at 09:00 UTC.
class ServiceTest : public ::testing::Test {
protected:
    // The defaults file lives inside the temporary home, so settings written by a feed never reach
    // the real user's configuration.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        defaults = std::make_unique<Defaults>(home.filePath(QStringLiteral("defaults.conf")));
    }

    void TearDown() override
    {
        // The order matters. The feed polls the server, and the server's lambda calls
        // service->document(). Resetting in this order means nothing is left calling into an
        // object already destroyed. settle(20) then gives pending events and deferred deletions a
        // chance to run.
        feed.reset();
        server.reset();
        service.reset();
        settle(20);
    }

    QString claudeFile() const
    {
        return home.filePath(QStringLiteral(".claude/projects/-work-app/s1.jsonl"));
    }
    QString codexFile() const
    {
        // The dated folder and timestamped name place this session on the manual clock's day.
        return home.filePath(
            QStringLiteral(".codex/sessions/2026/12/05/rollout-2026-12-05T08-40-00-a.jsonl"));
    }

    // Each log carries lines that must not be counted twice or at all. The Claude assistant entry
    // appears twice, with the same msg_1 and req_1 half a second apart. The Codex token line is
    // duplicated exactly. A "not json" line ends the Codex file. The feed test expects
    // 10+200+1000+5000 = 6210 and 3500 once each, plus one warning for the Codex source.
    void writeFixtures()
    {
        ASSERT_TRUE(fixture::write(
            claudeFile(),
            fixture::lines(
                {fixture::claudeUser("2026-12-05T08:40:00.000Z"),
                 fixture::claudeAssistant("2026-12-05T08:41:00.000Z", "msg_1", "req_1", 10, 200, 1000, 5000),
                 fixture::claudeAssistant("2026-12-05T08:41:00.500Z", "msg_1", "req_1", 10, 200, 1000, 5000),
                 fixture::claudeSummary()})));
        ASSERT_TRUE(fixture::write(
            codexFile(), fixture::lines({fixture::codexMeta("2026-12-05T08:43:00Z"),
                                         fixture::codexTokens("2026-12-05T08:44:00Z", 3000, 2000, 500, 3500),
                                         fixture::codexTokens("2026-12-05T08:44:00Z", 3000, 2000, 500, 3500),
                                         "not json"})));
    }

    // The server listens before start(), so requests can be answered while the first scan still
    // runs. A default-constructed config is used unless a test passes its own.
    void startService(ActivitydConfig config = {})
    {
        service = std::make_unique<ActivityService>(
            clock, config, LogSource::standard(QProcessEnvironment(), home.path()), QTimeZone::utc());
        server = std::make_unique<ActivityHttpServer>(clock, [this] { return service->document(); });
        ASSERT_TRUE(server->listen(0)) << server->errorString().toStdString();
        service->start();
    }

    // On timeout the message reports how many scans did complete.
    void waitForScans(int n)
    {
        ASSERT_TRUE(waitUntil([&] { return service->scans() >= n; })) << "scans " << service->scans();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/activity").arg(server->port())); }

    // Sends raw bytes and returns everything the server answered before closing.
    QByteArray exchange(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        // A failed connect or an open socket is recorded with EXPECT, not ASSERT, so the function
        // still returns whatever was read, and the caller's status check shows it.
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray answer;
        EXPECT_TRUE(waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        })) << "still open after: "
            << answer.toStdString();
        return answer + socket.readAll();
    }

    QTemporaryDir home;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults;
    FakeNotifier notifier;
    QNetworkAccessManager network;
    // The service, server and feed are created per test and torn down explicitly in TearDown, not
    // left to member order.
    std::unique_ptr<ActivityService> service;
    std::unique_ptr<ActivityHttpServer> server;
    std::unique_ptr<Feed> feed;
};

// No limit is configured here, so the day reports the default of 240, and nine minutes against it
// gives the stage "pet".
TEST_F(ServiceTest, TheProgramsFeedShowsTheDayFromTheLogs)
{
    writeFixtures();
    startService();
    waitForScans(1);

    feed = std::make_unique<Feed>(Services{clock, *defaults, notifier, network,
                                           Endpoints(url(), QUrl(QStringLiteral("https://127.0.0.1:9/")),
                                                     QUrl(QStringLiteral("https://127.0.0.1:9/")))},
                                  std::make_unique<ScriptedAccount>(), std::make_unique<RecordingDevices>(),
                                  std::make_unique<RecordingSharing>(), true);
    ASSERT_TRUE(waitUntil([&] { return feed->activity().has_value(); })) << feed->error().toStdString();

    const Activity& day = *feed->activity();
    // Claude 08:40, 08:41 (busy to 08:46), Codex 08:43, 08:44 (busy to 08:49): 08:40 to 08:49.
    EXPECT_DOUBLE_EQ(day.minutes, 9);
    EXPECT_EQ(day.limit, 240);
    EXPECT_EQ(day.stage, QStringLiteral("pet"));
    EXPECT_TRUE(day.enabled);
    const std::vector<Activity::Reporter> clients{{"claude", false}, {"codex", false}};
    EXPECT_EQ(day.clients, clients);
    ASSERT_TRUE(day.tokens);
    // Both duplicated token lines are counted once: 6210 from Claude and 3500 from Codex.
    EXPECT_DOUBLE_EQ(day.tokens->total, 6210 + 3500);
    ASSERT_EQ(day.tokens->sources.size(), 2u);
    EXPECT_EQ(day.tokens->sources[0].status, QStringLiteral("ready"));
    // The one warning on the Codex source comes from its "not json" line.
    EXPECT_EQ(day.tokens->sources[1].warnings, 1);
    EXPECT_TRUE(day.tokens->observed());
    EXPECT_EQ(feed->source(), Feed::Source::Local);
}

// service->day() is read right after start(), before the event loop has run. So the scan's report
// cannot have arrived yet, even if the thread has finished.
TEST_F(ServiceTest, AnswersScanningUntilTheFirstScanReports)
{
    writeFixtures();
    startService();
    // The scan runs on its own thread; its report only lands when the event loop runs.
    Activity day = service->day();
    ASSERT_TRUE(day.tokens);
    ASSERT_EQ(day.tokens->sources.size(), 2u);
    for (const TokenSummary::Source& s : day.tokens->sources) {
        EXPECT_EQ(s.status, QStringLiteral("scanning"));
        EXPECT_FALSE(s.checked);
    }
    EXPECT_FALSE(day.tokens->observed());
    waitForScans(1);
    day = service->day();
    EXPECT_EQ(day.tokens->sources[0].status, QStringLiteral("ready"));
    EXPECT_TRUE(day.tokens->observed());
}

// Appended lines are not read at once. A rescan stays pending until the manual clock moves another
// second, so lines written within that second are read by one pass.
TEST_F(ServiceTest, AppendedLinesAreReadOnceTheWatcherReportsThem)
{
    writeFixtures();
    startService();
    waitForScans(1);
    const double before = service->day().tokens->total;

    // Moves the clock to 09:01:00, past the start of the day and the new entries' timestamps.
    clock.advanceSeconds(60);
    ASSERT_TRUE(fixture::write(
        claudeFile(), fixture::claudeAssistant("2026-12-05T09:00:30Z", "msg_2", "req_2", 1, 2, 3, 4) + '\n',
        true));
    ASSERT_TRUE(waitUntil([&] { return service->rescanPending(); }));
    // Further changes within the second are read by the same pass.
    ASSERT_TRUE(fixture::write(claudeFile(), fixture::claudeUser("2026-12-05T09:00:40Z") + '\n', true));
    settle();
    // Still one scan, even with a rescan pending, because the clock has not moved since the first
    // append.
    EXPECT_EQ(service->scans(), 1);
    clock.advanceSeconds(1);
    waitForScans(2);

    const Activity day = service->day();
    // The appended assistant entry adds 1+2+3+4 = 10 tokens.
    EXPECT_DOUBLE_EQ(day.tokens->total, before + 10);
    // 09:00:30 and 09:00:40 up to now (09:01:01), plus the nine minutes before.
    EXPECT_DOUBLE_EQ(day.minutes, 9 + 31.0 / 60);
    const std::vector<Activity::Reporter> clients{{"claude", true}, {"codex", false}};
    // Only claude's flag changes, as only its log gained lines at this time.
    EXPECT_EQ(day.clients, clients);
}

// Tracking is off, so after the event loop has had time to run, not one scan has happened. The
// served document still decodes, showing tracking disabled and no clients.
TEST_F(ServiceTest, TrackingSwitchedOffReadsNothing)
{
    writeFixtures();
    ActivitydConfig off;
    off.enabled = false;
    startService(off);
    settle(20);
    EXPECT_EQ(service->scans(), 0);
    const Activity day = Activity::decode(service->document());
    EXPECT_FALSE(day.enabled);
    EXPECT_TRUE(day.clients.empty());
}

// ConfigFile's changed signal is wired to setConfig, so edits reach the running service. Its
// refused signal carries the reason an edit was rejected.
TEST_F(ServiceTest, SettingsEditedWhileRunningTakeEffect)
{
    writeFixtures();
    const QString path = home.filePath(QStringLiteral(".config/vostrelo/activityd.toml"));
    ASSERT_TRUE(fixture::write(path, "enabled = false\n"));
    ConfigFile file(path);
    startService(file.load());
    QObject::connect(&file, &ConfigFile::changed, service.get(), &ActivityService::setConfig);
    QSignalSpy changed(&file, &ConfigFile::changed);
    QSignalSpy refused(&file, &ConfigFile::refused);
    EXPECT_FALSE(service->day().enabled);

    // Switched on: the logs are read for the first time, and the new limit decides the stage.
    ASSERT_TRUE(fixture::write(path, "limit = 12\n"));
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    waitForScans(1);
    Activity day = service->day();
    EXPECT_TRUE(day.enabled);
    EXPECT_EQ(day.limit, 12);
    EXPECT_EQ(day.stage, QStringLiteral("sleepy"));

    // A broken edit is refused with its reason and changes nothing.
    ASSERT_TRUE(fixture::write(path, "limit = twelve\n"));
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
    EXPECT_TRUE(refused.at(0).at(0).toString().startsWith(path + QStringLiteral(": not valid TOML")));
    EXPECT_EQ(service->day().limit, 12);

    // Editors that save by replacing the file are followed too.
    const QString saved = path + QStringLiteral(".tmp");
    ASSERT_TRUE(fixture::write(saved, "limit = 9\n"));
    // rename() replaces the file the way saving editors do, so the watcher must notice a new file
    // at the same path, not just a write to the old one.
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    // With the limit lowered to 9, the same nine minutes now give "vampire".
    EXPECT_EQ(service->day().stage, QStringLiteral("vampire"));
}

// No logs are written here. Only the HTTP parsing and status lines are under test, and a 200 body
// must still decode as a day.
TEST_F(ServiceTest, HttpSurface)
{
    startService();
    struct Row {
        const char* name;
        QByteArray request;
        const char* statusLine;
    };
    // A header of maxHeadBytes plus the request line goes past the bound and never ends with a
    // blank line, so the server must stop reading and answer 431.
    const QByteArray huge =
        "GET /api/activity HTTP/1.1\r\nX-Fill: " + QByteArray(ActivityHttpServer::maxHeadBytes, 'a');
    const Row rows[] = {
        {"the day", "GET /api/activity HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"a query is ignored", "GET /api/activity?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"lone line feeds", "GET /api/activity HTTP/1.0\n\n", "HTTP/1.1 200 OK\r\n"},
        {"other path", "GET /api/other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"root", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 "},
        {"other method", "POST /api/activity HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 405 "},
        {"head", "HEAD /api/activity HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 "},
        {"no version", "GET /api/activity\r\n\r\n", "HTTP/1.1 400 "},
        {"HTTP/2", "GET /api/activity HTTP/2.0\r\n\r\n", "HTTP/1.1 400 "},
        {"oversized head", huge, "HTTP/1.1 431 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray answer = exchange(row.request);
        EXPECT_TRUE(answer.startsWith(row.statusLine)) << answer.left(80).toStdString();
        if (answer.startsWith("HTTP/1.1 200")) {
            const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
            EXPECT_NO_THROW(Activity::decode(body)) << body.toStdString();
        }
        // Every 405 answer must name GET in an Allow header.
        if (answer.startsWith("HTTP/1.1 405")) {
            EXPECT_TRUE(answer.contains("\r\nAllow: GET\r\n"));
        }
    }
}

// The client sends half a request line and then nothing. The idle bound is measured on the manual
// clock, so advancing it by idleSeconds must make the server close the socket.
TEST_F(ServiceTest, ASilentClientIsClosedAfterTheIdleBound)
{
    startService();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /api/act");
    settle();
    clock.advanceSeconds(ActivityHttpServer::idleSeconds);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
}

// The real program, as a person or the user unit starts it.
class ProgramTest : public ::testing::Test {
protected:
    // CLAUDE_CONFIG_DIR and CODEX_HOME are removed so the runner's own values cannot send the
    // program to other log folders. TZ=UTC makes the program's day match the UTC timestamps the
    // fixtures are written with.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.remove(QStringLiteral("CLAUDE_CONFIG_DIR"));
        env.remove(QStringLiteral("CODEX_HOME"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        return env;
    }

    QTemporaryDir home;
};

// The holder keeps the port busy, so the program's bind fails. It must exit normally with code 1
// and print exactly one line naming the port.
TEST_F(ProgramTest, ATakenPortIsOneSentenceAndExitCodeOne)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VOSTRELO_ACTIVITYD_EXE),
                  {QStringLiteral("--port"), QString::number(holder.serverPort())});
    ASSERT_TRUE(process.waitForFinished(10'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(
        QString::fromUtf8(process.readAllStandardError()),
        QStringLiteral("vostrelo-activityd: port %1 on 127.0.0.1 is already in use; is another activity "
                       "service running?\n")
            .arg(holder.serverPort()));
}

// The bad settings file is present in every row. The two command-line mistakes still end with code
// 2 and their own message, while a valid command line ends with code 1 and the settings error.
TEST_F(ProgramTest, ABadSettingsFileOrCommandLineStopsAtOnce)
{
    ASSERT_TRUE(
        fixture::write(home.filePath(QStringLiteral(".config/vostrelo/activityd.toml")), "limit = -5\n"));
    struct Row {
        const char* name;
        QStringList args;
        int code;
        const char* message;
    };
    const Row rows[] = {
        {"bad settings", {QStringLiteral("--port"), QStringLiteral("0")}, 1, "limit must be a whole number"},
        {"bad port", {QStringLiteral("--port"), QStringLiteral("70000")}, 2, "--port must be a whole number"},
        {"stray argument", {QStringLiteral("now")}, 2, "unexpected argument"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(VOSTRELO_ACTIVITYD_EXE), row.args);
        ASSERT_TRUE(process.waitForFinished(10'000));
        EXPECT_EQ(process.exitCode(), row.code);
        EXPECT_TRUE(process.readAllStandardError().contains(row.message));
    }
}

// This runs on the real clock. Events twelve and ten minutes ago would fall on yesterday's date
// shortly after midnight, so the test is skipped then.
TEST_F(ProgramTest, ServesTheDayFromTheLogsInItsHome)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (now.time() < QTime(0, 15))
        GTEST_SKIP() << "the fixture's events must fall on today's date, and it is just after midnight";
    const auto at = [&](int minutesAgo) {
        return now.addSecs(-60 * minutesAgo).toString(Qt::ISODateWithMs).toUtf8();
    };
    ASSERT_TRUE(fixture::write(
        home.filePath(QStringLiteral(".claude/projects/p/s.jsonl")),
        fixture::lines({fixture::claudeUser(at(12).constData()),
                        fixture::claudeAssistant(at(10).constData(), "msg_1", "req_1", 1, 2, 3, 4)})));
    ASSERT_TRUE(
        fixture::write(home.filePath(QStringLiteral(".config/vostrelo/activityd.toml")), "limit = 7\n"));

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VOSTRELO_ACTIVITYD_EXE), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }))
        << process.readAllStandardError().toStdString();
    // The port is chosen by the system, so the URL is taken from the first line the program writes
    // to standard output.
    const QByteArray banner = process.readLine().trimmed();
    ASSERT_TRUE(banner.startsWith("Activity service on http://127.0.0.1:")) << banner.toStdString();
    const QUrl url(QString::fromUtf8(banner.mid(banner.indexOf("http://"))));

    QNetworkAccessManager manager;
    std::optional<Activity> day;
    // The first scan runs beside the answers; ask until it has reported.
    ASSERT_TRUE(waitUntil([&] {
        QNetworkReply* reply = manager.get(QNetworkRequest(url));
        if (!waitUntil([&] { return reply->isFinished(); }))
            return false;
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        try {
            day = Activity::decode(body);
        } catch (const DecodeError&) {
            return false;
        }
        return day->tokens && !day->tokens->sources.empty() &&
               day->tokens->sources[0].status == QLatin1String("ready");
    }));
    // Ending the program with terminate must still end with exit code 0.
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(10'000));
    EXPECT_EQ(process.exitCode(), 0);

    EXPECT_DOUBLE_EQ(day->minutes, 7);
    EXPECT_EQ(day->limit, 7);
    EXPECT_EQ(day->stage, QStringLiteral("vampire"));
    // The single assistant entry contributes 1+2+3+4 = 10 tokens.
    EXPECT_DOUBLE_EQ(day->tokens->total, 10);
}

} // namespace
