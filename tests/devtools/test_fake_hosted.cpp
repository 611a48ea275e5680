// The fake hosted service, spoken to as the program speaks to the real one: QNetworkAccessManager over
// HTTPS on 127.0.0.1, trusting only the fake's own certificate authority. Covers the sign-in code
// flow with PKCE, token refresh and logout, the API routes with their limits, scripting and holds,
// hostile input on the socket, and the command-line tool.
#include "FakeHostedService.h"

#include "support/Wait.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Header = QPair<QByteArray, QByteArray>;
using Headers = QList<Header>;
using Form = QList<QPair<QString, QString>>;

const QString clientId = QStringLiteral("6f1d2c3b-0a9e-4d7c-8b6a-5e4f3d2c1b0a");
const QString redirectUri = QStringLiteral("vostrelo://auth/callback");
// The device-key form the program's tool scanner accepts, anchored.
const QRegularExpression keyPattern(QStringLiteral("^vst_live_([a-z2-7]{12})_[A-Za-z0-9_-]{43}$"));

struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names

    json parsed() const { return json::parse(body.toStdString(), nullptr, false); }
    std::string errorCode() const
    {
        const json value = parsed();
        return value.is_object() && value.contains("error") && value["error"].is_string()
                   ? value["error"].get<std::string>()
                   : std::string();
    }
};

QString base64url(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomVerifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return base64url(bytes);
}

QString challengeOf(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// The form encoding the program uses: everything outside the unreserved set percent-encoded.
QByteArray formBody(const Form& pairs)
{
    QByteArray body;
    for (const auto& [name, value] : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

json claimsOf(const QString& accessToken)
{
    const QStringList pieces = accessToken.split(u'.');
    if (pieces.size() != 3)
        return nullptr;
    const QByteArray middle = QByteArray::fromBase64(pieces.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    return json::parse(middle.toStdString(), nullptr, false);
}

class FakeHostedTest : public ::testing::Test {
protected:
    struct Session {
        QString access;
        QString refresh;
        json grant;
    };

    void SetUp() override
    {
        nam.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(service.listen()) << service.errorString().toStdString();
        ASSERT_NE(service.port(), 0);
    }

    QUrl url(const QString& path, const QUrlQuery& query = {},
             const QString& host = QStringLiteral("127.0.0.1"))
    {
        QUrl url = service.baseUrl();
        url.setHost(host);
        url.setPath(path);
        if (!query.isEmpty())
            url.setQuery(query);
        return url;
    }

    // Trusts the fake's authority and nothing else: a wrong certificate fails the request.
    Answer send(const QByteArray& method, const QUrl& target, const QByteArray& body = {},
                const Headers& headers = {}, bool trustFake = true)
    {
        QNetworkRequest request(target);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trustFake ? service.caCertificates() : QList<QSslCertificate>{});
        request.setSslConfiguration(tls);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(10000);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // Connections are pooled per host and port whatever the TLS settings, so an untrusting request
        // gets a manager of its own that has not verified anything yet.
        QNetworkAccessManager untrusting;
        untrusting.setProxy(QNetworkProxy::NoProxy);
        std::unique_ptr<QNetworkReply> reply(
            (trustFake ? nam : untrusting).sendCustomRequest(request, method, body));
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        answer.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            answer.headers.insert(name.toLower(), value);
        return answer;
    }

    Answer get(const QString& path, const QUrlQuery& query = {}, const Headers& headers = {})
    {
        return send("GET", url(path, query), {}, headers);
    }

    Answer api(const QByteArray& method, const QString& path, const QString& token,
               const QUrlQuery& query = {}, const QByteArray& jsonBody = {})
    {
        Headers headers{{"Authorization", "Bearer " + token.toLatin1()}};
        if (!jsonBody.isEmpty())
            headers.append(Header("Content-Type", "application/json"));
        return send(method, url(path, query), jsonBody, headers);
    }

    Answer tokenRequest(const Form& form, Headers headers = {})
    {
        headers.prepend({"Content-Type", "application/x-www-form-urlencoded"});
        headers.prepend({"apikey", service.publishableKey().toLatin1()});
        return send("POST", url(QStringLiteral("/auth/v1/oauth/token")), formBody(form), headers);
    }

    static QUrlQuery authorizeQuery(const QString& challenge, const QString& state)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("client_id"), clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
        query.addQueryItem(QStringLiteral("state"), state);
        query.addQueryItem(QStringLiteral("code_challenge"), challenge);
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        return query;
    }

    // The browser's part: the authorization page redirects to the program's scheme.
    QUrl authorize(const QString& verifier, const QString& state = QStringLiteral("st4te-_~."))
    {
        const Answer answer =
            get(QStringLiteral("/oauth/authorize"), authorizeQuery(challengeOf(verifier), state));
        EXPECT_EQ(answer.status, 302) << answer.body.toStdString();
        return QUrl(QString::fromLatin1(answer.headers.value("location")), QUrl::StrictMode);
    }

    static Form codeForm(const QString& code, const QString& verifier)
    {
        return {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("code"), code},
                {QStringLiteral("redirect_uri"), redirectUri},
                {QStringLiteral("client_id"), clientId},
                {QStringLiteral("code_verifier"), verifier}};
    }

    static Form refreshForm(const QString& refreshToken)
    {
        return {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                {QStringLiteral("refresh_token"), refreshToken},
                {QStringLiteral("client_id"), clientId}};
    }

    static Session sessionFrom(const Answer& answer)
    {
        const json grant = answer.parsed();
        if (!grant.is_object() || !grant.contains("access_token"))
            return {};
        return {QString::fromStdString(grant["access_token"].get<std::string>()),
                grant.contains("refresh_token")
                    ? QString::fromStdString(grant["refresh_token"].get<std::string>())
                    : QString(),
                grant};
    }

    Session signIn()
    {
        const QString verifier = randomVerifier();
        const QString code = QUrlQuery(authorize(verifier)).queryItemValue(QStringLiteral("code"));
        const Answer answer = tokenRequest(codeForm(code, verifier));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return sessionFrom(answer);
    }

    Answer mint(const QString& token, const json& body)
    {
        return api("POST", QStringLiteral("/v1/devices"), token, {}, QByteArray::fromStdString(body.dump()));
    }

    FakeHostedService service;
    QNetworkAccessManager nam;
};

// A client that speaks TLS (trusting the fake) but writes whatever bytes it is given, and reads until
// the server closes.
QByteArray tlsExchange(FakeHostedService& service, const QByteArray& bytes)
{
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(service.caCertificates());
    socket.setSslConfiguration(tls);
    QByteArray received;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
    if (!test::waitUntil([&] { return socket.isEncrypted(); }))
        return "no handshake";
    socket.write(bytes);
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }))
        return received + " (not closed)";
    return received + socket.readAll();
}

