#pragma once

// What the link tests share: no test may reach the machine's own DNS-SD daemon (that would
// advertise on the real network), a phone peer on loopback, and day records.

#include "LinkClient.h"
#include "feed/Activity.h"
#include "link/LinkSnapshot.h"

#include <QByteArray>

#include "Wait.h"

#include <memory>

namespace test {

// Points the Avahi client at a system bus that does not exist, before any test runs. The DNS-SD
// test replaces it with its own private bus.
inline const bool dnsSdKeptPrivate = [] {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vostrelo-tests-have-no-system-bus");
    return true;
}();

// A phone that records everything it receives.
struct Phone {
    std::unique_ptr<LinkClient> client;
    std::vector<QByteArray> lines;
    std::vector<LinkSnapshot> snapshots;
    int unavailable = 0;
    int rejected = 0;
    bool ready = false;
    bool closed = false;
    QString closeReason;

    Phone(const LinkCredential& credential, Clock& clock)
        : client(std::make_unique<LinkClient>(credential, clock))
    {
        QObject::connect(client.get(), &LinkClient::connected, [this] { ready = true; });
        QObject::connect(client.get(), &LinkClient::lineReceived,
                         [this](const QByteArray& l) { lines.push_back(l); });
        QObject::connect(client.get(), &LinkClient::snapshotReceived,
                         [this](const LinkSnapshot& s) { snapshots.push_back(s); });
        QObject::connect(client.get(), &LinkClient::unavailableReceived, [this] { ++unavailable; });
        QObject::connect(client.get(), &LinkClient::rejected, [this](const QString&) { ++rejected; });
        QObject::connect(client.get(), &LinkClient::closed, [this](const QString& reason) {
            closed = true;
            closeReason = reason;
        });
    }
    Phone(const Phone&) = delete;

    void connectTo(quint16 port) { client->connectTo(QStringLiteral("127.0.0.1"), port); }
    bool waitForLines(std::size_t n)
    {
        return waitUntil([&] { return lines.size() >= n || closed; }) && lines.size() >= n;
    }
    bool waitForClose()
    {
        return waitUntil([&] { return closed; });
    }
};

// A day that the summary format can carry.
inline Activity sampleDay()
{
    Activity a;
    a.minutes = 95.5;
    a.limit = 120;
    a.stage = QStringLiteral("sleepy");
    a.clients = {{QStringLiteral("claude"), true}, {QStringLiteral("codex"), false}};
    a.enabled = true;
    TokenSummary tokens;
    tokens.enabled = true;
    tokens.total = 1234567;
    tokens.sources = {{true, 1764900000000.0, QStringLiteral("ok"), 0}};
    a.tokens = tokens;
    return a;
}

} // namespace test
