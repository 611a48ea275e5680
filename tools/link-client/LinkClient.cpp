/*
 * Drives a read-only TLS client through Idle, Searching, Connecting, Connected and Closed.
 * discover starts a DNS-SD lookup, and the first match seen while Searching calls connectTo, which
 * replaces any earlier socket and wires its signals. readLines splits the socket's bytes at line
 * feeds through m_buffer, drops over-long lines, and closes when an unterminated line passes
 * maxLineBytes. handleLine then treats each line either as the unavailable marker or as a snapshot
 * to decode and validate against the clock. finish tears down on errors, peer disconnects and
 * close, and returns early once Closed.
 */
#include "LinkClient.h"

#include "link/LinkError.h"
#include "link/LinkServer.h"
#include "platform/Clock.h"
#include "platform/DnsSd.h"

#include <QSslSocket>

#include <nlohmann/json.hpp>

LinkClient::LinkClient(LinkCredential credential, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_credential(std::move(credential))
    , m_clock(clock)
{}

LinkClient::~LinkClient()
{
    if (m_socket) {
        // Detaching first keeps the disconnected or error signals caused by abort from reaching
        // finish and emitting closed from an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool LinkClient::isUnavailableLine(const QByteArray& line)
{
    QByteArray text = line;
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.size() > maxLineBytes)
        return false;
    // With exceptions off and no callback, malformed text gives a discarded value that fails
    // is_object, so bad input returns false instead of throwing.
    const auto doc = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!doc.is_object())
        return false;
    const auto flag = doc.find("unavailable");
    const auto version = doc.find("v");
    // Both keys are required: {"unavailable":true,"v":1} matches, while {"unavailable":1,"v":1},
    // "unavailable" false, or a missing "v" does not.
    return flag != doc.end() && flag->is_boolean() && flag->get<bool>() && version != doc.end() &&
           version->is_number() && version->get<double>() == 1;
}

void LinkClient::setState(State state)
{
    m_state = state;
}

void LinkClient::discover(const std::optional<QString>& host)
{
    // Stored because the found handler runs after this call returns and must use the override in
    // place of the found address.
    m_hostOverride = host;
    if (!m_dnsSd) {
        m_dnsSd = new DnsSd(this);
        connect(m_dnsSd, &DnsSd::found, this, [this](const QString&, const QString& address, quint16 port) {
            Q_EMIT found(address, port);
            // The first address wins; further ones (other interfaces, IPv6) are alternatives.
            if (m_state != State::Searching)
                return;
            m_dnsSd->stopFinding();
            // connectTo sets Connecting, so later found signals from this search only emit found
            // and do not start a second connection.
            connectTo(m_hostOverride.value_or(address), port);
        });
    }
    setState(State::Searching);
    m_dnsSd->find(m_credential.id, LinkServer::serviceType);
}

void LinkClient::connectTo(const QString& host, quint16 port)
{
    // The old socket's signals are detached before abort so its disconnection cannot call finish
    // on the new attempt; deleteLater allows this to run from inside one of its handlers.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // Leftover partial bytes from a previous connection would otherwise be joined onto the first
    // new line.
    m_buffer.clear();
    auto* socket = new QSslSocket(this);
    m_socket = socket;
    m_credential.parameters().applyTo(*socket);
    // Bytes are taken off the socket only as fast as lines are handled, so a peer that sends
    // without end never grows this process by more than about one line.
    socket->setReadBufferSize(maxLineBytes + 1);
    connect(socket, &QSslSocket::encrypted, this, [this] {
        setState(State::Connected);
        Q_EMIT connected();
    });
    connect(socket, &QIODevice::readyRead, this, &LinkClient::readLines);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { finish(socket->errorString()); });
    connect(socket, &QAbstractSocket::disconnected, this,
            [this] { finish(QStringLiteral("The Mac closed the connection.")); });
    setState(State::Connecting);
    socket->connectToHostEncrypted(host, port);
}

void LinkClient::close()
{
    if (m_dnsSd)
        m_dnsSd->stopFinding();
    finish(QStringLiteral("Closed."));
}

void LinkClient::finish(const QString& reason)
{
    // Makes a second call, such as an error followed by disconnected, or close after a failure,
    // emit closed only once.
    if (m_state == State::Closed)
        return;
    if (m_socket) {
        QSslSocket* socket = m_socket;
        // Cleared before abort so readLines and the destructor no longer see this socket.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    setState(State::Closed);
    Q_EMIT closed(reason);
}

void LinkClient::readLines()
{
    // m_socket is null after finish, so a call arriving afterwards does nothing.
    if (!m_socket)
        return;
    m_buffer.append(m_socket->readAll());
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = m_buffer.left(end);
        // The line excludes its feed: a buffer "ab\ncd" yields line "ab" and leaves "cd" for the
        // next read.
        m_buffer.remove(0, end + 1);
        if (line.size() > maxLineBytes) {
            Q_EMIT rejected(LinkError::frame().description());
            continue;
        }
        handleLine(line);
        // A handler may have closed the connection.
        if (!m_socket)
            return;
    }
    // No way to find the next line boundary in an endless one.
    if (m_buffer.size() > maxLineBytes) {
        Q_EMIT rejected(LinkError::frame().description());
        finish(LinkError::frame().description());
    }
}

void LinkClient::handleLine(const QByteArray& line)
{
    Q_EMIT lineReceived(line);
    if (isUnavailableLine(line)) {
        Q_EMIT unavailableReceived();
        return;
    }
    // Milliseconds since the epoch, as a double, both for validation and for receivedAt.
    const double now = static_cast<double>(m_clock.now().toMSecsSinceEpoch());
    try {
        LinkSnapshot snapshot = LinkSnapshot::fromJson(line);
        snapshot.validate(now);
        // m_last and m_receivedAt change only when decoding and validation both succeed; a
        // rejected line keeps the previous snapshot.
        m_last = snapshot;
        m_receivedAt = now;
        Q_EMIT snapshotReceived(snapshot);
    } catch (const LinkError& error) {
        Q_EMIT rejected(error.description());
    }
}
