// The demo activity service: the moving day's content, HTTP handling (routing, bounds, garbage), the
// day sources and the test controls, and the command-line tool around it. All traffic stays on
// 127.0.0.1.
#include "DemoActivityService.h"

#include "support/Wait.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Checks the shape the program reads: every key with its type, and that the stage agrees with the
// minutes and the limit.
void expectValidDay(const json& day)
{
    // ASSERTs return from this helper at the first missing or mistyped key, so the reads further
    // down never touch an absent field.
    ASSERT_TRUE(day.is_object());
    ASSERT_TRUE(day.contains("minutes") && day["minutes"].is_number());
    ASSERT_TRUE(day.contains("limit") && day["limit"].is_number_integer());
    ASSERT_TRUE(day.contains("stage") && day["stage"].is_string());
    ASSERT_TRUE(day.contains("clients") && day["clients"].is_array());
    ASSERT_TRUE(day.contains("enabled") && day["enabled"].is_boolean());
    // tokens may be null or an object, so only its presence is required here.
    ASSERT_TRUE(day.contains("tokens"));

    const double minutes = day["minutes"].get<double>();
    const double limit = day["limit"].get<double>();
    const std::string stage = day["stage"].get<std::string>();
    EXPECT_GE(minutes, 0.0);
    EXPECT_GT(limit, 0.0);
    // With a limit of 120 the bands are: pet below 90 minutes, sleepy from 90 to 120 inclusive,
    // and vampire above 120.
    if (stage == "pet") {
        EXPECT_LT(minutes, limit * 0.75);
    } else if (stage == "sleepy") {
        EXPECT_TRUE(minutes >= limit * 0.75 && minutes <= limit) << minutes;
    } else if (stage == "vampire") {
        EXPECT_GT(minutes, limit);
    } else {
        ADD_FAILURE() << "unknown stage " << stage;
    }

    // A day needs at least one client, and each client must have a string name and a boolean
    // active flag.
    ASSERT_FALSE(day["clients"].empty());
    for (const json& client : day["clients"]) {
        ASSERT_TRUE(client.is_object());
        EXPECT_TRUE(client.contains("client") && client["client"].is_string());
        EXPECT_TRUE(client.contains("active") && client["active"].is_boolean());
    }

    const json& tokens = day["tokens"];
    // A null tokens value is valid and ends the check.
    if (tokens.is_null())
        return;
    ASSERT_TRUE(tokens.is_object());
    EXPECT_TRUE(tokens.contains("enabled") && tokens["enabled"].is_boolean());
    EXPECT_TRUE(tokens.contains("total") && tokens["total"].is_number());
    ASSERT_TRUE(tokens.contains("sources") && tokens["sources"].is_array());
    for (const json& source : tokens["sources"]) {
        ASSERT_TRUE(source.is_object());
        EXPECT_TRUE(source.contains("enabled") && source["enabled"].is_boolean());
        // checked is optional. When present it must be null or a number.
        if (source.contains("checked")) {
            EXPECT_TRUE(source["checked"].is_null() || source["checked"].is_number());
        }
        ASSERT_TRUE(source.contains("status") && source["status"].is_string());
        const std::string status = source["status"].get<std::string>();
        EXPECT_TRUE(status == "ready" || status == "scanning" || status == "unavailable") << status;
        EXPECT_TRUE(source.contains("warnings") && source["warnings"].is_number_integer());
    }
}

json parseDay(const QByteArray& body)
{
    // Parsing with exceptions off yields a discarded value on bad input instead of throwing. The
    // EXPECT then prints the raw body, and the caller still gets the discarded value back.
    json day = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    EXPECT_FALSE(day.is_discarded()) << body.toStdString();
    return day;
}