// A client that does not speak TLS at all.
QByteArray plainExchange(quint16 port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return "no connection";
    socket.write(bytes);
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }))
        return received + " (not closed)";
    return received;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Transport and configuration.

TEST_F(FakeHostedTest, CertificateIsTrustedOnlyThroughItsAuthorityForBothLoopbackNames)
{
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        const Answer trusted = send("GET", url(QStringLiteral("/api/account/config"), {}, host));
        EXPECT_EQ(trusted.error, QNetworkReply::NoError);
        EXPECT_EQ(trusted.status, 200);

        const Answer untrusted =
            send("GET", url(QStringLiteral("/api/account/config"), {}, host), {}, {}, false);
        EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);
        EXPECT_EQ(untrusted.status, 0);
    }
}

TEST_F(FakeHostedTest, AccountConfigurationPointsBackAtTheSameHost)
{
    const Answer answer = get(QStringLiteral("/api/account/config"), {}, {{"Accept", "application/json"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.value("content-type"), "application/json");
    const json config = answer.parsed();
    EXPECT_EQ(config["configured"], true);
    EXPECT_EQ(config["url"], service.baseUrl().toString().toStdString() + "/");
    EXPECT_EQ(config["publishableKey"], service.publishableKey().toStdString());
    EXPECT_TRUE(service.publishableKey().startsWith(u"pk_test_"));
}

TEST_F(FakeHostedTest, RoutesAnswerUnknownPathsAndWrongMethods)
{
    EXPECT_EQ(get(QStringLiteral("/v2/status")).status, 404);
    const Answer wrongMethod = send("PUT", url(QStringLiteral("/v1/devices")));
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_EQ(wrongMethod.headers.value("allow"), "GET, POST, DELETE");
    EXPECT_EQ(send("GET", url(QStringLiteral("/auth/v1/oauth/token"))).status, 405);
}

// ---------------------------------------------------------------------------------------------
// Sign-in: authorization page, code exchange, refresh, logout.

TEST_F(FakeHostedTest, CodeFlowSignsInAndTheAccessTokenReadsTheDay)
{
    int signals = 0;
    QObject::connect(&service, &FakeHostedService::requestReceived, [&] { ++signals; });
    service.setEmail(QStringLiteral("grace@example.org"));
    const QString verifier = randomVerifier();
    const QString state = QStringLiteral("Zm9vYmFyYmF6cXV4");

    // 1. The authorization page hands a fresh code to the program's scheme, echoing the state.
    const QUrl redirect = authorize(verifier, state);
    EXPECT_EQ(redirect.scheme(), u"vostrelo");
    EXPECT_EQ(redirect.host(), u"auth");
    EXPECT_EQ(redirect.path(), u"/callback");
    const QUrlQuery items(redirect);
    EXPECT_EQ(items.queryItemValue(QStringLiteral("state")), state);
    const QString code = items.queryItemValue(QStringLiteral("code"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[\\x21-\\x7e]{8,1024}$")).match(code).hasMatch())
        << code.toStdString();
    EXPECT_NE(QUrlQuery(authorize(verifier, state)).queryItemValue(QStringLiteral("code")), code);

    // 2. The code and the verifier buy a grant.
    const Answer exchanged = tokenRequest(codeForm(code, verifier));
    ASSERT_EQ(exchanged.status, 200) << exchanged.body.toStdString();
    const Session session = sessionFrom(exchanged);
    EXPECT_EQ(session.grant["token_type"], "bearer");
    EXPECT_EQ(session.grant["expires_in"], 3600);
    EXPECT_EQ(session.grant["user"]["email"], "grace@example.org");
    EXPECT_FALSE(session.refresh.isEmpty());
    EXPECT_EQ(claimsOf(session.access)["email"], "grace@example.org");

    // What the token endpoint saw: header names in lower case, the form as sent.
    const FakeHostedService::Received tokenCall = service.received().constLast();
    EXPECT_EQ(tokenCall.method, "POST");
    EXPECT_EQ(tokenCall.path, u"/auth/v1/oauth/token");
    EXPECT_EQ(tokenCall.headers.value("apikey"), service.publishableKey().toLatin1());
    EXPECT_TRUE(tokenCall.body.contains("redirect_uri=vostrelo%3A%2F%2Fauth%2Fcallback"));

    // 3. The access token reads today, with every key the program checks.
    const Answer status = api("GET", QStringLiteral("/v1/status"), session.access);
    ASSERT_EQ(status.status, 200);
    const json day = status.parsed();
    EXPECT_EQ(day["v"], 1);
    EXPECT_TRUE(day["day"].is_string() && day["timezone"].is_string());
    EXPECT_TRUE(day["stage"] == "pet" || day["stage"] == "sleepy" || day["stage"] == "vampire");
    for (const char* number : {"minutes", "limit", "tokens", "prompts", "prs", "commits", "updatedAt"})
        EXPECT_TRUE(day[number].is_number()) << number;
    EXPECT_TRUE(day["curfewMin"].is_number_integer());
    EXPECT_TRUE(day["pastCurfew"].is_boolean());
    EXPECT_EQ(day["passMinutesLeft"], 0);
    ASSERT_TRUE(day["clients"].is_array() && !day["clients"].empty());
    ASSERT_TRUE(day["breakdown"].is_array());
    for (const json& share : day["breakdown"])
        EXPECT_TRUE(share["client"].is_string() && share["tokens"].is_number());

    EXPECT_EQ(service.count("GET", QStringLiteral("/oauth/authorize")), 2);
    EXPECT_EQ(service.count("POST", QStringLiteral("/auth/v1/oauth/token")), 1);
    EXPECT_EQ(signals, service.received().size());
    service.clearReceived();
    EXPECT_TRUE(service.received().isEmpty());
}

TEST_F(FakeHostedTest, AuthorizationPageRefusesMalformedRequests)
{
    const QString challenge = challengeOf(randomVerifier());
    struct Row {
        const char* name;
        std::function<void(QUrlQuery&)> change;
    };
    const auto set = [](const char* name, const char* value) {
        return [=](QUrlQuery& query) {
            query.removeAllQueryItems(QString::fromLatin1(name));
            query.addQueryItem(QString::fromLatin1(name), QString::fromLatin1(value));
        };
    };
    const auto remove = [](const char* name) {
        return [=](QUrlQuery& query) { query.removeAllQueryItems(QString::fromLatin1(name)); };
    };
    const Row rows[] = {
        {"another client", set("client_id", "00000000-0000-0000-0000-000000000000")},
        {"another redirect", set("redirect_uri", "https://evil.example/callback")},
        {"plain challenge method", set("code_challenge_method", "plain")},
        {"token response type", set("response_type", "token")},
        {"short challenge", set("code_challenge", "abc")},
        {"missing state", remove("state")},
        {"missing challenge", remove("code_challenge")},
        {"extra parameter",
         [](QUrlQuery& q) { q.addQueryItem(QStringLiteral("scope"), QStringLiteral("all")); }},
        {"repeated parameter",
         [](QUrlQuery& q) { q.addQueryItem(QStringLiteral("state"), QStringLiteral("two")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QUrlQuery query = authorizeQuery(challenge, QStringLiteral("state"));
        row.change(query);
        const Answer answer = get(QStringLiteral("/oauth/authorize"), query);
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.headers.value("content-type").startsWith("text/html"));
        EXPECT_FALSE(answer.headers.contains("location"));
    }

    // A scripted refusal still echoes the state, and carries no code.
    for (const char* error : {"access_denied", "server_error"}) {
        SCOPED_TRACE(error);
        service.setAuthorizeError(QString::fromLatin1(error));
        const QUrlQuery redirect(authorize(randomVerifier(), QStringLiteral("abc")));
        EXPECT_EQ(redirect.queryItemValue(QStringLiteral("state")), u"abc");
        EXPECT_EQ(redirect.queryItemValue(QStringLiteral("error")), QString::fromLatin1(error));
        EXPECT_FALSE(redirect.hasQueryItem(QStringLiteral("code")));
    }
    service.setAuthorizeError({});
    EXPECT_TRUE(QUrlQuery(authorize(randomVerifier())).hasQueryItem(QStringLiteral("code")));
}

TEST_F(FakeHostedTest, CodeExchangeRefusesEverythingButTheRightVerifierOnce)
{
    struct Row {
        const char* name;
        std::function<void(Form&, Headers&)> change;
        int status;
        const char* error;
    };
    const auto replace = [](const char* name, QString value) {
        return [=](Form& form, Headers&) {
            for (auto& pair : form) {
                if (pair.first == QLatin1String(name))
                    pair.second = value;
            }
        };
    };
    const Row rows[] = {
        {"right verifier", [](Form&, Headers&) {}, 200, ""},
        {"wrong verifier", replace("code_verifier", randomVerifier()), 400, "invalid_grant"},
        {"verifier too short", replace("code_verifier", QStringLiteral("abc")), 400, "invalid_grant"},
        {"another redirect", replace("redirect_uri", QStringLiteral("vostrelo://auth/other")), 400,
         "invalid_grant"},
        {"unknown code", replace("code", QStringLiteral("not-a-code-we-issued")), 400, "invalid_grant"},
        {"another client", replace("client_id", QStringLiteral("11111111-2222-3333-4444-555555555555")), 401,
         "invalid_client"},
        {"unknown grant type", replace("grant_type", QStringLiteral("password")), 400,
         "unsupported_grant_type"},
        {"missing verifier", replace("code_verifier", QString()), 400, "invalid_request"},
        {"repeated parameter",
         [](Form& f, Headers&) {
             f.append({QStringLiteral("code"), QStringLiteral("x")});
         },
         400, "invalid_request"},
        {"wrong api key", [](Form&, Headers& h) { h.append(Header("apikey", "pk_test_wrong")); }, 401,
         "invalid_api_key"},
        {"no api key", [](Form&, Headers& h) { h.append(Header("apikey", "")); }, 401, "invalid_api_key"},
        {"json body type", [](Form&, Headers& h) { h.append(Header("Content-Type", "application/json")); },
         400, "invalid_request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString verifier = randomVerifier();
        const QString code = QUrlQuery(authorize(verifier)).queryItemValue(QStringLiteral("code"));
        Form form = codeForm(code, verifier);
        Headers headers;
        row.change(form, headers);
        // Later headers replace the helper's defaults.
        QByteArray apikey = service.publishableKey().toLatin1();
        QByteArray type = "application/x-www-form-urlencoded";
        for (const auto& [name, value] : headers)
            (name == "apikey" ? apikey : type) = value;
        const Answer answer = send("POST", url(QStringLiteral("/auth/v1/oauth/token")), formBody(form),
                                   {{"apikey", apikey}, {"Content-Type", type}});
        EXPECT_EQ(answer.status, row.status) << answer.body.toStdString();
        EXPECT_EQ(answer.errorCode(), row.error);
    }
}

TEST_F(FakeHostedTest, ReplayedCodeIsRefusedAndEndsTheSessionItMade)
{
    const QString verifier = randomVerifier();
    const QString code = QUrlQuery(authorize(verifier)).queryItemValue(QStringLiteral("code"));
    const Session first = sessionFrom(tokenRequest(codeForm(code, verifier)));
    ASSERT_FALSE(first.refresh.isEmpty());

    const Answer replay = tokenRequest(codeForm(code, verifier));
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.errorCode(), "invalid_grant");
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), first.access).status, 401);
    EXPECT_EQ(tokenRequest(refreshForm(first.refresh)).status, 400);

    // A wrong verifier uses the code up as well.
    const QString other = randomVerifier();
    const QString burnt = QUrlQuery(authorize(other)).queryItemValue(QStringLiteral("code"));
    EXPECT_EQ(tokenRequest(codeForm(burnt, randomVerifier())).status, 400);
    EXPECT_EQ(tokenRequest(codeForm(burnt, other)).status, 400);
}

TEST_F(FakeHostedTest, RefreshRotatesTheRefreshTokenAndSwitchesEndTokens)
{
    const Session first = signIn();

    const Answer refreshed = tokenRequest(refreshForm(first.refresh));
    ASSERT_EQ(refreshed.status, 200);
    const Session second = sessionFrom(refreshed);
    EXPECT_NE(second.access, first.access);
    EXPECT_FALSE(second.refresh.isEmpty());
    EXPECT_NE(second.refresh, first.refresh);
    EXPECT_EQ(second.grant["user"]["email"], "ada@example.com");

    const Answer reused = tokenRequest(refreshForm(first.refresh));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.errorCode(), "invalid_grant");
    EXPECT_EQ(tokenRequest(refreshForm(QStringLiteral("never-issued"))).status, 400);

    // Issued access tokens stay good until they expire, or until a test says they have.
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), first.access).status, 200);
    service.expireAccessTokens();
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), second.access).status, 401);
    const Session third = sessionFrom(tokenRequest(refreshForm(second.refresh)));
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), third.access).status, 200);

    service.revokeRefreshTokens();
    EXPECT_EQ(tokenRequest(refreshForm(third.refresh)).status, 400);

    // A lifetime of zero is already over.
    service.setExpiresIn(0);
    const Session instant = signIn();
    EXPECT_EQ(instant.grant["expires_in"], 0);
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), instant.access).status, 401);
}

