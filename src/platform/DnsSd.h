#pragma once

#include <QObject>
#include <QString>

#include <memory>

// DNS-SD (multicast DNS service discovery) through the system's Avahi daemon: advertising one
// service and finding one service instance by name. The daemon is reached over the system
// D-Bus; when it is missing the object waits for it and carries on once it appears.
//
// All calls and signals stay on the thread the object lives on: Avahi's socket and timer
// callbacks are driven by that thread's Qt event loop.
class DnsSd final : public QObject {
    Q_OBJECT
public:
    enum class Advertising {
        // Announcing on the network (probing, or the daemon is starting up).
        Pending,
        // The service is published under the requested name.
        Registered,
        // It cannot be published now: no daemon can be reached, or the name is taken.
        Unreachable,
    };
    Q_ENUM(Advertising)

    explicit DnsSd(QObject* parent = nullptr);
    ~DnsSd() override;

    // Publishes `name` of `type` (e.g. "_vostrelo._tcp") on `port` in the default domain, with no
    // TXT data. Replaces an earlier advertisement. The outcome arrives through advertisingChanged.
    void advertise(const QString& name, const QString& type, quint16 port);
    // Takes the advertisement off the network.
    void withdraw();

    // Looks for the instance `name` of `type` and resolves it: found() for every address it is
    // reachable at, as long as the search runs. Replaces an earlier search.
    void find(const QString& name, const QString& type);
    void stopFinding();

    Advertising advertising() const;

Q_SIGNALS:
    void advertisingChanged(DnsSd::Advertising state);
    // `address` is numeric text; a link-local IPv6 address carries its interface ("fe80::1%3").
    void found(const QString& hostName, const QString& address, quint16 port);
    // The search cannot run now (no daemon); it resumes by itself when one appears.
    void findingUnavailable();

private:
    class Private;
    std::unique_ptr<Private> d;
};