// A raw answer split into its status, its headers keyed by lower-cased name, and its body.
struct RawResponse {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

std::optional<RawResponse> parseRaw(const QByteArray& raw)
{
    // The head ends at the first blank line. An answer without one, including the empty result of
    // a failed exchange, is unparsable.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Split on LF only. trimmed() then removes the CR left at the end of each line.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.constFirst().trimmed().split(' ');
    // Only an HTTP/1.1 status line is accepted, so the server's version is checked along with the
    // code.
    if (statusLine.size() < 2 || statusLine.constFirst() != "HTTP/1.1")
        return std::nullopt;
    RawResponse response;
    bool ok = false;
    response.status = statusLine.at(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    // Every header line needs a colon after at least one byte. A line with no colon, or a colon in
    // the first position, rejects the whole answer.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        // A repeated header name overwrites the earlier one, so the last value wins.
        response.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                lines.at(i).mid(colon + 1).trimmed());
    }
    // The body is everything four bytes past the start of the blank line, not cut to
    // Content-Length. expectFraming compares the two.
    response.body = raw.mid(end + 4);
    return response;
}

// Every answer, whatever its status, carries the same framing.
void expectFraming(const RawResponse& response)
{
    EXPECT_EQ(response.headers.value("content-type"), "application/json");
    EXPECT_EQ(response.headers.value("connection"), "close");
    // A missing content-length reads as an empty value that converts to 0, so it passes only with
    // an empty body.
    EXPECT_EQ(response.headers.value("content-length").toLongLong(), response.body.size());
}

// Connects, sends `request` as is, and reads until the server closes. Empty on no connection or no
// close within the bound.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    // With no proxy, a system proxy setting cannot redirect this loopback traffic.
    socket.setProxy(QNetworkProxy::NoProxy);
    QByteArray received;
    // Bytes are collected as they arrive, since the server may write and close in quick
    // succession.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(request);
    // The server closes each connection after answering, and that close marks the end of the
    // answer. The wait is bounded by test::waitUntil.
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }))
        return {};
    // Picks up any bytes that arrived together with the close.
    received += socket.readAll();
    return received;
}

RawResponse exchangeParsed(quint16 port, const QByteArray& request)
{
    const QByteArray raw = exchange(port, request);
    const auto parsed = parseRaw(raw);
    EXPECT_TRUE(parsed.has_value()) << "unparsable answer: " << raw.left(200).toStdString();
    // On failure a default RawResponse with status 0 comes back, so status checks fail rather than
    // crash.
    return parsed.value_or(RawResponse{});
}

QByteArray plainGet(const QByteArray& target = "/api/activity")
{
    // A well-formed request with CRLF lines, aimed at /api/activity unless another target is
    // given.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n";
}

