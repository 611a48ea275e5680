/*
 * Runs the status command end to end inside a FeedHarness, against the fake local activity service
 * and a D-Bus connection. Each test sets the service's reply, runs StatusCommand::run to
 * completion with test::run, and checks the exit code, the --json, plain-text and --waybar
 * outputs, and how many requests reached the service. When a running copy is on the bus it answers
 * first; the copy test proves this by pointing the command at an unreachable address. The
 * remaining tests check that a StatusReport built from the feed drops an old failure beside a day
 * and marks a tracking-off day stale. They also check that StatusReport::parse reads back what
 * json() writes and throws StrictJson::Error on each malformed field.
 */
#include "FeedHarness.h"
#include "PrivateBus.h"
#include "app/StatusCommand.h"
#include "app/StatusReport.h"
#include "app/StatusService.h"
#include "platform/RunningCopies.h"
#include "platform/StrictJson.h"

#include <QDBusConnectionInterface>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The account and API endpoints point at loopback port 9, the same address the failure rows use as
// one that nothing answers, so only the local URL and the bus decide the result.
class StatusTest : public test::FeedHarness {
protected:
    // The program's arguments for `vostrelo status` with `form`.
    static QStringList args(const char* form = nullptr)
    {
        QStringList list{QStringLiteral("vostrelo"), QStringLiteral("status")};
        // With no form, the command prints its plain two-line text.
        if (form)
            list << QLatin1String(form);
        return list;
    }

    StatusCommand::Outcome status(const QStringList& arguments, const QUrl& local, QDBusConnection bus)
    {
        const Endpoints endpoints(local, QUrl(QStringLiteral("https://127.0.0.1:9/")),
                                  QUrl(QStringLiteral("https://127.0.0.1:9/")));
        // test::run waits for the command's task, so every call returns a finished outcome.
        return test::run(StatusCommand::run(arguments, endpoints, bus, network));
    }

    // A bus with nobody on it.
    QDBusConnection noBus{QStringLiteral("no-bus")};
};

TEST_F(StatusTest, ReadsTheLocalServiceOnceWhenNoCopyRuns)
{
    // A sleepy day of 95 minutes against a 120-minute limit.
    service.setResponse(200, test::localDay("sleepy", 95, 120));
    const StatusCommand::Outcome json = status(args("--json"), service.url(), noBus);
    EXPECT_EQ(json.code, StatusCommand::ok);
    // A single request across the JSON call shows that, on an empty bus, the command went straight
    // to the local service.
    EXPECT_EQ(service.requestCount(), 1);
    const Json o = Json::parse(json.out.toStdString());
    // Exactly nine keys, with tokens and error null for a local day, fix the JSON shape.
    EXPECT_EQ(o.size(), 9u);
    EXPECT_EQ(o.at("stage"), "sleepy");
    EXPECT_EQ(o.at("minutes"), 95.0);
    EXPECT_EQ(o.at("limit"), 120);
    EXPECT_TRUE(o.at("tokens").is_null());
    EXPECT_EQ(o.at("source"), "local");
    EXPECT_TRUE(o.at("updatedAt").is_string());
    EXPECT_EQ(o.at("stale"), false);
    EXPECT_EQ(o.at("headline"), "Good moment to land it.");
    EXPECT_TRUE(o.at("error").is_null());

    const StatusCommand::Outcome text = status(args(), service.url(), noBus);
    EXPECT_EQ(text.code, StatusCommand::ok);
    // 95 minutes renders as 1h 35m and the 120 limit as 2h, below the headline.
    EXPECT_EQ(text.out, QStringLiteral("Good moment to land it.\nSleepy \u00B7 1h 35m of 2h\n").toUtf8());

    const StatusCommand::Outcome waybar = status(args("--waybar"), service.url(), noBus);
    const Json w = Json::parse(waybar.out.toStdString());
    EXPECT_EQ(w.at("text"), "1h 35m");
    EXPECT_EQ(w.at("class"), "sleepy");
    // 95 of 120 minutes is 79.2 percent, reported as 79.
    EXPECT_EQ(w.at("percentage"), 79);
    EXPECT_EQ(w.at("tooltip"),
              QStringLiteral("Sleepy \u00B7 1h 35m of 2h\nGood moment to land it.").toStdString());
}

