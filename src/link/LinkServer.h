#pragma once

#include "link/LinkCredential.h"
#include "link/LinkSnapshot.h"
#include "platform/Clock.h"
#include "platform/ThreadMailbox.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>

#include <functional>
#include <optional>
#include <stdexcept>

class LinkServerCore;

// The desktop end of the phone link: advertises one DNS-SD service, accepts up to four TLS
// pre-shared-key connections and pushes each phone the current day as one JSON line per
// update. It never reads anything from a phone.
//
// The server runs on its own thread. The public calls only hand work to that thread, in call
// order, and return at once; status changes come back through onState on the thread that owns
// this object, one event-loop turn later.
//
// The clock is called from the server thread (the 8-second handshake deadline and the time each
// line is chosen at), so it must be safe to use there: SystemClock is.
class LinkServer : public QObject {
    Q_OBJECT
public:
    static const QString readyText;
    static const QString connectedText;
    static const QString waitingText;
    static const QString failedText;
    static const QString offText;
    static const QString serviceType;
    // Pending and ready connections together.
    static constexpr int maxPeers = 4;
    static constexpr Clock::Duration handshakeDeadline{8000};

    // The listening socket could not be made; what() describes the networking error.
    class ListenError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Listens on `address` (every interface in production; tests keep to loopback).
    explicit LinkServer(Clock& clock, QHostAddress address = QHostAddress::Any, QObject* parent = nullptr);
    ~LinkServer() override;

    // Set once by the owner. Called with the status text and the number of ready phones.
    void setOnState(std::function<void(const QString& status, int readyPeers)> onState);

    // Opens a listener on a free port (throwing ListenError if it cannot), then, on the server
    // thread, replaces any previous listener and its phones and advertises the new one.
    void start(const LinkCredential& credential);
    // Keeps the latest summary (none clears it) and sends it to every ready phone. The summary
    // survives stop and restart.
    void publish(const std::optional<LinkSnapshot>& snapshot);
    // Stops listening, drops every phone and reports "Mac sharing is off".
    void stop();

    // The port of the listener made by the last start; 0 before the first.
    quint16 port() const { return m_port; }

private:
    // Hands work to the server thread, starting it the first time.
    void post(std::function<void()> work);

    QHostAddress m_address;
    // Reports from the server thread, delivered on this object's thread.
    ThreadMailbox m_fromCore;
    QThread m_thread;
    LinkServerCore* m_core;
    // Work for the server thread; it lives there, a child of the core.
    ThreadMailbox* m_toCore;
    std::function<void(const QString&, int)> m_onState;
    quint16 m_port = 0;
    // The latest summary published, kept here while the server is off; none until the first.
    std::optional<std::optional<LinkSnapshot>> m_latest;
    bool m_listening = false;
};