struct HttpResult {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// `url` is taken by value so it lives in the coroutine frame across the suspension.
QCoro::Task<HttpResult> httpGet(QNetworkAccessManager& nam, QUrl url)
{
    // The unique_ptr deletes the reply when the coroutine ends, after its data has been read.
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
    co_await reply.get();
    // The status attribute converts to 0 when no HTTP answer came back.
    co_return HttpResult{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

// Each test gets a listening service and a proxy-free network access manager.
class DemoActivityServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // listen() takes a port, and a nonzero port() confirms it is bound.
        nam.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(service.listen()) << service.errorString().toStdString();
        ASSERT_NE(service.port(), 0);
    }

    // After anything odd, the server must still answer a plain request and hold no leftovers.
    void expectStillServing()
    {
        // A plain request must raise the request count by exactly one and come back as a
        // well-framed 200.
        const int before = service.requestCount();
        const RawResponse response = exchangeParsed(service.port(), plainGet());
        EXPECT_EQ(response.status, 200);
        expectFraming(response);
        EXPECT_EQ(service.requestCount(), before + 1);
        // Every answer closes its connection, so the count must return to zero.
        EXPECT_TRUE(test::waitUntil([&] { return service.connectionCount() == 0; }));
    }

    DemoActivityService service;
    QNetworkAccessManager nam;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The moving day, looked at without waiting.

TEST(DemoActivityMovingDay, StagesFollowElapsedTimeAndStayWellFormed)
{
    // NaN is one of the invalid cycle lengths, along with 0 and -3.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        qint64 elapsedMs;
        double cycleSeconds;
        const char* stage; // nullptr: any stage, only the shape is checked
    };
    // With a 20 s cycle a day lasts 60 s: pet for 0–20 s, sleepy for 20–40 s, vampire for 40–60 s,
    // and 60'000 ms wraps back to pet. Negative time reads as pet. With a 1 s cycle, 1.5 s is
    // sleepy and 2.5 s is vampire. Invalid cycles behave as 20 s, so 25 s is sleepy and 45 s is
    // vampire.
    const Case cases[] = {
        {0, 20, "pet"},
        {10'000, 20, "pet"},
        {19'999, 20, "pet"},
        {20'000, 20, "sleepy"},
        {35'000, 20, "sleepy"},
        {40'000, 20, "vampire"},
        {59'999, 20, "vampire"},
        {60'000, 20, "pet"}, // the day starts over
        {-5'000, 20, "pet"},
        {1'500, 1, "sleepy"},
        {2'500, 1, "vampire"},
        {5'000, nan, "pet"},                                  // falls back to 20 s
        {25'000, 0, "sleepy"},                                // falls back to 20 s
        {45'000, -3, "vampire"},                              // falls back to 20 s
        {std::numeric_limits<qint64>::max(), 20, nullptr},    // far future still yields a day
        {std::numeric_limits<qint64>::max(), 86400, nullptr}, //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "elapsed " << c.elapsedMs << " ms, cycle " << c.cycleSeconds << " s");
        // movingDay is static, so the content is checked without a server or any waiting.
        const json day = parseDay(DemoActivityService::movingDay(c.elapsedMs, c.cycleSeconds));
        expectValidDay(day);
        if (c.stage) {
            EXPECT_EQ(day["stage"], c.stage);
        }
        // The limit, enabled flag, client list and token source are the same at every point of the
        // day.
        EXPECT_EQ(day["limit"], 120);
        EXPECT_EQ(day["enabled"], true);
        ASSERT_EQ(day["clients"].size(), 2u);
        EXPECT_EQ(day["clients"][0]["client"], "claude");
        EXPECT_EQ(day["clients"][0]["active"], true);
        EXPECT_EQ(day["clients"][1]["client"], "codex");
        ASSERT_TRUE(day["tokens"].is_object());
        ASSERT_EQ(day["tokens"]["sources"].size(), 1u);
        EXPECT_EQ(day["tokens"]["sources"][0]["status"], "ready");
        // With no third argument, checked is left null.
        EXPECT_TRUE(day["tokens"]["sources"][0]["checked"].is_null());
    }
}

TEST(DemoActivityMovingDay, MinutesAndTokensGrowThroughTheDay)
{
    for (const double cycleSeconds : {1.0, 20.0, 3600.0}) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycleSeconds << " s");
        // A day is three cycles, i.e. cycleSeconds * 3000 ms. For a 20 s cycle that is 60'000 ms,
        // sampled every 1'000 ms.
        const qint64 dayMs = static_cast<qint64>(cycleSeconds * 3000);
        // Starting at -1 lets the first sample pass the non-decreasing checks.
        double lastMinutes = -1;
        double lastTokens = -1;
        std::vector<std::string> stages;
        for (qint64 at = 0; at < dayMs; at += dayMs / 60) {
            const json day = parseDay(DemoActivityService::movingDay(at, cycleSeconds));
            const double minutes = day["minutes"].get<double>();
            const double tokens = day["tokens"]["total"].get<double>();
            EXPECT_GE(minutes, lastMinutes) << "at " << at;
            EXPECT_GE(tokens, lastTokens) << "at " << at;
            lastMinutes = minutes;
            lastTokens = tokens;
            // A stage is recorded only when it changes. Expecting exactly pet, sleepy, vampire
            // shows they come in order and none returns within one day.
            if (stages.empty() || stages.back() != day["stage"])
                stages.push_back(day["stage"].get<std::string>());
        }
        EXPECT_EQ(stages, (std::vector<std::string>{"pet", "sleepy", "vampire"}));
    }
}

TEST(DemoActivityMovingDay, CheckedTimeIsFilledWhenGiven)
{
    // The third argument is copied into the source's checked field as given.
    const json day = parseDay(DemoActivityService::movingDay(0, 20, 1764950400));
    EXPECT_EQ(day["tokens"]["sources"][0]["checked"], 1764950400);
}

// ---------------------------------------------------------------------------------------------
// Served over HTTP.

TEST_F(DemoActivityServiceTest, ServesTheMovingDayToAnHttpClient)
{
    EXPECT_EQ(service.url(), QUrl(QStringLiteral("http://127.0.0.1:%1/api/activity").arg(service.port())));
    int received = 0;
    // The signal is counted separately, so both it and requestCount are checked.
    QObject::connect(&service, &DemoActivityService::requestReceived, [&] { ++received; });

    // The query string is ignored: both requests get the same kind of day.
    for (const QString& query : {QString(), QStringLiteral("day=today&x=1")}) {
        SCOPED_TRACE(query.toStdString());
        QUrl url = service.url();
        url.setQuery(query);
        const HttpResult result = test::run(httpGet(nam, url));
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.contentType, "application/json");
        const json day = parseDay(result.body);
        expectValidDay(day);
        EXPECT_EQ(day["stage"], "pet"); // a fresh service starts the day calm
        // Unlike a bare movingDay call, the served day has a numeric checked time.
        EXPECT_TRUE(day["tokens"]["sources"][0]["checked"].is_number());
    }
    // Both counters agree at one per request.
    EXPECT_EQ(service.requestCount(), 2);
    EXPECT_EQ(received, 2);
}

TEST_F(DemoActivityServiceTest, ScriptedAnswersAreReturnedVerbatim)
{
    struct Case {
        int status;
        QByteArray body;
        int expectedStatus;
    };
    // setResponse replaces the moving day with a fixed status and body, sent back byte for byte
    // even when the body is not JSON, empty or binary. Statuses that cannot be written in a status
    // line, 42 and 12345 here, go out as 500, still with the scripted body. The binary body is
    // built with an explicit length of 14 so the QByteArray keeps its bytes past the leading NUL.
    const Case cases[] = {
        {200, R"({"minutes":1,"limit":120})", 200},
        {200, "this is { not json", 200},
        {200, "", 200},
        {500, R"({"error":"boom"})", 500},
        {503, "", 503},
        {429, QByteArray("\x00\x01\xff binary\r\n\r\n", 14), 429},
        {404, "{}", 404},
        {299, "[]", 299},
        {42, "{}", 500}, // cannot be written in a status line
        {12345, "{}", 500},
    };
    int expectedCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << ", body " << c.body.toStdString());
        service.setResponse(c.status, c.body);
        const RawResponse response = exchangeParsed(service.port(), plainGet());
        EXPECT_EQ(response.status, c.expectedStatus);
        EXPECT_EQ(response.body, c.body);
        expectFraming(response);
        EXPECT_EQ(service.requestCount(), ++expectedCount);
    }

    // clearScript restores the moving day.
    service.clearScript();
    const HttpResult result = test::run(httpGet(nam, service.url()));
    EXPECT_EQ(result.status, 200);
    expectValidDay(parseDay(result.body));
}

TEST_F(DemoActivityServiceTest, RequestsAreRoutedByMethodAndPath)
{
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        bool counted;
    };
    // Only a GET whose path is exactly /api/activity counts. The query is ignored, and absolute
    // form and a body are allowed. Other paths get 404 and other methods 405, including a
    // lower-case "get". Malformed request lines or headers get 400, and HTTP/2.0 gets 505.
    const Case cases[] = {
        {"plain GET", plainGet(), 200, true},
        {"query string", plainGet("/api/activity?day=today"), 200, true},
        {"HTTP/1.0 with bare LF lines", "GET /api/activity HTTP/1.0\nHost: x\n\n", 200, true},
        {"absolute form", "GET http://127.0.0.1:3119/api/activity HTTP/1.1\r\n\r\n", 200, true},
        {"GET with a body", "GET /api/activity HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", 200, true},
        {"other path", plainGet("/other"), 404, false},
        {"root", plainGet("/"), 404, false},
        {"longer path", plainGet("/api/activity/today"), 404, false},
        {"trailing slash", plainGet("/api/activity/"), 404, false},
        {"case differs", plainGet("/API/activity"), 404, false},
        {"POST with a body", "POST /api/activity HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 405, false},
        {"DELETE", "DELETE /api/activity HTTP/1.1\r\n\r\n", 405, false},
        {"HEAD", "HEAD /api/activity HTTP/1.1\r\n\r\n", 405, false},
        {"lower-case method", "get /api/activity HTTP/1.1\r\n\r\n", 405, false},
        {"not HTTP", "GARBAGE\r\n\r\n", 400, false},
        {"empty request line", "\r\n\r\n", 400, false},
        {"missing version", "GET /api/activity\r\n\r\n", 400, false},
        {"double space", "GET  /api/activity HTTP/1.1\r\n\r\n", 400, false},
        {"extra part", "GET /api/activity HTTP/1.1 x\r\n\r\n", 400, false},
        {"relative target", "GET api/activity HTTP/1.1\r\n\r\n", 400, false},
        {"bad version", "GET /api/activity HTTX/1.1\r\n\r\n", 400, false},
        {"control byte in method", "G\x01T /api/activity HTTP/1.1\r\n\r\n", 400, false},
        {"header without colon", "GET /api/activity HTTP/1.1\r\nNo colon here\r\n\r\n", 400, false},
        {"folded header", "GET /api/activity HTTP/1.1\r\n folded: x\r\n\r\n", 400, false},
        {"control byte in header", "GET /api/activity HTTP/1.1\r\nX: a\x01z\r\n\r\n", 400, false},
        {"HTTP/2 line", "GET /api/activity HTTP/2.0\r\n\r\n", 505, false},
    };
    int expectedCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawResponse response = exchangeParsed(service.port(), c.request);
        EXPECT_EQ(response.status, c.status);
        expectFraming(response);
        if (c.status == 200) {
            expectValidDay(parseDay(response.body));
        } else {
            // Every non-200 answer is JSON with an error key.
            EXPECT_TRUE(parseDay(response.body).contains("error"));
        }
        if (c.status == 405) {
            // A 405 answer names GET as the only allowed method.
            EXPECT_EQ(response.headers.value("allow"), "GET");
        }
        if (c.counted)
            ++expectedCount;
        EXPECT_EQ(service.requestCount(), expectedCount);
    }
    // Every connection is closed once its answer is written.
    EXPECT_TRUE(test::waitUntil([&] { return service.connectionCount() == 0; }));
}

TEST_F(DemoActivityServiceTest, FileIsReadAtEveryRequestWithinItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("day.json"));
    // With a file set, each request reads it afresh, so edits between requests show up
    // immediately.
    service.setFile(path);

    // Exactly maxFileBytes spaces. Appending one more byte makes the file one byte over the bound.
    const QByteArray limitSized(DemoActivityService::maxFileBytes, ' ');
    struct Step {
        const char* name;
        std::optional<QByteArray> content; // nullopt: remove the file
        int status;
        bool verbatim;
    };
    // A missing file answers 500. Any content within the bound is served verbatim, even if it is
    // not JSON. One byte over answers 500. Back within the bound serves again, and removing the
    // file answers 500 once more.
    const Step steps[] = {
        {"missing", std::nullopt, 500, false},
        {"first content", R"({"minutes":10,"limit":120,"stage":"pet"})", 200, true},
        {"edited live", R"({"minutes":100,"limit":120,"stage":"sleepy"})", 200, true},
        {"not JSON is served as is", "oops", 200, true},
        {"exactly at the bound", limitSized, 200, true},
        {"one byte too big", limitSized + ' ', 500, false},
        {"back within the bound", "{}", 200, true},
        {"removed", std::nullopt, 500, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.content) {
            QFile file(path);
            // Truncate ensures a shorter content replaces a longer one completely.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(*step.content), step.content->size());
        } else {
            QFile::remove(path);
        }
        const RawResponse response = exchangeParsed(service.port(), plainGet());
        EXPECT_EQ(response.status, step.status);
        expectFraming(response);
        if (step.verbatim) {
            EXPECT_TRUE(response.body == *step.content);
        } else {
            EXPECT_TRUE(parseDay(response.body).contains("error")) << response.body.toStdString();
        }
    }

    // A directory is not a file to serve.
    service.setFile(dir.path());
    EXPECT_EQ(exchangeParsed(service.port(), plainGet()).status, 500);

    // clearScript also drops the file source, bringing back the moving day.
    service.clearScript();
    expectValidDay(parseDay(exchangeParsed(service.port(), plainGet()).body));
}

TEST_F(DemoActivityServiceTest, HeldRequestsWaitForRelease)
{
    // While hold is on, incoming requests are parked unanswered.
    service.setHold(true);
    std::unique_ptr<QNetworkReply> first(nam.get(QNetworkRequest(service.url())));
    std::unique_ptr<QNetworkReply> second(nam.get(QNetworkRequest(service.url())));
    // Held requests are counted on arrival, so requestCount is already 2 while both wait.
    ASSERT_TRUE(test::waitUntil([&] { return service.heldCount() == 2; }));
    EXPECT_EQ(service.requestCount(), 2);
    // settle() gives any answer a chance to arrive before the replies are checked as unfinished.
    test::settle();
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(second->isFinished());

    // Un-holding affects later requests only; the held ones keep waiting.
    service.setHold(false);
    test::settle();
    EXPECT_EQ(service.heldCount(), 2);
    EXPECT_FALSE(first->isFinished());

    // The answer is the source's at release time, not at arrival.
    service.setResponse(503, R"({"error":"later"})");
    service.releaseHeld();
    // releaseHeld empties the held list before returning.
    EXPECT_EQ(service.heldCount(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return first->isFinished() && second->isFinished(); }));
    for (QNetworkReply* reply : {first.get(), second.get()}) {
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
        EXPECT_EQ(reply->readAll(), R"({"error":"later"})");
    }

    service.clearScript();
    EXPECT_EQ(test::run(httpGet(nam, service.url())).status, 200);
    // Three in total: the two held requests plus this one.
    EXPECT_EQ(service.requestCount(), 3);
}

TEST_F(DemoActivityServiceTest, HeldClientThatLeavesIsForgotten)
{
    service.setHold(true);
    {
        // The block scope destroys the socket right after the abort.
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, service.port());
        ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(plainGet());
        ASSERT_TRUE(test::waitUntil([&] { return service.heldCount() == 1; }));
        // abort() drops the connection at once while its request is held.
        socket.abort();
    }
    // The service must notice the departure and forget both the held request and the connection.
    EXPECT_TRUE(test::waitUntil([&] { return service.heldCount() == 0 && service.connectionCount() == 0; }));
    // Releasing with nothing held must not disturb the service.
    service.releaseHeld(); // nothing left to answer
    service.setHold(false);
    expectStillServing();
}

TEST_F(DemoActivityServiceTest, SurvivesGarbageAndOversizedHeads)
{
    // The fixed seed gives the same 64 KiB of noise on every run.
    std::mt19937 random(20240601);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char& byte : noise)
        byte = static_cast<char>(random() & 0xff);

    const qsizetype bound = DemoActivityService::maxHeadBytes;
    const QByteArray prefix = "GET /api/activity HTTP/1.1\r\nX-Pad: ";
    // Builds a head of exactly headSize bytes: the prefix, plus headSize - prefix.size() - 4
    // padding bytes, plus the 4-byte blank line.
    const auto padded = [&](qsizetype headSize) -> QByteArray {
        return prefix + QByteArray(headSize - prefix.size() - 4, 'a') + "\r\n\r\n";
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
    };
    // A head of exactly maxHeadBytes is served, one byte more answers 431, and so do request lines
    // or heads that never reach a blank line. Noise and NUL bytes answer 400.
    const Case cases[] = {
        {"TLS hello followed by noise", QByteArray("\x16\x03\x01\x02\x00", 5) + noise, 400},
        {"NUL bytes", QByteArray(32, '\0'), 400},
        {"head exactly at the bound", padded(bound), 200},
        {"head one byte over the bound", padded(bound + 1), 431},
        {"huge header", padded(bound * 4), 431},
        {"endless request line", "GET /" + QByteArray(bound * 2, 'a'), 431},
        {"head that never ends", "GET /api/activity HTTP/1.1\r\n" + QByteArray(bound * 2, 'x'), 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = service.requestCount();
        const RawResponse response = exchangeParsed(service.port(), c.bytes);
        EXPECT_EQ(response.status, c.status);
        expectFraming(response);
        // Only the case answered 200 counts as a request.
        EXPECT_EQ(service.requestCount(), before + (c.status == 200 ? 1 : 0));
        // After every case a plain request must still succeed with no leftover connections.
        expectStillServing();
    }
}

TEST_F(DemoActivityServiceTest, SilentAndSlowClientsAreDropped)
{
    // A 200 ms idle timeout keeps the wait short.
    service.setIdleTimeout(200ms);
    // A silent client sends nothing, and a slow one sends part of a request line and stops. The
    // server must close both.
    for (const QByteArray& sent : {QByteArray(), QByteArray("GET /api/ac")}) {
        SCOPED_TRACE(sent.toStdString());
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, service.port());
        ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        if (!sent.isEmpty())
            socket.write(sent);
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_TRUE(test::waitUntil([&] { return service.connectionCount() == 0; }));
    }
    // Neither client counts as a request.
    EXPECT_EQ(service.requestCount(), 0);
    expectStillServing();
}

TEST_F(DemoActivityServiceTest, ConnectionsBeyondTheBoundAreRefused)
{
    // One at a time: a burst would overflow the kernel's listen backlog, whose retries are slow
    // and are not what this is about.
    const int extra = 8;
    // The sockets stay in the vector so their connections remain open.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < DemoActivityService::maxConnections + extra; ++i) {
        auto& socket = sockets.emplace_back(std::make_unique<QTcpSocket>());
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(QHostAddress::LocalHost, service.port());
        // Each of the first maxConnections is awaited until the service counts it. Every later one
        // must end up closed.
        if (i < DemoActivityService::maxConnections) {
            ASSERT_TRUE(test::waitUntil([&] { return service.connectionCount() == i + 1; })) << i;
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }))
                << i;
        }
    }
    EXPECT_EQ(service.connectionCount(), DemoActivityService::maxConnections);
    // Exactly maxConnections sockets remain connected after the extra ones have been refused.
    const auto open = std::count_if(sockets.begin(), sockets.end(), [](const auto& s) {
        return s->state() == QAbstractSocket::ConnectedState;
    });
    EXPECT_EQ(open, DemoActivityService::maxConnections);

