#include "LinkParameters.h"

#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

const QByteArray LinkParameters::pskIdentity = QByteArrayLiteral("ofrusmwi.jspa.t0");
const QString LinkParameters::cipherName = QStringLiteral("PSK-AES128-GCM-SHA256");

LinkParameters::LinkParameters(QByteArray key)
    : m_key(std::move(key))
{}

QSslConfiguration LinkParameters::tls() const
{
    QSslConfiguration config;
    // TlsV1_2 is exactly 1.2 (TlsV1_2OrLater would also allow 1.3, whose PSK handshake differs).
    config.setProtocol(QSsl::TlsV1_2);
    config.setCiphers({QSslCipher(cipherName, QSsl::TlsV1_2)});
    // No certificates on either side: without this a client waits for one and fails.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setCaCertificates({});
    // Sessions are not resumed; every connection proves possession of the key afresh.
    config.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    config.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    return config;
}

void LinkParameters::applyTo(QSslSocket& socket) const
{
    socket.setSslConfiguration(tls());
    // The authenticator is only valid during the emission, so the connection must be direct.
    QObject::connect(
        &socket, &QSslSocket::preSharedKeyAuthenticationRequired, &socket,
        [params = *this, s = &socket](QSslPreSharedKeyAuthenticator* authenticator) {
            params.answer(authenticator, s->mode() == QSslSocket::SslServerMode);
        },
        Qt::DirectConnection);
    if (socket.state() == QAbstractSocket::ConnectedState)
        enableKeepAlive(socket);
    else
        QObject::connect(&socket, &QAbstractSocket::connected, &socket,
                         [s = &socket] { enableKeepAlive(*s); });
}

void LinkParameters::answer(QSslPreSharedKeyAuthenticator* authenticator, bool server) const
{
    if (server) {
        // Leaving the key empty makes the handshake fail for any other identity.
        if (authenticator->identity() == pskIdentity)
            authenticator->setPreSharedKey(m_key);
        return;
    }
    authenticator->setIdentity(pskIdentity);
    authenticator->setPreSharedKey(m_key);
}

void LinkParameters::enableKeepAlive(QAbstractSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return;
    const int idle = static_cast<int>(keepAliveIdle.count());
#if defined(TCP_KEEPIDLE)
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
#elif defined(TCP_KEEPALIVE)
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPALIVE, &idle, sizeof idle);
#endif
}