TEST_F(FakeHostedTest, AnAdoptedRefreshTokenRestoresASessionOnce)
{
    const QString kept = QStringLiteral("kept-from-an-earlier-run_0123456789");
    ASSERT_TRUE(service.adoptRefreshToken(kept));
    EXPECT_FALSE(service.adoptRefreshToken(kept)) << "one session per token";
    for (const QString& bad :
         {QStringLiteral("short"), QString(513, u'a'), QStringLiteral("has space in it 0123"),
          QStringLiteral("colon:is-not-base64url")}) {
        EXPECT_FALSE(service.adoptRefreshToken(bad)) << bad.toStdString();
    }

    const Answer restored = tokenRequest(refreshForm(kept));
    ASSERT_EQ(restored.status, 200) << restored.body.toStdString();
    const Session session = sessionFrom(restored);
    EXPECT_NE(session.refresh, kept);
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), session.access).status, 200);
    EXPECT_EQ(tokenRequest(refreshForm(kept)).errorCode(), "invalid_grant") << "it rotated";
}

TEST_F(FakeHostedTest, TheBuiltInDayTakesEachStageWithMinutesToMatch)
{
    const Session session = signIn();
    struct Row {
        const char* stage;
        bool taken;
        const char* served;
    };
    const Row rows[] = {{"pet", true, "pet"},       {"vampire", true, "vampire"}, {"sleepy", true, "sleepy"},
                        {"sunny", false, "sleepy"}, {"", false, "sleepy"},        {"PET", false, "sleepy"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        EXPECT_EQ(service.setStage(QString::fromLatin1(row.stage)), row.taken);
        const json day = api("GET", QStringLiteral("/v1/status"), session.access).parsed();
        ASSERT_TRUE(day.is_object());
        EXPECT_EQ(day["stage"], row.served);
        const double minutes = day["minutes"].get<double>();
        const double limit = day["limit"].get<double>();
        if (std::string(row.served) == "pet")
            EXPECT_LT(minutes, 0.75 * limit);
        else if (std::string(row.served) == "sleepy")
            EXPECT_TRUE(minutes >= 0.75 * limit && minutes < limit);
        else
            EXPECT_GT(minutes, limit);
    }
}

TEST_F(FakeHostedTest, WithoutRefreshTokensTheGrantsLackThemAndNothingRotates)
{
    const Session kept = signIn();
    service.setIssueRefreshToken(false);

    const Session bare = signIn();
    EXPECT_FALSE(bare.access.isEmpty());
    EXPECT_FALSE(bare.grant.contains("refresh_token"));

    const Answer refreshed = tokenRequest(refreshForm(kept.refresh));
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_FALSE(refreshed.parsed().contains("refresh_token"));
    EXPECT_EQ(tokenRequest(refreshForm(kept.refresh)).status, 200);
}

TEST_F(FakeHostedTest, EmptyEmailLeavesTheAddressOutOfGrantAndToken)
{
    service.setEmail({});
    const Session session = signIn();
    EXPECT_FALSE(session.grant["user"].contains("email"));
    EXPECT_FALSE(claimsOf(session.access).contains("email"));
}

TEST_F(FakeHostedTest, LogoutEndsOnlyThatSessionsRefreshToken)
{
    const Session mine = signIn();
    const Session other = signIn();
    const QUrl logout = url(QStringLiteral("/auth/v1/logout"), QUrlQuery(QStringLiteral("scope=local")));
    const QByteArray apikey = service.publishableKey().toLatin1();
    const QByteArray bearer = "Bearer " + mine.access.toLatin1();

    EXPECT_EQ(send("POST", logout, {}, {{"Authorization", bearer}}).status, 401);
    EXPECT_EQ(send("POST", logout, {}, {{"apikey", apikey}}).status, 401);
    EXPECT_EQ(send("POST", logout, {}, {{"apikey", apikey}, {"Authorization", "Bearer nonsense"}}).status,
              401);
    EXPECT_EQ(send("POST", logout, {}, {{"apikey", "pk_test_wrong"}, {"Authorization", bearer}}).status, 401);

    const Answer done = send("POST", logout, {}, {{"apikey", apikey}, {"Authorization", bearer}});
    EXPECT_EQ(done.status, 204);
    EXPECT_TRUE(done.body.isEmpty());
    EXPECT_EQ(tokenRequest(refreshForm(mine.refresh)).status, 400);
    EXPECT_EQ(tokenRequest(refreshForm(other.refresh)).status, 200);
}

// ---------------------------------------------------------------------------------------------
// The API host.

TEST_F(FakeHostedTest, ApiRoutesRefuseRequestsWithoutAValidAccessToken)
{
    const Session session = signIn();
    const QString expired = session.access;
    service.expireAccessTokens();
    struct Route {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QByteArray body;
    };
    const Route routes[] = {
        {"GET", QStringLiteral("/v1/status"), {}, {}},
        {"POST", QStringLiteral("/v1/passes"), {}, R"({"minutes":15})"},
        {"GET", QStringLiteral("/v1/devices"), {}, {}},
        {"POST", QStringLiteral("/v1/devices"), {}, R"({"client":"claude","label":"Mac"})"},
        {"DELETE",
         QStringLiteral("/v1/devices"),
         QUrlQuery(QStringLiteral("id=") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
         {}},
        {"GET", QStringLiteral("/v1/setup"), QUrlQuery(QStringLiteral("client=claude")), {}},
    };
    const struct {
        const char* name;
        Headers headers;
    } credentials[] = {
        {"no header", {}},
        {"another scheme", {{"Authorization", "Basic YWRhOmFkYQ=="}}},
        {"unknown token", {{"Authorization", "Bearer eyJhbGciOiJub25lIn0.eyJlbWFpbCI6ImFAYiJ9.x"}}},
        {"expired token", {{"Authorization", "Bearer " + expired.toLatin1()}}},
    };
    for (const Route& route : routes) {
        for (const auto& credential : credentials) {
            SCOPED_TRACE(route.method.toStdString() + " " + route.path.toStdString() + ", " +
                         credential.name);
            Headers headers = credential.headers;
            if (!route.body.isEmpty())
                headers.append(Header("Content-Type", "application/json"));
            EXPECT_EQ(send(route.method, url(route.path, route.query), route.body, headers).status, 401);
        }
    }
    EXPECT_TRUE(service.devices().isEmpty());
    EXPECT_EQ(service.passMinutesLeft(), 0);
}

TEST_F(FakeHostedTest, NightPassesShowInTheStatusUntilTheLimit)
{
    const QString token = signIn().access;
    const auto take = [&](const QByteArray& body) {
        return api("POST", QStringLiteral("/v1/passes"), token, {}, body);
    };

    const struct {
        const char* name;
        QByteArray body;
    } bad[] = {
        {"minutes as text", R"({"minutes":"15"})"},
        {"zero minutes", R"({"minutes":0})"},
        {"fractional minutes", R"({"minutes":1.5})"},
        {"no minutes", R"({})"},
        {"not JSON", "minutes=15"},
        {"an array", "[15]"},
        {"deep nesting", QByteArray(100, '[') + QByteArray(100, ']')},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(take(row.body).status, 400);
    }
    EXPECT_EQ(send("POST", url(QStringLiteral("/v1/passes")), R"({"minutes":15})",
                   {{"Authorization", "Bearer " + token.toLatin1()}, {"Content-Type", "text/plain"}})
                  .status,
              415);

    // A body of exactly the size bound is read in full.
    const QByteArray pass = R"({"minutes":15})";
    const Answer first = take(QByteArray(1024 * 1024 - pass.size(), ' ') + pass);
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), token).parsed()["passMinutesLeft"], 15);
    EXPECT_EQ(take(R"({"minutes":15})").status, 201);
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), token).parsed()["passMinutesLeft"], 30);
    const Answer refused = take(R"({"minutes":15})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.errorCode(), "pass_limit");

    service.setPassLimit(3);
    EXPECT_EQ(take(R"({"minutes":15})").status, 201);

    // A set body is served byte for byte, broken or not; empty brings the built-in day back.
    service.setStatusBody(R"({"v":2})");
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), token).body, R"({"v":2})");
    service.setStatusBody({});
    EXPECT_EQ(api("GET", QStringLiteral("/v1/status"), token).parsed()["passMinutesLeft"], 45);
}

