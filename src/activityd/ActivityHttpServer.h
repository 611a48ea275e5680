#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class QTcpServer;
class QTcpSocket;
class Sleep;

// The service's HTTP surface on 127.0.0.1: GET /api/activity answers the day, any other path is
// 404 and any other method 405. One request per connection; a head that is too large, malformed
// or not finished within the idle bound closes the connection.
class ActivityHttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxHeadBytes = 8 * 1024;
    static constexpr int maxConnections = 64;
    static constexpr double idleSeconds = 5.0;

    ActivityHttpServer(Clock& clock, std::function<QByteArray()> document, QObject* parent = nullptr);
    ~ActivityHttpServer() override;

    // 0 picks a free port.
    bool listen(quint16 port);
    quint16 port() const;
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;
    int requestsAnswered() const { return m_answered; }

private:
    struct Connection {
        QByteArray head;
        std::shared_ptr<Sleep> deadline;
        bool answered = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& requestLine);
    void respond(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& extraHeaders = {});
    void drop(QTcpSocket* socket);

    Clock& m_clock;
    std::function<QByteArray()> m_document;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, Connection> m_connections;
    int m_answered = 0;
};