    // Destroying the sockets closes them, and the service's count returns to zero.
    sockets.clear();
    EXPECT_TRUE(test::waitUntil([&] { return service.connectionCount() == 0; }));
    expectStillServing();
}

TEST(DemoActivityServiceLifetime, DestroyedWithClientsConnected)
{
    auto service = std::make_unique<DemoActivityService>();
    ASSERT_TRUE(service->listen());
    // One client is held mid-request and the other never sends anything, so the service is
    // destroyed with both kinds of connection open.
    service->setHold(true);
    QTcpSocket held;
    QTcpSocket silent;
    for (QTcpSocket* socket : {&held, &silent}) {
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(QHostAddress::LocalHost, service->port());
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return held.state() == QAbstractSocket::ConnectedState &&
               silent.state() == QAbstractSocket::ConnectedState;
    }));
    held.write(plainGet());
    ASSERT_TRUE(
        test::waitUntil([&] { return service->heldCount() == 1 && service->connectionCount() == 2; }));

    // Destroying the service must close both client sockets.
    service.reset();
    EXPECT_TRUE(test::waitUntil([&] {
        return held.state() == QAbstractSocket::UnconnectedState &&
               silent.state() == QAbstractSocket::UnconnectedState;
    }));
}

// ---------------------------------------------------------------------------------------------
// The command-line tool.

