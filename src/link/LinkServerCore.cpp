#include "LinkServerCore.h"

#include "link/LinkServer.h"
#include "platform/DnsSd.h"

#include <QSslSocket>
#include <QTcpServer>

#include <unistd.h>

namespace {

// Hands every accepted descriptor to the server before Qt wraps it, so the peer limit applies to
// pending and ready connections alike.
class Listener final : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> onIncoming, QObject* parent)
        : QTcpServer(parent)
        , m_onIncoming(std::move(onIncoming))
    {}

protected:
    void incomingConnection(qintptr descriptor) override { m_onIncoming(descriptor); }

private:
    std::function<void(qintptr)> m_onIncoming;
};

// Enough for any TLS record; a phone never has a reason to send more, and it is dropped on its
// first byte after the handshake anyway.
constexpr qint64 readBufferBytes = 64 * 1024;

} // namespace

LinkServerCore::LinkServerCore(Clock& clock, Report report)
    : m_clock(clock)
    , m_report(std::move(report))
{}

LinkServerCore::~LinkServerCore()
{
    stopListening();
}

DnsSd& LinkServerCore::dnsSd()
{
    if (!m_dnsSd) {
        m_dnsSd = new DnsSd(this);
        connect(m_dnsSd, &DnsSd::advertisingChanged, this, [this](DnsSd::Advertising state) {
            // Only the current listener's advertisement reports; a withdrawn one is silent.
            if (!m_listener)
                return;
            switch (state) {
            case DnsSd::Advertising::Registered:
                m_report(LinkServer::readyText, static_cast<int>(m_ready.size()));
                break;
            case DnsSd::Advertising::Unreachable:
                m_report(LinkServer::waitingText, 0);
                break;
            case DnsSd::Advertising::Pending:
                break;
            }
        });
    }
    return *m_dnsSd;
}

void LinkServerCore::start(const LinkCredential& credential, int listeningDescriptor)
{
    // 1.
    stopListening();
    // 2.
    auto* listener = new Listener([this](qintptr descriptor) { accept(descriptor); }, this);
    if (!listener->setSocketDescriptor(listeningDescriptor)) {
        ::close(listeningDescriptor);
        delete listener;
        listenerFailed();
        return;
    }
    m_listener = listener;
    m_credential = credential;
    // 3.
    connect(listener, &QTcpServer::acceptError, this, [this, listener](QAbstractSocket::SocketError error) {
        if (listener != m_listener)
            return;
        // A connection that was reset before it could be accepted is that client's problem, not
        // the listener's; Qt pauses accepting on every error, so carry on.
        if (error == QAbstractSocket::NetworkError) {
            listener->resumeAccepting();
            return;
        }
        listenerFailed();
    });
    dnsSd().advertise(credential.id, LinkServer::serviceType, listener->serverPort());
}

void LinkServerCore::publish(const std::optional<LinkSnapshot>& snapshot)
{
    m_snapshot = snapshot;
    const std::set<quint64> ready = m_ready;
    for (quint64 id : ready)
        send(id);
}

void LinkServerCore::stop()
{
    stopListening();
    m_report(LinkServer::offText, 0);
}

void LinkServerCore::listenerFailed()
{
    stopListening();
    m_report(LinkServer::failedText, 0);
}

void LinkServerCore::stopListening()
{
    if (m_dnsSd)
        m_dnsSd->withdraw();
    if (m_listener) {
        QTcpServer* listener = m_listener;
        m_listener = nullptr;
        listener->disconnect(this);
        listener->close();
        // This may run inside one of the listener's own signals.
        listener->deleteLater();
    }
    std::map<quint64, Peer> peers;
    peers.swap(m_peers);
    m_ready.clear();
    m_sending.clear();
    for (auto& [id, peer] : peers)
        dispose(peer);
}

