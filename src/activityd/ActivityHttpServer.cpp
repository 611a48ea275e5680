/*
 * Serves one JSON document over HTTP on the loopback interface, one request per connection. Each
 * accepted socket gets an entry in m_connections that holds the partial head, an idle deadline
 * from the Clock and an answered flag. onReadyRead gathers the head up to its blank line, handle
 * checks the request line and picks a status, and respond writes the whole reply with Connection:
 * close. When the reply has been written the bytesWritten handler closes the socket; disconnect, a
 * closing error or the deadline then reach drop, which removes the entry, cancels the deadline and
 * schedules the socket for deletion.
 */
#include "ActivityHttpServer.h"

#include "HttpText.h"
#include "platform/Clock.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// Compared exactly, after the query is cut off, so "/api/activity/" or "/API/activity" is a 404.
const QByteArray activityPath = QByteArrayLiteral("/api/activity");

// Wraps a message as {"error":"..."}; every caller passes a fixed literal.
QByteArray errorBody(const char* message)
{
    return QByteArrayLiteral("{\"error\":\"") + message + QByteArrayLiteral("\"}");
}

} // namespace

ActivityHttpServer::ActivityHttpServer(Clock& clock, std::function<QByteArray()> document, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_document(std::move(document))
    , m_server(new QTcpServer(this))
{
    // Caps the queue inside QTcpServer; onNewConnection applies the same bound to connections
    // already being served.
    m_server->setMaxPendingConnections(maxConnections);
    connect(m_server, &QTcpServer::newConnection, this, &ActivityHttpServer::onNewConnection);
}

ActivityHttpServer::~ActivityHttpServer()
{
    // Signal links are cut before anything else so that sockets closing and deadlines being
    // cancelled during teardown cannot run drop or the timeout handler against a half-destroyed
    // server.
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        it.key()->disconnect(this);
        if (it->deadline) {
            it->deadline->disconnect();
            it->deadline->cancel();
        }
    }
    m_server->close();
}

bool ActivityHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 ActivityHttpServer::port() const
{
    // 0 while not listening, so callers that passed port 0 to listen read the chosen port from
    // here afterwards.
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QAbstractSocket::SocketError ActivityHttpServer::serverError() const
{
    return m_server->serverError();
}

QString ActivityHttpServer::errorString() const
{
    return m_server->errorString();
}

void ActivityHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Past 64 live connections a newcomer is aborted at once rather than queued, so one idle
        // client cannot hold the rest back beyond the deadline.
        if (m_connections.size() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Bounds what Qt buffers for this socket to the size of a head, so a client sending
        // endlessly cannot grow memory.
        socket->setReadBufferSize(maxHeadBytes);
        Connection connection;
        connection.deadline = m_clock.startSleep(Clock::seconds(idleSeconds));
        // The socket is the context object, so the handler is disconnected if the socket is
        // destroyed first. Abort can itself emit disconnected and call drop; the contains check,
        // and drop's own lookup, make the second call do nothing.
        connect(connection.deadline.get(), &Sleep::finished, socket, [this, socket] {
            if (m_connections.contains(socket)) {
                socket->abort();
                drop(socket);
            }
        });
        m_connections.insert(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                drop(socket);
        });
        // Closes gracefully only after the answer is fully handed to the kernel; closing earlier
        // could cut the reply short.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            const auto it = m_connections.constFind(socket);
            if (it != m_connections.cend() && it->answered && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
        // Bytes can arrive before readyRead is connected, and no further readyRead would come for
        // them.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void ActivityHttpServer::onReadyRead(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    // After an answer, further input is read and thrown away so it cannot pile up in the read
    // buffer.
    if (it == m_connections.end() || it->answered) {
        socket->readAll();
        return;
    }
    // Reads only the room left, so head never exceeds maxHeadBytes; anything beyond stays in the
    // socket for respond to discard.
    it->head += socket->read(maxHeadBytes - it->head.size());
    const qsizetype crlf = it->head.indexOf("\r\n\r\n");
    // A bare LF blank line is accepted too, for clients that end lines with "\n" only.
    const qsizetype lf = it->head.indexOf("\n\n");
    if (crlf < 0 && lf < 0) {
        // A full head with no blank line yet is refused with 431; a shorter one waits for more
        // bytes or the deadline.
        if (it->head.size() >= maxHeadBytes)
            respond(socket, 431, errorBody("request head too large"));
        return;
    }
    const QByteArray head = it->head;
    // Only the request line, up to the first newline, decides the answer; header lines are never
    // inspected.
    handle(socket, head.left(head.indexOf('\n')));
}

void ActivityHttpServer::handle(QTcpSocket* socket, const QByteArray& rawLine)
{
    QByteArray line = rawLine;
    if (line.endsWith('\r'))
        line.chop(1);
    // Splitting on single spaces means exactly three parts; a double space yields an empty part
    // and fails the check. Example: "GET /api/activity?day=1 HTTP/1.1" passes, its path becomes
    // "/api/activity" and it is answered with 200.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !HttpText::isToken(parts.at(0)) || parts.at(1).isEmpty() ||
        !std::all_of(parts.at(1).begin(), parts.at(1).end(), HttpText::isVisible) ||
        (parts.at(2) != "HTTP/1.1" && parts.at(2) != "HTTP/1.0"))
        return respond(socket, 400, errorBody("malformed request"));

    QByteArray path = parts.at(1);
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    // The path is checked before the method, so "POST /other" is 404 and only "POST /api/activity"
    // gets 405 with an Allow header.
    if (path != activityPath)
        return respond(socket, 404, errorBody("not found"));
    if (parts.at(0) != "GET")
        return respond(socket, 405, errorBody("method not allowed"), QByteArrayLiteral("Allow: GET\r\n"));
    // Counts only the 200 answers, not errors.
    ++m_answered;
    respond(socket, 200, m_document());
}

void ActivityHttpServer::respond(QTcpSocket* socket, int status, const QByteArray& body,
                                 const QByteArray& extraHeaders)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Marks the connection so later reads are discarded and the bytesWritten handler knows it may
    // close.
    it->answered = true;
    // The gathered head is no longer needed once an answer is chosen.
    it->head = QByteArray();
    QByteArray out;
    // 200 covers the fixed status line and headers, so the appends below normally do not
    // reallocate.
    out.reserve(200 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpText::reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    // Unread bytes at close would make the kernel reset the connection and lose the answer.
    socket->readAll();
    socket->write(out);
}

// Called from the connection's own signals, so the socket is deleted later rather than here; a
// missing entry means it was already dropped.
void ActivityHttpServer::drop(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Out of the table first: cancelling the deadline finishes it, and its handler looks there.
    const std::shared_ptr<Sleep> deadline = std::move(it->deadline);
    m_connections.erase(it);
    if (deadline)
        deadline->cancel();
    // Cuts this socket's links to the server so no further readyRead or bytesWritten reaches a
    // dropped entry.
    socket->disconnect(this);
    socket->deleteLater();
}