TEST_F(StatusTest, WithoutADayItSaysWhyAndExitsOne)
{
    struct Row {
        const char* name;
        bool reachable;
        int status;
        QByteArray body;
    };
    // Three ways to have no day: nothing listening, a 200 whose body is not a day, and a server
    // error.
    const std::vector<Row> rows = {
        {"nothing listens", false, 0, {}},
        {"not a day", true, 200, "{\"minutes\":\"many\"}"},
        {"a server error", true, 503, "busy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.setResponse(row.status, row.body);
        const QUrl url =
            row.reachable ? service.url() : QUrl(QStringLiteral("http://127.0.0.1:9/api/activity"));
        const StatusCommand::Outcome json = status(args("--json"), url, noBus);
        EXPECT_EQ(json.code, StatusCommand::noDay);
        const Json o = Json::parse(json.out.toStdString());
        EXPECT_TRUE(o.at("stage").is_null());
        EXPECT_TRUE(o.at("minutes").is_null());
        EXPECT_EQ(o.at("headline"), "Zibb can't see your desk yet.");
        // All three rows give the same "isn't running" error, including the two that reached the
        // service.
        EXPECT_NE(o.at("error").get<std::string>().find("isn't running"), std::string::npos);
        // The error stream names the URL that was tried, which helps tell which endpoint failed.
        EXPECT_TRUE(json.err.contains(url.toString().toUtf8()));

        const StatusCommand::Outcome waybar = status(args("--waybar"), url, noBus);
        EXPECT_EQ(waybar.code, StatusCommand::noDay);
        // Waybar still receives valid JSON on failure, with the class "none".
        EXPECT_EQ(Json::parse(waybar.out.toStdString()).at("class"), "none");
    }
}

TEST_F(StatusTest, UsageErrorsExitTwo)
{
    // An unknown flag, a form without its dashes, and two forms at once are all usage errors.
    for (const QStringList& arguments : {args("--yaml"), args("json"),
                                         QStringList{QStringLiteral("vostrelo"), QStringLiteral("status"),
                                                     QStringLiteral("--json"), QStringLiteral("--waybar")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const StatusCommand::Outcome outcome = status(arguments, service.url(), noBus);
        EXPECT_EQ(outcome.code, StatusCommand::usage);
        EXPECT_TRUE(outcome.out.isEmpty());
        EXPECT_TRUE(outcome.err.contains("Usage: vostrelo status"));
    }
    // Usage errors end the command before any request is made.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(StatusTest, AsksTheRunningCopyFirst)
{
    PrivateBus bus;
    if (!bus.isValid())
        GTEST_SKIP() << "dbus-daemon is not available";
    service.setResponse(200, test::localDay("vampire", 130, 120));
    start();
    // The feed must hold a day before it is published, or the copy would have nothing to report.
    ASSERT_TRUE(test::waitUntil([&] { return feed->checked(); }));
    QDBusConnection copyBus = bus.connect();
    // Taking the RunningCopies::service name on the private bus is what lets the command find a
    // running copy.
    ASSERT_TRUE(copyBus.registerService(RunningCopies::service));
    StatusService published(*feed, clock);
    ASSERT_TRUE(published.publish(copyBus));

    // The local service is out of reach: the answer can only come from the copy.
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:9/api/activity"));
    // A second connection to the same private bus plays the command's side.
    const StatusCommand::Outcome json = status(args("--json"), nowhere, bus.connect());
    EXPECT_EQ(json.code, StatusCommand::ok) << json.err.toStdString();
    const Json o = Json::parse(json.out.toStdString());
    EXPECT_EQ(o.at("stage"), "vampire");
    EXPECT_EQ(o.at("minutes"), 130.0);
    EXPECT_EQ(o.at("headline"), "Shipped enough. Log off?");
    // updatedAt comes from the copy's feed clock, not from the moment the command read it.
    EXPECT_EQ(o.at("updatedAt"), clock.now().toUTC().toString(Qt::ISODate).toStdString());
    // The one request is the feed's own pass; the command made none.
    EXPECT_EQ(service.requestCount(), 1);
}

TEST_F(StatusTest, ADayReadAfterAFailureIsCurrentWithoutTheFailureAndOneWithTrackingOffIsStale)
{
    service.setResponse(503, "busy");
    start();
    waitForLocalPass(1);
    // The 503 on the first pass leaves the feed without a day.
    ASSERT_FALSE(feed->activity());
    service.setResponse(200, test::localDay("pet"));
    // Advancing the clock lets the next local pass run with the new reply.
    clock.advance(secs(10));
    waitForLocalPass(2);
    ASSERT_TRUE(feed->activity());
    const StatusReport current = StatusReport::fromFeed(*feed, clock.now());
    EXPECT_FALSE(current.stale);
    // The feed keeps its last failure sentence for when there is no day; beside a day it is old news.
    EXPECT_FALSE(feed->error().isEmpty());
    // A report built from a feed that holds a day leaves the error empty, even though the feed
    // still has one.
    EXPECT_TRUE(current.error.isEmpty()) << current.error.toStdString();
    EXPECT_FALSE(current.text().contains(feed->error()));

    QByteArray off = test::localDay("pet");
    // The only change from the current day is the enabled flag, so the stale result comes from
    // tracking being off.
    off.replace("\"enabled\":true", "\"enabled\":false");
    service.setResponse(200, off);
    clock.advance(secs(10));
    waitForLocalPass(3);
    EXPECT_TRUE(StatusReport::fromFeed(*feed, clock.now()).stale);
}

TEST(StatusReport, ReadsBackOnlyWhatItWrites)
{
    StatusReport report;
    report.day = StatusReport::Day{QStringLiteral("pet"), 45.5, 120, 12345};
    report.source = QStringLiteral("synced");
    report.updatedAt = QDateTime(QDate(2026, 12, 5), QTime(9, 30), Qt::UTC);
    report.headline = QStringLiteral("A good day to ship.");
    // A full report must survive json() and parse unchanged.
    EXPECT_EQ(StatusReport::parse(report.json()), report);
    StatusReport none;
    none.headline = QStringLiteral("Zibb can't see your desk yet.");
    none.error = QStringLiteral("Sign in to see your day with Zibb.");
    // A report with no day, only a headline and an error, must round-trip as well.
    EXPECT_EQ(StatusReport::parse(none.json()), none);

    const QByteArray good = report.json();
    // Rewrites one key of the valid JSON, so each bad row differs from a good report only by that
    // key.
    auto with = [&](const char* key, Json value) {
        Json o = Json::parse(good.toStdString());
        o[key] = std::move(value);
        return QByteArray::fromStdString(o.dump());
    };
    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"not an object", "[1]"},
        {"unknown stage", with("stage", "werewolf")},
        {"negative minutes", with("minutes", -1)},
        {"fractional limit", with("limit", 1.5)},
        {"unknown source", with("source", "cloud")},
        {"not a date", with("updatedAt", "yesterday")},
        {"stale not a flag", with("stale", "no")},
        {"headline too long", with("headline", std::string(5000, 'a'))},
        {"too big", QByteArray(StatusReport::maxJsonBytes + 1, ' ') + good},
    };
    for (const auto& [name, text] : bad) {
        SCOPED_TRACE(name);
        // Every malformed input must throw rather than yield a partial report.
        EXPECT_THROW(StatusReport::parse(text), StrictJson::Error);
    }
}

} // namespace
