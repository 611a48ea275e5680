#pragma once

#include "link/LinkCredential.h"
#include "link/LinkSnapshot.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class DnsSd;
class QSslSocket;
class QTcpServer;

// The state of the phone link server. It lives on the server's own thread and is only ever
// called there: the listener, every connection, the handshake deadlines, the send completions
// and the DNS-SD advertisement all run on that thread's event loop, so none of it needs a lock.
// LinkServer owns it and is the only way in.
class LinkServerCore final : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(const QString& status, int readyPeers)>;

    // `clock` is called from the server thread. `report` is called on the server thread for
    // every status change.
    LinkServerCore(Clock& clock, Report report);
    ~LinkServerCore() override;

    // Takes over an open listening socket and advertises it under the credential's id.
    void start(const LinkCredential& credential, int listeningDescriptor);
    // Keeps `snapshot` (none clears it) and sends to every ready peer.
    void publish(const std::optional<LinkSnapshot>& snapshot);
    // Stops everything and reports that sharing is off.
    void stop();

private:
    struct Peer {
        QSslSocket* socket = nullptr;
        std::shared_ptr<Sleep> handshakeDeadline;
    };

    void stopListening();
    void accept(qintptr descriptor);
    void becameReady(quint64 id);
    void send(quint64 id);
    void sendFinished(quint64 id);
    void remove(quint64 id);
    void removeLater(quint64 id);
    void dispose(Peer& peer);
    void listenerFailed();
    DnsSd& dnsSd();

    Clock& m_clock;
    Report m_report;
    QPointer<QTcpServer> m_listener;
    DnsSd* m_dnsSd = nullptr;
    std::optional<LinkCredential> m_credential;
    // Keys are made here and never sent; they are never reused, so a key that is still present
    // always means the same connection.
    std::map<quint64, Peer> m_peers;
    std::set<quint64> m_ready;
    std::set<quint64> m_sending;
    std::optional<LinkSnapshot> m_snapshot;
    quint64 m_nextId = 0;
};