TEST_F(FakeHostedTest, DevicesAreMintedListedAndRemoved)
{
    const QString token = signIn().access;

    const Answer minted =
        mint(token, {{"client", "claude"}, {"label", "Ada's MacBook"}, {"timezone", "Europe/Prague"}});
    ASSERT_EQ(minted.status, 201) << minted.body.toStdString();
    const json device = minted.parsed();
    const QString id = QString::fromStdString(device["id"].get<std::string>());
    const QString prefix = QString::fromStdString(device["prefix"].get<std::string>());
    const QString key = QString::fromStdString(device["key"].get<std::string>());
    EXPECT_FALSE(QUuid(id).isNull());
    const QRegularExpressionMatch match = keyPattern.match(key);
    ASSERT_TRUE(match.hasMatch()) << key.toStdString();
    EXPECT_EQ(match.captured(1), prefix);
    EXPECT_TRUE(key.contains(u'_' + prefix + u'_'));
    // The ready setup is the template with this key in place of the placeholder.
    const std::string setup = device["setup"].dump();
    EXPECT_EQ(setup.find("{{VOSTRELO_KEY}}"), std::string::npos);
    EXPECT_NE(setup.find(key.toStdString()), std::string::npos);
    const Answer template_ =
        api("GET", QStringLiteral("/v1/setup"), token, QUrlQuery(QStringLiteral("client=claude")));
    EXPECT_EQ(QString::fromStdString(template_.parsed()["setup"].dump())
                  .replace(QStringLiteral("{{VOSTRELO_KEY}}"), key),
              QString::fromStdString(setup));

    // A client the service cannot set up still gets a key, without a setup.
    const Answer cursor = mint(token, {{"client", "cursor"}, {"label", "Mac"}});
    ASSERT_EQ(cursor.status, 201);
    EXPECT_FALSE(cursor.parsed().contains("setup"));

    const json list = api("GET", QStringLiteral("/v1/devices"), token).parsed();
    ASSERT_EQ(list["devices"].size(), 2u);
    const json& first = list["devices"][0];
    EXPECT_EQ(first["id"], id.toStdString());
    EXPECT_EQ(first["client"], "claude");
    EXPECT_EQ(first["label"], "Ada's MacBook");
    EXPECT_EQ(first["prefix"], prefix.toStdString());
    EXPECT_FALSE(first.contains("key"));
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(first["createdAt"].get<std::string>()),
                                      Qt::ISODateWithMs)
                    .isValid());
    EXPECT_FALSE(first.contains("lastSeenAt"));

    const QDateTime seen = QDateTime::currentDateTimeUtc().addSecs(-300);
    ASSERT_TRUE(service.setDeviceLastSeen(QUuid(id), seen));
    const json again = api("GET", QStringLiteral("/v1/devices"), token).parsed()["devices"][0];
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(again["lastSeenAt"].get<std::string>()),
                                    Qt::ISODateWithMs)
                  .toSecsSinceEpoch(),
              seen.toSecsSinceEpoch());

    const auto remove = [&](const QString& which) {
        return api("DELETE", QStringLiteral("/v1/devices"), token, QUrlQuery({{QStringLiteral("id"), which}}))
            .status;
    };
    EXPECT_EQ(remove(QStringLiteral("not-a-uuid")), 400);
    EXPECT_EQ(remove(id.toUpper()), 204);
    EXPECT_EQ(remove(id), 404);
    ASSERT_EQ(service.devices().size(), 1);
    EXPECT_EQ(service.devices().constFirst().client, u"cursor");
}