void LinkServerCore::accept(qintptr descriptor)
{
    // 1. The fifth connection is closed at once and changes nothing else.
    if (m_peers.size() >= static_cast<std::size_t>(LinkServer::maxPeers) || !m_credential) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    socket->setReadBufferSize(readBufferBytes);
    m_credential->parameters().applyTo(*socket);
    // 2.
    const quint64 id = ++m_nextId;
    m_peers[id] = Peer{socket, nullptr};
    // 3. Every handler first checks that the peer is still the one it was made for.
    connect(socket, &QSslSocket::encrypted, this, [this, id] {
        if (m_peers.contains(id))
            becameReady(id);
    });
    // The phone must never send: its first byte after the handshake closes the connection.
    connect(socket, &QIODevice::readyRead, this, [this, id] {
        if (m_ready.contains(id))
            removeLater(id);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, id] { removeLater(id); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, id] { removeLater(id); });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, id] { sendFinished(id); });
    // 4.
    socket->startServerEncryption();
    // 5. Queued: a deadline that finishes (or is cancelled) while a peer is being removed must
    // not re-enter the removal.
    auto deadline = m_clock.startSleep(LinkServer::handshakeDeadline);
    connect(
        deadline.get(), &Sleep::finished, this,
        [this, id] {
            if (m_peers.contains(id) && !m_ready.contains(id))
                remove(id);
        },
        Qt::QueuedConnection);
    if (const auto it = m_peers.find(id); it != m_peers.end())
        it->second.handshakeDeadline = std::move(deadline);
    else
        deadline->cancel();
}

void LinkServerCore::becameReady(quint64 id)
{
    Peer& peer = m_peers.at(id);
    if (peer.handshakeDeadline) {
        peer.handshakeDeadline->cancel();
        peer.handshakeDeadline.reset();
    }
    m_ready.insert(id);
    m_report(LinkServer::connectedText, static_cast<int>(m_ready.size()));
    send(id);
    // Bytes that arrived together with the end of the handshake count as the phone sending.
    if (const auto it = m_peers.find(id); it != m_peers.end() && it->second.socket->bytesAvailable() > 0)
        removeLater(id);
}

void LinkServerCore::send(quint64 id)
{
    // 1. A busy peer skips this update; it is not queued.
    const auto it = m_peers.find(id);
    if (it == m_peers.end() || !m_ready.contains(id) || m_sending.contains(id))
        return;
    // 2.
    const double now = static_cast<double>(m_clock.now().toMSecsSinceEpoch());
    const QByteArray line = LinkSnapshot::lineToSend(m_snapshot, now);
    // 3.
    m_sending.insert(id);
    // 4.
    if (it->second.socket->write(line) != line.size())
        removeLater(id);
}

void LinkServerCore::sendFinished(quint64 id)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end() || !m_sending.contains(id))
        return;
    // Done once the line has left both the TLS layer and the socket's buffer for the network.
    const QSslSocket* socket = it->second.socket;
    if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0)
        m_sending.erase(id);
}

void LinkServerCore::removeLater(quint64 id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { remove(id); }, Qt::QueuedConnection);
}

void LinkServerCore::remove(quint64 id)
{
    // 1. A peer already gone was reported when it went.
    auto node = m_peers.extract(id);
    if (node.empty())
        return;
    m_ready.erase(id);
    m_sending.erase(id);
    dispose(node.mapped());
    // 2.
    if (m_listener)
        m_report(m_ready.empty() ? LinkServer::readyText : LinkServer::connectedText,
                 static_cast<int>(m_ready.size()));
}

void LinkServerCore::dispose(Peer& peer)
{
    if (peer.handshakeDeadline)
        peer.handshakeDeadline->cancel();
    peer.handshakeDeadline.reset();
    if (QSslSocket* socket = peer.socket) {
        socket->disconnect(this);
        socket->abort();
        // This may run inside one of the socket's own signals.
        socket->deleteLater();
    }
    peer.socket = nullptr;
}
