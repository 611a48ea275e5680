#pragma once

#include "link/LinkCredential.h"
#include "link/LinkSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class Clock;
class DnsSd;
class QSslSocket;

// The phone's end of the link, for watching it from a terminal and for tests: finds the Mac by
// its credential's service name (or takes an address), connects with the credential's TLS
// parameters and reads summary lines. It never writes anything: the Mac drops a phone that does.
class LinkClient final : public QObject {
    Q_OBJECT
public:
    // A summary is a few hundred bytes; a line that grows past this without ending is not one.
    static constexpr qsizetype maxLineBytes = 64 * 1024;

    enum class State { Idle, Searching, Connecting, Connected, Closed };
    Q_ENUM(State)

    LinkClient(LinkCredential credential, Clock& clock, QObject* parent = nullptr);
    ~LinkClient() override;

    // Looks for the service named by the credential's id and connects to the first address it
    // is found at; `host`, when given, is used instead of the found address (the port still comes
    // from DNS-SD).
    void discover(const std::optional<QString>& host = std::nullopt);
    void connectTo(const QString& host, quint16 port);
    void close();

    State state() const { return m_state; }
    // The last summary that validated, and when it arrived (milliseconds since 1970).
    const std::optional<LinkSnapshot>& last() const { return m_last; }
    double receivedAt() const { return m_receivedAt; }

    // True for the Mac's "nothing valid to say" line (with or without its line feed).
    static bool isUnavailableLine(const QByteArray& line);

Q_SIGNALS:
    void found(const QString& address, quint16 port);
    // The TLS handshake completed.
    void connected();
    // Every line as received, without its line feed.
    void lineReceived(const QByteArray& line);
    void snapshotReceived(const LinkSnapshot& snapshot);
    void unavailableReceived();
    // A line that failed to decode or validate; `description` is LinkError::frame's sentence.
    void rejected(const QString& description);
    void closed(const QString& reason);

private:
    void setState(State state);
    void readLines();
    void handleLine(const QByteArray& line);
    void finish(const QString& reason);

    LinkCredential m_credential;
    Clock& m_clock;
    DnsSd* m_dnsSd = nullptr;
    QPointer<QSslSocket> m_socket;
    std::optional<QString> m_hostOverride;
    QByteArray m_buffer;
    State m_state = State::Idle;
    std::optional<LinkSnapshot> m_last;
    double m_receivedAt = 0;
};