TEST_F(FakeHostedTest, MintingChecksItsBody)
{
    const QString token = signIn().access;
    const struct {
        const char* name;
        json body;
    } rows[] = {
        {"no client", {{"label", "Mac"}}},
        {"empty client", {{"client", ""}, {"label", "Mac"}}},
        {"upper-case client", {{"client", "Claude"}, {"label", "Mac"}}},
        {"33-character client", {{"client", std::string(33, 'a')}, {"label", "Mac"}}},
        {"no label", {{"client", "claude"}}},
        {"41-character label", {{"client", "claude"}, {"label", std::string(41, 'a')}}},
        {"label with a line break", {{"client", "claude"}, {"label", "Mac\nBook"}}},
        {"numeric label", {{"client", "claude"}, {"label", 7}}},
        {"offset as time zone", {{"client", "claude"}, {"label", "Mac"}, {"timezone", "+02:00"}}},
        {"empty time zone", {{"client", "claude"}, {"label", "Mac"}, {"timezone", ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mint(token, row.body).status, 400);
    }
    EXPECT_TRUE(service.devices().isEmpty());
    EXPECT_EQ(mint(token, {{"client", "codex"}, {"label", std::string(40, 'a')}, {"extra", true}}).status,
              201);
}

TEST_F(FakeHostedTest, TheEleventhDeviceIsRefusedUntilOneIsRemoved)
{
    const QString token = signIn().access;
    QSet<QString> prefixes;
    for (int i = 0; i < 10; ++i) {
        const Answer answer = mint(token, {{"client", "claude"}, {"label", "Mac " + std::to_string(i)}});
        ASSERT_EQ(answer.status, 201);
        prefixes.insert(QString::fromStdString(answer.parsed()["prefix"].get<std::string>()));
    }
    EXPECT_EQ(prefixes.size(), 10);
    const Answer refused = mint(token, {{"client", "claude"}, {"label", "One more"}});
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.errorCode(), "device_limit");

    const QString id = service.devices().constFirst().id.toString(QUuid::WithoutBraces);
    EXPECT_EQ(
        api("DELETE", QStringLiteral("/v1/devices"), token, QUrlQuery({{QStringLiteral("id"), id}})).status,
        204);
    EXPECT_EQ(mint(token, {{"client", "claude"}, {"label", "One more"}}).status, 201);
    EXPECT_FALSE(service.addDevice(QStringLiteral("codex"), QStringLiteral("Seeded")).has_value());
    service.setDeviceLimit(11);
    EXPECT_TRUE(service.addDevice(QStringLiteral("codex"), QStringLiteral("Seeded")).has_value());
}

TEST_F(FakeHostedTest, SetupTemplatesHaveTheShapeTheSettingsWriterNeeds)
{
    const QString token = signIn().access;
    const auto templateFor = [&](const QString& client) {
        return api("GET", QStringLiteral("/v1/setup"), token,
                   QUrlQuery({{QStringLiteral("client"), client}}));
    };
    for (const char* client : {"claude", "codex", "antigravity"}) {
        SCOPED_TRACE(client);
        const Answer answer = templateFor(QString::fromLatin1(client));
        ASSERT_EQ(answer.status, 200);
        const json body = answer.parsed();
        ASSERT_TRUE(body["setup"].is_object());
        const std::string text = body["setup"].dump();
        EXPECT_NE(text.find("{{VOSTRELO_KEY}}"), std::string::npos);
        EXPECT_NE(text.find("vostrelo.app"), std::string::npos);
    }

    const json claude = templateFor(QStringLiteral("claude")).parsed()["setup"]["settings"];
    ASSERT_TRUE(claude["env"].is_object());
    EXPECT_NE(claude["env"]["OTEL_EXPORTER_OTLP_ENDPOINT"].get<std::string>().find("vostrelo.app"),
              std::string::npos);
    EXPECT_TRUE(claude["env"]["OTEL_METRICS_EXPORTER"].is_string());
    EXPECT_TRUE(claude["env"]["OTEL_LOGS_EXPORTER"].is_string());
    ASSERT_TRUE(claude["hooks"].is_object());
    for (const auto& [event, entries] : claude["hooks"].items())
        EXPECT_TRUE(entries.is_array()) << event;
    EXPECT_TRUE(claude.contains("statusLine"));

    const json codex = templateFor(QStringLiteral("codex")).parsed()["setup"]["configToml"];
    ASSERT_TRUE(codex.is_string());
    EXPECT_EQ(codex.get<std::string>().rfind("[otel]\n", 0), 0u);
    EXPECT_NE(codex.get<std::string>().back(), '\n');

    const json hooks = templateFor(QStringLiteral("antigravity")).parsed()["setup"]["hooks"];
    ASSERT_TRUE(hooks.is_object());
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_TRUE(hooks.contains("vostrelo"));

    EXPECT_EQ(templateFor(QStringLiteral("cursor")).status, 404);
    EXPECT_EQ(api("GET", QStringLiteral("/v1/setup"), token).status, 400);
}

// ---------------------------------------------------------------------------------------------
// Test controls.

TEST_F(FakeHostedTest, ScriptedRepliesAreServedInOrderThenTheRealBehaviour)
{
    const QString token = signIn().access;
    const QString status = QStringLiteral("/v1/status");
    service.script("GET", status, {503, R"({"error":"maintenance"})"});
    service.script("GET", status, FakeHostedService::rateLimited(5));
    FakeHostedService::Reply slow{200, "not json", {{"Content-Type", "text/plain"}, {"X-Fake", "yes"}}};
    slow.delayMs = 30;
    service.script("GET", status, slow);

    EXPECT_EQ(api("GET", status, token).status, 503);
    const Answer limited = api("GET", status, token);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.headers.value("retry-after"), "5");
    QElapsedTimer clock;
    clock.start();
    const Answer delayed = api("GET", status, token);
    EXPECT_GE(clock.elapsed(), 30);
    EXPECT_EQ(delayed.body, "not json");
    EXPECT_EQ(delayed.headers.value("content-type"), "text/plain");
    EXPECT_EQ(delayed.headers.value("x-fake"), "yes");
    EXPECT_EQ(api("GET", status, token).parsed()["v"], 1);

    // A script replaces the route entirely: no token is needed to receive it.
    service.script("GET", status, {204, {}});
    EXPECT_EQ(get(status).status, 204);

    // The authentication service's own throttle.
    service.script("POST", QStringLiteral("/auth/v1/oauth/token"), FakeHostedService::overRequestRateLimit());
    const Answer throttled = tokenRequest(refreshForm(QStringLiteral("whatever")));
    EXPECT_EQ(throttled.status, 400);
    EXPECT_EQ(throttled.parsed()["error_code"], "over_request_rate_limit");

    // A cut-off answer fails at once, and the failed request is not sent again.
    service.script("POST", QStringLiteral("/v1/passes"), FakeHostedService::cutOff());
    const Answer cut = api("POST", QStringLiteral("/v1/passes"), token, {}, R"({"minutes":15})");
    EXPECT_EQ(cut.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(service.count("POST", QStringLiteral("/v1/passes")), 1);
    EXPECT_EQ(service.passMinutesLeft(), 0);
    EXPECT_EQ(api("POST", QStringLiteral("/v1/passes"), token, {}, R"({"minutes":15})").status, 201);

    // A drop closes the connection without a byte. (Seen on the socket: the network stack would
    // quietly resend the request instead.)
    service.script("GET", status, FakeHostedService::drop());
    const QByteArray request = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               "Authorization: Bearer " +
                               token.toLatin1() + "\r\n\r\n";
    EXPECT_EQ(tlsExchange(service, request), QByteArray());
    EXPECT_TRUE(tlsExchange(service, request).startsWith("HTTP/1.1 200 "));

    service.script("GET", status, {500, {}});
    service.clearScripts();
    EXPECT_EQ(api("GET", status, token).status, 200);
}

TEST_F(FakeHostedTest, HeldRequestsWaitUntilReleased)
{
    const QString token = signIn().access;
    service.setHold("GET", QStringLiteral("/v1/status"), true);

    QNetworkRequest request(url(QStringLiteral("/v1/status")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(service.caCertificates());
    request.setSslConfiguration(tls);
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    ASSERT_TRUE(test::waitUntil([&] { return service.heldCount() == 1; }));
    test::settle();
    EXPECT_FALSE(reply->isFinished());

    // Answered as the route answers at release time.
    service.setStatusBody(R"({"released":true})");
    service.setHold("GET", QStringLiteral("/v1/status"), false);
    service.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), R"({"released":true})");
    EXPECT_EQ(service.heldCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Hostile and unusual clients.

TEST_F(FakeHostedTest, MalformedRequestsGetAnErrorAndTheConnectionCloses)
{
    const QByteArray host = "Host: 127.0.0.1\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* statusLine;
    } rows[] = {
        {"binary garbage", QByteArray("\x01\x02\x03\xff\xfe garbage\r\n\r\n", 17), "HTTP/1.1 400 "},
        {"no version", "GET /v1/status\r\n\r\n", "HTTP/1.1 400 "},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 400 "},
        {"HTTP/3.0", "GET / HTTP/3.0\r\n" + host + "\r\n", "HTTP/1.1 505 "},
        {"no host", "GET /v1/status HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"folded header", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n", "HTTP/1.1 400 "},
        {"head over 16 KiB",
         "GET / HTTP/1.1\r\n" + host + "X-Big: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"body over 1 MiB", "POST /v1/passes HTTP/1.1\r\n" + host + "Content-Length: 1048577\r\n\r\n",
         "HTTP/1.1 413 "},
        {"chunked body",
         "POST /v1/passes HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 "},
        {"conflicting lengths",
         "POST /v1/passes HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 "},
        {"negative length", "POST /v1/passes HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n",
         "HTTP/1.1 400 "},
        {"asks to close", "GET /api/account/config HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
         "HTTP/1.1 200 "},
        {"HTTP/1.0", "GET /api/account/config HTTP/1.0\r\n\r\n", "HTTP/1.1 200 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray answer = tlsExchange(service, row.bytes);
        EXPECT_TRUE(answer.startsWith(row.statusLine)) << answer.left(120).toStdString();
    }
    EXPECT_TRUE(test::waitUntil([&] { return service.connectionCount() == 0; }));
    EXPECT_EQ(get(QStringLiteral("/api/account/config")).status, 200);
}

TEST_F(FakeHostedTest, ClientsWithoutTlsAreDisconnectedAndServingGoesOn)
{
    QByteArray noise(4096, Qt::Uninitialized);
    for (char& byte : noise)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QByteArray plain = "GET /api/account/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const QByteArray& bytes : {noise, plain, QByteArray("\x16\x03\x01\x00\x05hello", 10)}) {
        const QByteArray answer = plainExchange(service.port(), bytes);
        EXPECT_FALSE(answer.contains("HTTP/1.1 200")) << answer.left(80).toStdString();
        EXPECT_FALSE(answer.endsWith("(not closed)"));
    }
    EXPECT_TRUE(test::waitUntil([&] { return service.connectionCount() == 0; }));
    EXPECT_TRUE(service.received().isEmpty());
    EXPECT_EQ(get(QStringLiteral("/api/account/config")).status, 200);
}

TEST_F(FakeHostedTest, KeepAliveServesPipelinedRequestsInOrder)
{
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(service.caCertificates());
    socket.setSslConfiguration(tls);
    QByteArray received;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
    ASSERT_TRUE(test::waitUntil([&] { return socket.isEncrypted(); }));

    const QByteArray body = R"({"minutes":15})";
    socket.write("GET /api/account/config HTTP/1.1\r\nHost: a\r\n\r\n"
                 "POST /v1/passes HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body +
                 "\r\nGET /v2/nothing HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return received.count("HTTP/1.1 ") == 3; })) << received.toStdString();
    const qsizetype first = received.indexOf("HTTP/1.1 200 ");
    const qsizetype second = received.indexOf("HTTP/1.1 401 ");
    const qsizetype third = received.indexOf("HTTP/1.1 404 ");
    EXPECT_TRUE(first == 0 && second > first && third > second) << received.toStdString();
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(service.count("POST", QStringLiteral("/v1/passes")), 1);
    EXPECT_EQ(service.received().at(1).body, body);
}

// ---------------------------------------------------------------------------------------------
// The command-line tool.

TEST(FakeHostedCommandLine, ServesWithTheAuthorityItWritesAndStopsOnTerm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
    QProcess process;
    process.start(QStringLiteral(VOSTRELO_FAKE_HOSTED_EXE),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ca-out"), caPath});
    ASSERT_TRUE(test::waitUntil([&] { return process.canReadLine(); }))
        << process.readAllStandardError().toStdString();
    const QString banner = QString::fromUtf8(process.readLine()).trimmed();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Fake hosted service on (https://127\\.0\\.0\\.1:\\d+)$"))
            .match(banner);
    ASSERT_TRUE(match.hasMatch()) << banner.toStdString();

    QFile file(caPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> authority = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    ASSERT_EQ(authority.size(), 1);
    file.seek(0);
    EXPECT_FALSE(file.readAll().contains("PRIVATE KEY"));

    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(match.captured(1) + QStringLiteral("/api/account/config")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(authority);
    request.setSslConfiguration(tls);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(json::parse(reply->readAll().toStdString(), nullptr, false)["configured"], true);

    process.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(FakeHostedCommandLine, StartsWithAKeptSessionAndTheStageAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
    const QString token = QStringLiteral("measurement-session-0123456789abcdef");
    QProcess process;
    process.start(QStringLiteral(VOSTRELO_FAKE_HOSTED_EXE),
                  {QStringLiteral("--ca-out"), caPath, QStringLiteral("--session"),
                   QStringLiteral("grace@example.com:") + token, QStringLiteral("--stage"),
                   QStringLiteral("pet")});
    ASSERT_TRUE(test::waitUntil([&] { return process.canReadLine(); }))
        << process.readAllStandardError().toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Fake hosted service on (https://127\\.0\\.0\\.1:\\d+)$"))
            .match(QString::fromUtf8(process.readLine()).trimmed());
    ASSERT_TRUE(match.hasMatch());
    QFile file(caPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(file.readAll(), QSsl::Pem));

    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    const auto send = [&](QNetworkRequest request, const QByteArray& body) {
        request.setSslConfiguration(tls);
        std::unique_ptr<QNetworkReply> reply(body.isNull() ? nam.get(request) : nam.post(request, body));
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        return json::parse(reply->readAll().toStdString(), nullptr, false);
    };
    const json config =
        send(QNetworkRequest(QUrl(match.captured(1) + QStringLiteral("/api/account/config"))), QByteArray());
    QNetworkRequest refresh(QUrl(match.captured(1) + QStringLiteral("/auth/v1/oauth/token")));
    refresh.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    refresh.setRawHeader("apikey", QByteArray::fromStdString(config["publishableKey"].get<std::string>()));
    const json grant = send(refresh, QByteArrayLiteral("grant_type=refresh_token&refresh_token=") +
                                         token.toLatin1() + "&client_id=" + clientId.toLatin1());
    ASSERT_TRUE(grant.contains("access_token")) << grant.dump();
    EXPECT_EQ(grant["user"]["email"], "grace@example.com");
    QNetworkRequest status(QUrl(match.captured(1) + QStringLiteral("/v1/status")));
    status.setRawHeader("Authorization",
                        "Bearer " + QByteArray::fromStdString(grant["access_token"].get<std::string>()));
    EXPECT_EQ(send(status, QByteArray())["stage"], "pet");

    process.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }));
}

TEST(FakeHostedCommandLine, RefusesBadArguments)
{
    const QStringList rows[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--port"), QStringLiteral("eighty")},
        {QStringLiteral("--email"), QStringLiteral("nobody")},
        {QStringLiteral("--ca-out"), QString()},
        {QStringLiteral("stray")},
        {QStringLiteral("--session"), QStringLiteral("ada@example.com")},
        {QStringLiteral("--session"), QStringLiteral("nobody:0123456789abcdef0123")},
        {QStringLiteral("--session"), QStringLiteral("ada@example.com:short")},
        {QStringLiteral("--session"), QStringLiteral("ada@example.com:not base64url at all!")},
        {QStringLiteral("--email"), QStringLiteral("a@example.com"), QStringLiteral("--session"),
         QStringLiteral("b@example.com:0123456789abcdef0123")},
        {QStringLiteral("--stage"), QStringLiteral("sunny")},
        {QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--port"), QStringLiteral("2")},
    };
    for (const QStringList& arguments : rows) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(VOSTRELO_FAKE_HOSTED_EXE), arguments);
        ASSERT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}
