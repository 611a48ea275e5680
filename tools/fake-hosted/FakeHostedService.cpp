/*
 * Runs a local HTTPS server that stands in for the hosted account service in tests. A test
 * certificate authority signs the server certificate, and each accepted socket becomes an
 * HttpConnection. Each parsed request is recorded, then held, answered from a queue of scripted
 * replies keyed by method and path, or routed through a fixed table to a handler. The handlers
 * cover a PKCE authorization-code sign-in whose codes and tokens live in m_sessions, plus
 * bearer-checked status, pass, device and setup endpoints. listen must succeed before baseUrl
 * carries a real port and before the session issuer is set.
 */
#include "FakeHostedService.h"

#include "RandomText.h"
#include "SetupTemplates.h"

#include <QDate>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimeZone>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <utility>

using nlohmann::json;

namespace {

// Counted before empty pairs are skipped, so "a=1&&&" already uses four of these.
constexpr int maxFormPairs = 64;
constexpr int maxJsonDepth = 32;
constexpr int maxStateLength = 1024;
// An S256 code challenge is the unpadded Base64url form of a SHA-256 digest, which is 43
// characters.
constexpr int challengeLength = 43;
constexpr int minPassMinutes = 1;
constexpr int maxPassMinutes = 60;
constexpr int maxClientLength = 32;
constexpr int maxLabelLength = 40;

using Response = HttpConnection::Response;

// Hands every accepted connection over as a QSslSocket, so the handshake can start at once.
class TlsListener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    // The raw descriptor is wrapped in a QSslSocket rather than the plain QTcpSocket the base
    // class would make, so onNewConnection can cast to QSslSocket and start TLS.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            // A descriptor that cannot be adopted is closed here, because no socket object owns
            // it.
            delete socket;
            ::close(static_cast<int>(descriptor));
            return;
        }
        addPendingConnection(socket);
    }
};

// Each prepend goes to the front, so Content-Type ends up first and Cache-Control second, ahead of
// any headers the caller passed.
Response jsonResponse(int status, const json& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    headers.prepend({"Cache-Control", "no-store"});
    headers.prepend({"Content-Type", "application/json"});
    return {status, std::move(headers), QByteArray::fromStdString(body.dump())};
}

// The error_description member is added only when a description is given, so a bare error yields
// {"error":"..."} alone.
Response errorResponse(int status, const char* error, const QString& description = {})
{
    json body{{"error", error}};
    if (!description.isEmpty())
        body["error_description"] = description.toStdString();
    return jsonResponse(status, body);
}

Response noContent()
{
    return {204, {{"Cache-Control", "no-store"}}, {}};
}

// The title fills both the <title> element and the heading. Title and text are HTML-escaped before
// they are inserted.
Response page(int status, const QString& title, const QString& text)
{
    const QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                                        "</head><body><h1>%1</h1><p>%2</p></body></html>\n")
                             .arg(title.toHtmlEscaped(), text.toHtmlEscaped());
    return {
        status, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, html.toUtf8()};
}

// The WWW-Authenticate header follows the bearer-token convention, so a client can tell a bad or
// unknown token from other failures.
Response unauthorized()
{
    return jsonResponse(401, {{"error", "unauthorized"}},
                        {{"WWW-Authenticate", "Bearer realm=\"vostrelo\", error=\"invalid_token\""}});
}

// The media type without parameters, lower case.
QByteArray mediaType(const HttpConnection::Request& request)
{
    // For example, "Application/JSON; charset=utf-8" becomes "application/json". A missing header
    // gives an empty array, which matches none of the types the handlers accept.
    QByteArray type = request.headers.value("content-type");
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed().toLower();
}

// Counts code points rather than UTF-16 units, so a character stored as a surrogate pair counts as
// one toward the label limit.
qsizetype characters(const QString& text)
{
    return text.toUcs4().size();
}

