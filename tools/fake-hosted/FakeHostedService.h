#pragma once

#include "FakeDeviceRegistry.h"
#include "FakeSessions.h"
#include "HttpConnection.h"
#include "TestCertificateAuthority.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

class QTcpServer;

// A stand-in for the whole hosted service over real HTTPS on 127.0.0.1: the account web host
// (configuration, authorization page), the authentication service (token endpoint, logout) and the
// API host (status, night passes, devices, setup templates) all answer on one base URL. Its
// certificate comes from a throwaway authority made at construction; clients trust caCertificates()
// for the test and nothing else.
//
// Without scripting it behaves like the real service: PKCE codes, rotating refresh tokens, expiring
// access tokens, the pass and device limits. Tests steer it with scripted answers per route, holds,
// and switches for the situations that are hard to provoke otherwise; every request is recorded.
class FakeHostedService : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 128;
    static constexpr int defaultPassLimit = 2;

    // One scripted answer. It replaces the route's own behaviour for one request (no side effects,
    // no checks).
    struct Reply {
        int status = 200;
        QByteArray body;
        // Sent as given, e.g. {"Retry-After", "5"}; Content-Type defaults to application/json.
        QList<QPair<QByteArray, QByteArray>> headers;
        // Real time before answering (or dropping); keep it small.
        int delayMs = 0;
        // Close the connection without any answer. QNetworkAccessManager resends a request whose
        // connection closed before the answer began (a few times per connection, POST included), and
        // each resend takes the next scripted reply: script enough drops, or use cutOff.
        bool dropConnection = false;
        // Send the status line, the headers and half the body, then close: a transport failure the
        // client sees at once and never resends.
        bool cutOff = false;
    };

    using Received = HttpConnection::Request;
    using Device = FakeDeviceRegistry::Device;

    // The OAuth client identifier the program signs in with.
    static QString clientId();
    static QString redirectUri();

    // 429 with Retry-After, as the API host and the token endpoint throttle.
    static Reply rateLimited(int retryAfterSeconds);
    // The authentication service's other way to throttle: 400 with over_request_rate_limit.
    static Reply overRequestRateLimit();
    // Closes the connection without answering (see Reply::dropConnection about resends).
    static Reply drop();
    // Breaks off a 200 answer halfway through its body: a transport failure without resends.
    static Reply cutOff();

    explicit FakeHostedService(QObject* parent = nullptr);
    ~FakeHostedService() override;

    // Listens on 127.0.0.1 only; 0 picks a free port. False (see errorString()) when the port is taken
    // or TLS is not available.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // https://127.0.0.1:<port>
    QUrl baseUrl() const;
    QString errorString() const;
    // The authority that signed the server certificate: what a client must trust.
    QList<QSslCertificate> caCertificates() const;
    QByteArray caCertificatePem() const;
    QString publishableKey() const { return m_publishableKey; }
    // Open client connections, idle keep-alive ones included.
    int connectionCount() const { return static_cast<int>(m_connections.size()); }

    // Scripting: a FIFO of answers per method and path (the path without the query, e.g.
    // "/auth/v1/oauth/token"), one consumed per request; an empty FIFO means the real behaviour.
    void script(const QByteArray& method, const QString& path, Reply reply);
    void clearScripts();
    // While held, requests for the route are recorded but left waiting; releaseHeld() answers them,
    // oldest first, as the route would answer at that moment (a scripted answer included).
    void setHold(const QByteArray& method, const QString& path, bool hold);
    void releaseHeld();
    int heldCount() const;

    // Account switches.
    // Every access token issued so far stops being accepted (401 from the API host and logout).
    void expireAccessTokens();
    // Every refresh token issued so far is refused by the token endpoint.
    void revokeRefreshTokens();
    // Non-empty: the authorization page redirects with this `error` instead of a code (e.g.
    // "access_denied"), until set back to empty.
    void setAuthorizeError(const QString& error);
    // Off: code exchanges answer without refresh_token, refreshes without a new one.
    void setIssueRefreshToken(bool issue);
    // The address put into the tokens and the grant's user; empty means the account has none.
    void setEmail(const QString& email);
    QString email() const;
    // A signed-in session from before the service started, known by its refresh token alone; false
    // for a token that is not 16 to 512 base64url characters or is already known.
    bool adoptRefreshToken(const QString& refreshToken);
    // expires_in of the access tokens issued from now on (3600 unless changed).
    void setExpiresIn(int seconds);

    // API switches.
    // Served verbatim by GET v1/status; an empty body brings back the built-in day.
    void setStatusBody(const QByteArray& body);
    // The built-in day's stage ("pet", "sleepy" or "vampire"; "sleepy" unless changed), with
    // minutes to match; false for any other word.
    bool setStage(const QString& stage);
    // The built-in day as it would be served now.
    QByteArray statusBody() const;
    // How many night passes are granted before 409 pass_limit (2 unless changed).
    void setPassLimit(int passes);
    int passMinutesLeft() const { return m_passMinutesLeft; }
    // How many devices the account may have before minting answers 409 device_limit (10).
    void setDeviceLimit(int devices);
    // Registers a device as POST v1/devices would, without a request; none at the limit.
    std::optional<Device> addDevice(const QString& client, const QString& label);
    QList<Device> devices() const;
    bool setDeviceLastSeen(const QUuid& id, const QDateTime& at);

    // Recording: every well-formed request, in arrival order.
    QList<Received> received() const { return m_received; }
    int count(const QByteArray& method, const QString& path) const;
    void clearReceived();

Q_SIGNALS:
    // A request has been recorded (before it is answered or held).
    void requestReceived();

private:
    using Route = QPair<QByteArray, QString>;
    using Response = HttpConnection::Response;

    struct Held {
        QPointer<HttpConnection> connection;
        Received request;
    };

    void onNewConnection();
    void onRequest(HttpConnection* connection, const Received& request);
    void answer(HttpConnection* connection, const Received& request);
    void deliver(HttpConnection* connection, const Reply& reply);

    Response route(const Received& request);
    Response accountConfig(const Received& request);
    Response authorize(const Received& request);
    Response dashboard(const Received& request);
    Response token(const Received& request);
    Response logout(const Received& request);
    Response status(const Received& request);
    Response passes(const Received& request);
    Response devicesRoute(const Received& request);
    Response setup(const Received& request);

    bool hasApiKey(const Received& request) const;
    std::optional<QString> bearerSession(const Received& request) const;

    std::optional<TestCertificateAuthority> m_authority;
    QTcpServer* m_server = nullptr;
    QSslConfiguration m_tls;
    QString m_error;
    QString m_publishableKey;
    QSet<HttpConnection*> m_connections;

    FakeSessions m_sessions;
    FakeDeviceRegistry m_devices;
    QString m_authorizeError;
    QByteArray m_statusBody;
    QString m_stage = QStringLiteral("sleepy");
    int m_passLimit = defaultPassLimit;
    int m_passesTaken = 0;
    int m_passMinutesLeft = 0;

    QHash<Route, QList<Reply>> m_scripts;
    QSet<Route> m_holds;
    QList<Held> m_held;
    QList<Received> m_received;
};
