#pragma once

#include <QByteArray>
#include <QSslConfiguration>

#include <chrono>

class QAbstractSocket;
class QSslPreSharedKeyAuthenticator;
class QSslSocket;

// How both ends of the phone link set up a connection: TLS 1.2 with one external pre-shared
// key and a single cipher suite, no certificates, over TCP with keep-alive. Authentication of
// both ends rests on possession of the key.
class LinkParameters {
public:
    // The same for every credential; only the key differs.
    static const QByteArray pskIdentity;
    // TLS_PSK_WITH_AES_128_GCM_SHA256 (0x00A8), by its OpenSSL name.
    static const QString cipherName;
    static constexpr std::chrono::seconds keepAliveIdle{15};

    explicit LinkParameters(QByteArray key);

    const QByteArray& key() const { return m_key; }
    // TLS 1.2 only, the one cipher suite, no certificates and no certificate checks.
    QSslConfiguration tls() const;

    // Prepares a socket before its handshake: the TLS configuration, the answer to the key
    // request (for a server, only a client presenting the link's identity gets the key) and
    // TCP keep-alive once the socket is connected.
    void applyTo(QSslSocket& socket) const;

    // Turns on keep-alive with the link's idle time on a connected socket.
    static void enableKeepAlive(QAbstractSocket& socket);

private:
    void answer(QSslPreSharedKeyAuthenticator* authenticator, bool server) const;

    QByteArray m_key;
};