bool hasControlCharacters(const QString& text)
{
    // Other_Control covers the C0 and C1 control codes, so tabs and newlines count as control
    // characters too.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// application/x-www-form-urlencoded; none when a name repeats (RFC 6749 forbids it) or there are
// too many pairs.
std::optional<QHash<QString, QString>> parseForm(const QByteArray& body)
{
    QHash<QString, QString> form;
    // An empty body splits into one empty pair, which is skipped, so the result is an empty form
    // rather than none.
    const QList<QByteArray> pairs = body.split('&');
    if (pairs.size() > maxFormPairs)
        return std::nullopt;
    // The '+' is turned into a space before percent-decoding, so an encoded "%2B" still decodes to
    // a literal plus.
    const auto decode = [](QByteArray text) {
        text.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
    };
    for (const QByteArray& pair : pairs) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // A pair without '=' yields a name with a null value, which the token handler's
        // required-field check treats as missing.
        const QString name = decode(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : decode(pair.mid(equals + 1));
        // Names are compared after decoding, so "a=1&%61=2" counts as a repeat and rejects the
        // whole form.
        if (form.contains(name))
            return std::nullopt;
        form.insert(name, value);
    }
    return form;
}

// Rejects deep nesting before the parser sees it.
bool nestingWithin(const QByteArray& body, int maxDepth)
{
    // Only brackets outside strings count. The escape flag keeps a \" inside a string from ending
    // it. For example, with a limit of 32, the 33rd nested opening bracket fails at once, before
    // the whole body is scanned.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<json> parseObject(const QByteArray& body)
{
    if (!nestingWithin(body, maxJsonDepth))
        return std::nullopt;
    // With exceptions turned off, malformed input yields a discarded value instead of throwing,
    // and the next check catches it.
    json value = json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// Returns none when the member is absent or is not a string, such as a number or null.
std::optional<QString> stringMember(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The key is left out of listings; only the prefix identifies it. lastSeenAt appears only once it
// has been set.
json deviceJson(const FakeDeviceRegistry::Device& device)
{
    json out{
        {"id", device.id.toString(QUuid::WithoutBraces).toStdString()},
        {"client", device.client.toStdString()},
        {"label", device.label.toStdString()},
        {"prefix", device.prefix.toStdString()},
        {"createdAt", device.createdAt.toString(Qt::ISODateWithMs).toStdString()},
    };
    if (device.lastSeenAt)
        out["lastSeenAt"] = device.lastSeenAt->toString(Qt::ISODateWithMs).toStdString();
    return out;
}

} // namespace

QString FakeHostedService::clientId()
{
    return QStringLiteral("6f1d2c3b-0a9e-4d7c-8b6a-5e4f3d2c1b0a");
}

QString FakeHostedService::redirectUri()
{
    return QStringLiteral("vostrelo://auth/callback");
}

// Canned replies for script(). Retry-After carries the given number of seconds, for example "30".
FakeHostedService::Reply FakeHostedService::rateLimited(int retryAfterSeconds)
{
    return {429, R"({"error":"rate_limited"})", {{"Retry-After", QByteArray::number(retryAfterSeconds)}}};
}

// A 400 whose body carries error_code and msg rather than the OAuth-style error member the routed
// handlers use.
FakeHostedService::Reply FakeHostedService::overRequestRateLimit()
{
    return {
        400, R"({"code":400,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})", {}};
}

// deliver checks dropConnection before anything else, so the default status and body of this reply
// are never sent.
FakeHostedService::Reply FakeHostedService::drop()
{
    Reply reply;
    reply.dropConnection = true;
    return reply;
}

// The status, headers and body are built as usual but handed to the connection's cutOff instead of
// respond.
FakeHostedService::Reply FakeHostedService::cutOff()
{
    Reply reply{200, R"({"error":"this answer is cut off before its end"})", {}};
    reply.cutOff = true;
    return reply;
}

// The publishable key is random for each instance. Clients learn it from accountConfig, and token
// and logout require it back in the apikey header.
FakeHostedService::FakeHostedService(QObject* parent)
    : QObject(parent)
    , m_server(new TlsListener(this))
    , m_publishableKey(QStringLiteral("pk_test_") + RandomText::alphanumeric(24))
{
    QString error;
    m_authority = TestCertificateAuthority::create(&error);
    // When the certificates cannot be made, the service keeps this error: listen later returns
    // false, and any connection that still arrives is aborted.
    if (!m_authority) {
        m_error = QStringLiteral("cannot make the test certificates: %1").arg(error);
    } else {
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.setLocalCertificate(m_authority->serverCertificate());
        m_tls.setPrivateKey(m_authority->serverKey());
        m_tls.setProtocol(QSsl::TlsV1_2OrLater);
        // On the server side this means clients are not asked for certificates.
        m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        // ALPN offers only http/1.1, matching the HTTP/1.1 handling in HttpConnection.
        m_tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    }
    // This caps sockets waiting to be accepted. onNewConnection separately caps live connections
    // at the same number.
    m_server->setMaxPendingConnections(maxConnections);
    connect(m_server, &QTcpServer::newConnection, this, &FakeHostedService::onNewConnection);
}

FakeHostedService::~FakeHostedService()
{
    m_server->close();
    // Connections die before the members their signals would reach.
    const QSet<HttpConnection*> connections = std::exchange(m_connections, {});
    for (HttpConnection* connection : connections) {
        connection->disconnect(this);
        delete connection;
    }
}

// Calling listen again closes the old port first. The issuer is set only after a successful
// listen, because baseUrl reads the bound port.
bool FakeHostedService::listen(quint16 port)
{
    if (!m_authority)
        return false;
    if (!QSslSocket::supportsSsl()) {
        m_error = QStringLiteral("this Qt has no TLS backend");
        return false;
    }
    if (m_server->isListening())
        m_server->close();
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    m_sessions.setIssuer(baseUrl().toString() + QStringLiteral("/auth/v1"));
    return true;
}

quint16 FakeHostedService::port() const
{
    // This is 0 when not listening, so baseUrl then carries port 0.
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QUrl FakeHostedService::baseUrl() const
{
    // The host is the literal loopback address the server binds to, so certificate and URL name
    // the same host.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

QString FakeHostedService::errorString() const
{
    return m_error;
}

QList<QSslCertificate> FakeHostedService::caCertificates() const
{
    if (!m_authority)
        return {};
    return {m_authority->caCertificate()};
}

QByteArray FakeHostedService::caCertificatePem() const
{
    return m_authority ? m_authority->caPem() : QByteArray();
}

void FakeHostedService::script(const QByteArray& method, const QString& path, Reply reply)
{
    // Replies queue in order for each method and path. answer takes one per matching request, and
    // once the queue is empty the routed handler answers again.
    m_scripts[{method, path}].append(std::move(reply));
}

void FakeHostedService::clearScripts()
{
    m_scripts.clear();
}

void FakeHostedService::setHold(const QByteArray& method, const QString& path, bool hold)
{
    // While a hold is set, onRequest parks matching requests. Clearing it does not release the
    // ones already parked; releaseHeld does that.
    if (hold)
        m_holds.insert({method, path});
    else
        m_holds.remove({method, path});
}

void FakeHostedService::releaseHeld()
{
    // The list is swapped out before answering, so anything parked during the loop waits for the
    // next release. Entries whose connection has gone are dropped silently.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& entry : held) {
        if (entry.connection)
            answer(entry.connection, entry.request);
    }
}

int FakeHostedService::heldCount() const
{
    // Entries whose connection has closed stay in the list until releaseHeld, but they are not
    // counted here.
    return static_cast<int>(std::count_if(m_held.begin(), m_held.end(),
                                          [](const Held& entry) { return !entry.connection.isNull(); }));
}

void FakeHostedService::expireAccessTokens()
{
    m_sessions.expireAccessTokens();
}

void FakeHostedService::revokeRefreshTokens()
{
    m_sessions.revokeRefreshTokens();
}

void FakeHostedService::setAuthorizeError(const QString& error)
{
    m_authorizeError = error;
}

void FakeHostedService::setIssueRefreshToken(bool issue)
{
    m_sessions.setIssueRefreshToken(issue);
}

void FakeHostedService::setEmail(const QString& email)
{
    m_sessions.setEmail(email);
}

QString FakeHostedService::email() const
{
    return m_sessions.email();
}

void FakeHostedService::setExpiresIn(int seconds)
{
    m_sessions.setExpiresIn(seconds);
}

bool FakeHostedService::adoptRefreshToken(const QString& refreshToken)
{
    return m_sessions.adoptRefreshToken(refreshToken);
}

bool FakeHostedService::setStage(const QString& stage)
{
    // Any other name leaves the stage unchanged and returns false.
    if (stage != u"pet" && stage != u"sleepy" && stage != u"vampire")
        return false;
    m_stage = stage;
    return true;
}

void FakeHostedService::setStatusBody(const QByteArray& body)
{
    // A non-empty body is sent verbatim by the status route. An empty one brings back the
    // generated body.
    m_statusBody = body;
}

// An evening well into the day: past three quarters of the limit, so "sleepy", with two tools
// reporting. The other stages keep the rest of the day and move the minutes to match: well under
// the limit for "pet", past it for "vampire".
QByteArray FakeHostedService::statusBody() const
{
    // With a limit of 120, three quarters is 90, so 96.5 falls between 90 and 120. 42 is below 90,
    // and 131 is above 120.
    const double minutes = m_stage == u"pet" ? 42.0 : m_stage == u"vampire" ? 131.0 : 96.5;
    const json body{
        {"v", 1},
        {"day", QDate::currentDate().toString(Qt::ISODate).toStdString()},
        {"timezone", QString::fromLatin1(QTimeZone::systemTimeZoneId()).toStdString()},
        {"stage", m_stage.toStdString()},
        {"minutes", minutes},
        {"limit", 120},
        {"curfewMin", 23 * 60},
        {"pastCurfew", false},
        {"tokens", 1284000},
        {"prompts", 57},
        {"prs", 2},
        {"commits", 11},
        {"clients", json::array({"claude", "codex"})},
        {"breakdown", json::array({{{"client", "claude"}, {"tokens", 912000}},
                                   {{"client", "codex"}, {"tokens", 372000}}})},
        {"passMinutesLeft", m_passMinutesLeft},
        {"updatedAt", static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0},
    };
    return QByteArray::fromStdString(body.dump());
}

void FakeHostedService::setPassLimit(int passes)
{
    // Compared against m_passesTaken, which only grows, so lowering the limit below passes already
    // taken refuses every further pass.
    m_passLimit = passes;
}

void FakeHostedService::setDeviceLimit(int devices)
{
    m_devices.setLimit(devices);
}

std::optional<FakeHostedService::Device> FakeHostedService::addDevice(const QString& client,
                                                                      const QString& label)
{
    // No time zone is passed and none of the POST route's checks on client or label apply; only
    // the device limit can refuse.
    return m_devices.mint(client, label);
}

QList<FakeHostedService::Device> FakeHostedService::devices() const
{
    return m_devices.devices();
}

bool FakeHostedService::setDeviceLastSeen(const QUuid& id, const QDateTime& at)
{
    return m_devices.setLastSeen(id, at);
}

int FakeHostedService::count(const QByteArray& method, const QString& path) const
{
    // Both the method and the path must match exactly, and held requests are included because
    // onRequest records them first.
    return static_cast<int>(std::count_if(m_received.begin(), m_received.end(), [&](const Received& request) {
        return request.method == method && request.path == path;
    }));
}

void FakeHostedService::clearReceived()
{
    m_received.clear();
}

void FakeHostedService::onNewConnection()
{
    // Drains every pending socket in one call, because several can queue before the signal is
    // handled.
    while (QTcpSocket* pending = m_server->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        // Rejected sockets are aborted at once, so no TLS handshake is attempted on them.
        if (!socket || !m_authority || m_connections.size() >= maxConnections) {
            pending->abort();
            pending->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(socket, m_tls, this);
        m_connections.insert(connection);
        // Each lambda captures its own connection, so a request is answered on the socket it came
        // from.
        connect(connection, &HttpConnection::requestReady, this,
                [this, connection](const Received& request) { onRequest(connection, request); });
        connect(connection, &HttpConnection::finished, this, [this, connection] {
            m_connections.remove(connection);
            // deleteLater is used because finished is emitted from inside the connection itself.
            connection->deleteLater();
        });
    }
}

void FakeHostedService::onRequest(HttpConnection* connection, const Received& request)
{
    // The request is recorded before the signal goes out, so a listener that calls count already
    // sees it.
    m_received.append(request);
    const QPointer<HttpConnection> guard(connection);
    Q_EMIT requestReceived();
    // A slot connected to requestReceived may delete the connection; the QPointer turns that into
    // an early return.
    if (!guard)
        return;
    // Holding happens after recording, so held requests still show up in count.
    if (m_holds.contains({request.method, request.path})) {
        m_held.append({guard, request});
        return;
    }
    answer(connection, request);
}

void FakeHostedService::answer(HttpConnection* connection, const Received& request)
{
    const auto it = m_scripts.find({request.method, request.path});
    // Scripted replies take priority over routing. An emptied queue stays in the map but falls
    // through to route.
    if (it != m_scripts.end() && !it->isEmpty()) {
        deliver(connection, it->takeFirst());
        return;
    }
    connection->respond(route(request));
}

void FakeHostedService::deliver(HttpConnection* connection, const Reply& reply)
{
    const QPointer<HttpConnection> guard(connection);
    // The lambda copies the guard and the reply, so a delayed send still works after the caller's
    // reply is gone and stops if the connection has closed meanwhile.
    const auto send = [guard, reply] {
        if (!guard)
            return;
        if (reply.dropConnection) {
            guard->drop();
            return;
        }
        Response response{reply.status, reply.headers, reply.body};
        // Header names are compared case-insensitively. For example, a scripted reply with a body
        // but no content type gets application/json, while an empty 204 body gets no content type.
        const bool typed = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& header) {
            return header.first.toLower() == "content-type";
        });
        if (!typed && !reply.body.isEmpty())
            response.headers.prepend({"Content-Type", "application/json"});
        if (reply.cutOff)
            guard->cutOff(response);
        else
            guard->respond(response);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

FakeHostedService::Response FakeHostedService::route(const Received& request)
{
    struct Entry {
        const char16_t* path;
        const char* allow;
        Response (FakeHostedService::*handler)(const Received&);
    };
    static constexpr Entry table[] = {
        {u"/api/account/config", "GET", &FakeHostedService::accountConfig},
        {u"/oauth/authorize", "GET", &FakeHostedService::authorize},
        {u"/dashboard", "GET", &FakeHostedService::dashboard},
        {u"/auth/v1/oauth/token", "POST", &FakeHostedService::token},
        {u"/auth/v1/logout", "POST", &FakeHostedService::logout},
        {u"/v1/status", "GET", &FakeHostedService::status},
        {u"/v1/passes", "POST", &FakeHostedService::passes},
        {u"/v1/devices", "GET, POST, DELETE", &FakeHostedService::devicesRoute},
        {u"/v1/setup", "GET", &FakeHostedService::setup},
    };
    // An unknown path gives 404 before any method check. A known path with a wrong method, such as
    // PUT /v1/devices, gives 405 with the entry's list, "GET, POST, DELETE", in Allow.
    for (const Entry& entry : table) {
        if (request.path != QStringView(entry.path))
            continue;
        const QList<QByteArray> allowed = QByteArray(entry.allow).split(',');
        const bool allowedMethod = std::any_of(allowed.begin(), allowed.end(), [&](const QByteArray& method) {
            return method.trimmed() == request.method;
        });
        if (!allowedMethod)
            return jsonResponse(405, {{"error", "method_not_allowed"}}, {{"Allow", entry.allow}});
        return (this->*entry.handler)(request);
    }
    return errorResponse(404, "not_found");
}

bool FakeHostedService::hasApiKey(const Received& request) const
{
    // The header is looked up by its lower-case name and must match the key byte for byte.
    return request.headers.value("apikey") == m_publishableKey.toLatin1();
}

std::optional<QString> FakeHostedService::bearerSession(const Received& request) const
{
    const QByteArray value = request.headers.value("authorization");
    // The scheme is case-insensitive; the token follows a single space.
    if (value.size() <= 7 || value.left(7).toLower() != "bearer ")
        return std::nullopt;
    // Returns none when the sessions object does not recognise the token.
    return m_sessions.sessionFor(QString::fromLatin1(value.mid(7)));
}

FakeHostedService::Response FakeHostedService::accountConfig(const Received&)
{
    // The url ends with a slash, so clients can append paths such as "auth/v1/..." directly.
    return jsonResponse(200, {{"configured", true},
                              {"url", QString(baseUrl().toString() + u'/').toStdString()},
                              {"publishableKey", m_publishableKey.toStdString()}});
}

// Failures here show an HTML error page rather than redirecting. The checks run in order: the
// parameter set, then client, redirect, response type, challenge method, challenge and state, and
// the first failure wins.
FakeHostedService::Response FakeHostedService::authorize(const Received& request)
{
    const QString title = QStringLiteral("Vostrelo can't sign you in");
    static const QStringList expected = {
        QStringLiteral("response_type"),  QStringLiteral("client_id"),
        QStringLiteral("redirect_uri"),   QStringLiteral("state"),
        QStringLiteral("code_challenge"), QStringLiteral("code_challenge_method"),
    };
    const QList<QPair<QString, QString>> items = request.query.queryItems(QUrl::FullyDecoded);
    QHash<QString, QString> values;
    for (const auto& [name, value] : items) {
        // Exactly the six expected names are allowed, each once. An extra parameter, even an empty
        // one, is refused.
        if (!expected.contains(name) || values.contains(name))
            return page(400, title, QStringLiteral("Unexpected or repeated parameter \"%1\".").arg(name));
        values.insert(name, value);
    }
    for (const QString& name : expected) {
        if (!values.contains(name))
            return page(400, title, QStringLiteral("Missing parameter \"%1\".").arg(name));
    }
    if (values.value(QStringLiteral("client_id")) != clientId())
        return page(400, title, QStringLiteral("Unknown client_id."));
    if (values.value(QStringLiteral("redirect_uri")) != redirectUri())
        return page(400, title, QStringLiteral("redirect_uri is not registered for this client."));
    if (values.value(QStringLiteral("response_type")) != u"code")
        return page(400, title, QStringLiteral("Only response_type=code is supported."));
    if (values.value(QStringLiteral("code_challenge_method")) != u"S256")
        return page(400, title, QStringLiteral("Only code_challenge_method=S256 is supported."));
    static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9_-]{%1}$").arg(challengeLength));
    const QString challenge = values.value(QStringLiteral("code_challenge"));
    if (!challengeForm.match(challenge).hasMatch())
        return page(400, title, QStringLiteral("code_challenge must be 43 Base64url characters."));
    // 0x21 to 0x7e are the printable ASCII characters without the space, so a state of 1 to 1024
    // such characters passes.
    static const QRegularExpression stateForm(QStringLiteral("^[\\x21-\\x7e]{1,%1}$").arg(maxStateLength));
    const QString state = values.value(QStringLiteral("state"));
    if (!stateForm.match(state).hasMatch())
        return page(400, title,
                    QStringLiteral("state must be 1 to %1 printable characters.").arg(maxStateLength));

    // The state goes back percent-encoded. When an authorize error is set, no code is issued and
    // the error takes the code's place.
    QByteArray location = redirectUri().toLatin1() + "?state=" + QUrl::toPercentEncoding(state);
    if (!m_authorizeError.isEmpty())
        location += "&error=" + QUrl::toPercentEncoding(m_authorizeError);
    else
        location += "&code=" + QUrl::toPercentEncoding(m_sessions.issueCode(challenge, redirectUri()));
    // The page body only serves browsers that show a 302; the Location header carries the result.
    Response response = page(302, QStringLiteral("Signed in"), QStringLiteral("Returning to Vostrelo."));
    response.headers.append({"Location", location});
    return response;
}

FakeHostedService::Response FakeHostedService::dashboard(const Received&)
{
    return page(200, QStringLiteral("Vostrelo dashboard"),
                m_sessions.email().isEmpty() ? QStringLiteral("Your day, from every connected IDE.")
                                             : QStringLiteral("Signed in as %1.").arg(m_sessions.email()));
}

FakeHostedService::Response FakeHostedService::token(const Received& request)
{
    // The checks run in a fixed order: apikey (401), media type, form parsing, then grant type. So
    // a bad key masks every other error.
    if (!hasApiKey(request))
        return errorResponse(401, "invalid_api_key",
                             QStringLiteral("The apikey header is missing or wrong."));
    if (mediaType(request) != "application/x-www-form-urlencoded")
        return errorResponse(400, "invalid_request",
                             QStringLiteral("The body must be application/x-www-form-urlencoded."));
    const std::optional<QHash<QString, QString>> form = parseForm(request.body);
    if (!form)
        return errorResponse(400, "invalid_request", QStringLiteral("Repeated or too many parameters."));
    // A name that is present with an empty value counts as missing, just like an absent one, and
    // the first missing name in the list is reported.
    const auto require = [&form](std::initializer_list<const char*> names) -> std::optional<QString> {
        for (const char* name : names) {
            if (form->value(QString::fromLatin1(name)).isEmpty())
                return QString::fromLatin1(name);
        }
        return std::nullopt;
    };

    const QString grantType = form->value(QStringLiteral("grant_type"));
    FakeSessions::Outcome outcome;
    if (grantType == u"authorization_code") {
        if (const auto missing = require({"code", "redirect_uri", "client_id", "code_verifier"}))
            return errorResponse(400, "invalid_request", QStringLiteral("Missing %1.").arg(*missing));
        // client_id is compared only after all required fields are present, so a missing
        // code_verifier is reported before a wrong client.
        if (form->value(QStringLiteral("client_id")) != clientId())
            return errorResponse(401, "invalid_client", QStringLiteral("Unknown client_id."));
        outcome = m_sessions.exchangeCode(form->value(QStringLiteral("code")),
                                          form->value(QStringLiteral("code_verifier")),
                                          form->value(QStringLiteral("redirect_uri")));
    } else if (grantType == u"refresh_token") {
        if (const auto missing = require({"refresh_token", "client_id"}))
            return errorResponse(400, "invalid_request", QStringLiteral("Missing %1.").arg(*missing));
        if (form->value(QStringLiteral("client_id")) != clientId())
            return errorResponse(401, "invalid_client", QStringLiteral("Unknown client_id."));
        outcome = m_sessions.refresh(form->value(QStringLiteral("refresh_token")));
    } else if (grantType.isEmpty()) {
        return errorResponse(400, "invalid_request", QStringLiteral("Missing grant_type."));
    } else {
        return errorResponse(400, "unsupported_grant_type");
    }

    // Every refusal from the sessions object becomes a 400, with its error text as the OAuth error
    // member.
    if (const auto* refusal = std::get_if<FakeSessions::Refusal>(&outcome))
        return errorResponse(400, refusal->error.toLatin1().constData(), refusal->description);
    const auto& grant = std::get<FakeSessions::Grant>(outcome);
    json user{{"id", grant.userId.toStdString()}, {"aud", "authenticated"}, {"role", "authenticated"}};
    if (!grant.email.isEmpty())
        user["email"] = grant.email.toStdString();
    json body{
        {"access_token", grant.accessToken.toStdString()},
        {"token_type", "bearer"},
        {"expires_in", grant.expiresIn},
        {"expires_at", QDateTime::currentSecsSinceEpoch() + grant.expiresIn},
        {"user", user},
    };
    // The refresh token is left out when the sessions object issued none, for example after
    // setIssueRefreshToken(false).
    if (!grant.refreshToken.isEmpty())
        body["refresh_token"] = grant.refreshToken.toStdString();
    return jsonResponse(200, body, {{"Pragma", "no-cache"}});
}

FakeHostedService::Response FakeHostedService::logout(const Received& request)
{
    // Logout needs both the apikey header and a recognised bearer token, and the token also picks
    // the session that scope is measured from.
    if (!hasApiKey(request))
        return errorResponse(401, "invalid_api_key",
                             QStringLiteral("The apikey header is missing or wrong."));
    const std::optional<QString> session = bearerSession(request);
    if (!session)
        return unauthorized();
    // Like the real service, no scope means every session of the account.
    const QString scope = request.query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
    FakeSessions::LogoutScope which = FakeSessions::LogoutScope::Global;
    // "global" and an absent scope both map to Global. Any other unknown value is refused before
    // any session changes.
    if (scope == u"local")
        which = FakeSessions::LogoutScope::Local;
    else if (scope == u"others")
        which = FakeSessions::LogoutScope::Others;
    else if (!scope.isEmpty() && scope != u"global")
        return errorResponse(400, "invalid_request",
                             QStringLiteral("scope must be local, others or global."));
    m_sessions.logout(*session, which);
    return noContent();
}

FakeHostedService::Response FakeHostedService::status(const Received& request)
{
    if (!bearerSession(request))
        return unauthorized();
    // jsonResponse supplies the headers, and the body is swapped afterwards, so a custom status
    // body goes out unchanged under a JSON content type.
    Response response = jsonResponse(200, json::object());
    response.body = m_statusBody.isEmpty() ? statusBody() : m_statusBody;
    return response;
}

FakeHostedService::Response FakeHostedService::passes(const Received& request)
{
    if (!bearerSession(request))
        return unauthorized();
    // A wrong media type is answered with 415 before the body is read at all.
    if (mediaType(request) != "application/json")
        return errorResponse(415, "unsupported_media_type");
    const std::optional<json> body = parseObject(request.body);
    // The default iterator is never dereferenced, because the condition below tests !body first.
    const auto minutes = body ? body->find("minutes") : json::const_iterator();
    // is_number_integer refuses 5.0 as well as strings, so only whole JSON numbers from 1 to 60
    // pass.
    if (!body || minutes == body->end() || !minutes->is_number_integer() ||
        minutes->get<int>() < minPassMinutes || minutes->get<int>() > maxPassMinutes)
        return errorResponse(400, "bad_request",
                             QStringLiteral("minutes must be a whole number from %1 to %2.")
                                 .arg(minPassMinutes)
                                 .arg(maxPassMinutes));
    // The count is checked before it grows. With a pass limit of 2, the third request gets 409 and
    // leaves the minutes unchanged.
    if (m_passesTaken >= m_passLimit)
        return errorResponse(409, "pass_limit");
    ++m_passesTaken;
    m_passMinutesLeft += minutes->get<int>();
    return jsonResponse(201, {{"minutes", minutes->get<int>()}, {"passMinutesLeft", m_passMinutesLeft}});
}

FakeHostedService::Response FakeHostedService::devicesRoute(const Received& request)
{
    if (!bearerSession(request))
        return unauthorized();

    // route has already restricted the method to GET, DELETE or POST, so whatever falls past the
    // first two branches is POST.
    if (request.method == "GET") {
        json list = json::array();
        for (const Device& device : m_devices.devices())
            list.push_back(deviceJson(device));
        return jsonResponse(200, {{"devices", list}});
    }

    if (request.method == "DELETE") {
        const QUuid id(request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded));
        // An id that does not parse gives a null UUID and is refused. So is the all-zero UUID,
        // because it is null too.
        if (id.isNull())
            return errorResponse(400, "bad_request", QStringLiteral("id must be a UUID."));
        if (!m_devices.remove(id))
            return errorResponse(404, "not_found");
        return noContent();
    }

    // POST: mint a device.
    if (mediaType(request) != "application/json")
        return errorResponse(415, "unsupported_media_type");
    const std::optional<json> body = parseObject(request.body);
    if (!body)
        return errorResponse(400, "bad_request", QStringLiteral("The body must be a JSON object."));
    // One leading letter plus up to 31 more characters allows 1 to 32 characters in all, matching
    // maxClientLength.
    static const QRegularExpression clientForm(
        QStringLiteral("^[a-z][a-z0-9_-]{0,%1}$").arg(maxClientLength - 1));
    // A leading letter plus up to 63 characters allows at most 64, enough for names such as
    // "America/Argentina/Buenos_Aires".
    static const QRegularExpression timezoneForm(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-/]{0,63}$"));
    const std::optional<QString> client = stringMember(*body, "client");
    const std::optional<QString> label = stringMember(*body, "label");
    if (!client || !clientForm.match(*client).hasMatch())
        return errorResponse(400, "bad_request", QStringLiteral("client must be a lower-case identifier."));
    // The label must have something other than whitespace, at most 40 code points, and no control
    // characters.
    if (!label || label->trimmed().isEmpty() || characters(*label) > maxLabelLength ||
        hasControlCharacters(*label))
        return errorResponse(
            400, "bad_request",
            QStringLiteral("label must be 1 to %1 printable characters.").arg(maxLabelLength));
    QString timezone;
    // A timezone member that is present must be a valid string, so null or a number is refused. An
    // absent member leaves the time zone empty.
    if (body->contains("timezone")) {
        const std::optional<QString> given = stringMember(*body, "timezone");
        if (!given || !timezoneForm.match(*given).hasMatch())
            return errorResponse(400, "bad_request", QStringLiteral("timezone must be a time zone name."));
        timezone = *given;
    }

    const std::optional<Device> device = m_devices.mint(*client, *label, timezone);
    // mint refuses only when the account is at its device limit, hence 409 rather than 400.
    if (!device)
        return errorResponse(409, "device_limit");
    json minted{
        {"id", device->id.toString(QUuid::WithoutBraces).toStdString()},
        {"prefix", device->prefix.toStdString()},
        {"key", device->key.toStdString()},
    };
    // Setup instructions are attached only when the templates know the client. Otherwise the
    // device is still created and returned without them.
    if (const std::optional<json> setup = SetupTemplates::filled(device->client, device->key))
        minted["setup"] = *setup;
    return jsonResponse(201, minted);
}

FakeHostedService::Response FakeHostedService::setup(const Received& request)
{
    if (!bearerSession(request))
        return unauthorized();
    const QString client = request.query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded);
    // An empty client gives 400, while a client the templates do not know gives 404 with
    // unknown_client.
    if (client.isEmpty())
        return errorResponse(400, "bad_request", QStringLiteral("client is missing."));
    const std::optional<json> setup = SetupTemplates::forClient(client);
    if (!setup)
        return errorResponse(404, "unknown_client");
    return jsonResponse(200, {{"setup", *setup}});
}