namespace {

// Exit code, standard output and standard error of one run of the tool.
struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished runTool(const QStringList& arguments)
{
    QProcess process;
    // The tool's path is given to the build as VOSTRELO_DEMO_ACTIVITY_EXE.
    process.start(QStringLiteral(VOSTRELO_DEMO_ACTIVITY_EXE), arguments);
    EXPECT_TRUE(process.waitForStarted(10'000));
    EXPECT_TRUE(process.waitForFinished(10'000));
    // A crash reports -1, so it cannot match an expected exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A port nobody listens on right now; the tool then takes it.
quint16 freePort()
{
    // Port 0 makes the system pick a free port. The probe closes on return, freeing that port for
    // the tool.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TEST(DemoActivityTool, BadArgumentsExitWithUsageCode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.json"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize() makes the file one byte over maxFileBytes without writing any content.
        ASSERT_TRUE(file.resize(DemoActivityService::maxFileBytes + 1));
    }
    // Each list is invalid on its own. The cases are: ports 0, 65536, -1, non-numeric or empty, a
    // repeated port, cycle seconds of 0.5, 86401, nan, inf or text, a file that is missing, a
    // directory, too big or empty, an unknown option, an option without its value, and a
    // positional argument.
    const QStringList cases[] = {
        {QStringLiteral("--port"), QStringLiteral("0")},
        {QStringLiteral("--port"), QStringLiteral("65536")},
        {QStringLiteral("--port"), QStringLiteral("-1")},
        {QStringLiteral("--port"), QStringLiteral("abc")},
        {QStringLiteral("--port"), QStringLiteral("")},
        {QStringLiteral("--port"), QStringLiteral("3119"), QStringLiteral("--port"), QStringLiteral("3120")},
        {QStringLiteral("--cycle-seconds"), QStringLiteral("0.5")},
        {QStringLiteral("--cycle-seconds"), QStringLiteral("86401")},
        {QStringLiteral("--cycle-seconds"), QStringLiteral("nan")},
        {QStringLiteral("--cycle-seconds"), QStringLiteral("inf")},
        {QStringLiteral("--cycle-seconds"), QStringLiteral("ten")},
        {QStringLiteral("--file"), dir.filePath(QStringLiteral("missing.json"))},
        {QStringLiteral("--file"), dir.path()},
        {QStringLiteral("--file"), big},
        {QStringLiteral("--file"), QString()},
        {QStringLiteral("--unknown")},
        {QStringLiteral("--port")},
        {QStringLiteral("positional")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Finished finished = runTool(arguments);
        // A usage error exits with 2, writes a message to standard error and nothing to standard
        // output.
        EXPECT_EQ(finished.exitCode, 2);
        EXPECT_FALSE(finished.err.trimmed().isEmpty());
        EXPECT_TRUE(finished.out.isEmpty());
    }
}

TEST(DemoActivityTool, PortInUseExitsWithFailure)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const Finished finished = runTool({QStringLiteral("--port"), QString::number(taken.serverPort())});
    // A port already taken exits with 1, and the message names that port.
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_TRUE(finished.err.contains(QByteArray::number(taken.serverPort()))) << finished.err.toStdString();
}

TEST(DemoActivityTool, ServesUntilTerminated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("day.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"minutes":1})");
    }
    // 0 means the probe could not listen.
    const quint16 port = freePort();
    ASSERT_NE(port, 0);

    struct Case {
        QStringList arguments;
        std::optional<QByteArray> body; // nullopt: the moving day
    };
    // One run serves the moving day with a 1.5 s cycle. The other serves the file, whose content
    // must come back verbatim.
    const Case cases[] = {
        {{QStringLiteral("--port"), QString::number(port), QStringLiteral("--cycle-seconds"),
          QStringLiteral("1.5")},
         std::nullopt},
        {{QStringLiteral("--port"), QString::number(port), QStringLiteral("--file"), path},
         R"({"minutes":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(QStringLiteral(VOSTRELO_DEMO_ACTIVITY_EXE), c.arguments);
        ASSERT_TRUE(process.waitForStarted(10'000));
        // Waits for the first line of output, or for the process to exit. Standard error is
        // printed if neither happens in time.
        ASSERT_TRUE(test::waitUntil([&] {
            return process.canReadLine() || process.state() == QProcess::NotRunning;
        })) << process.readAllStandardError().toStdString();
        // The first line announces the URL once the tool is listening, so the request below goes
        // to a ready server.
        EXPECT_EQ(
            process.readLine().trimmed(),
            QStringLiteral("Demo activity service on http://127.0.0.1:%1/api/activity").arg(port).toUtf8());

        const RawResponse response = exchangeParsed(port, plainGet());
        EXPECT_EQ(response.status, 200);
        if (c.body) {
            EXPECT_EQ(response.body, *c.body);
        } else {
            expectValidDay(parseDay(response.body));
        }

        // After terminate() the tool is expected to exit normally with code 0, not to be killed.
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}
