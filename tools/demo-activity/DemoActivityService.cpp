#include "DemoActivityService.h"

#include "HttpText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace {

const QByteArray activityPath = QByteArrayLiteral("/api/activity");
constexpr qsizetype maxMethodBytes = 32;

QByteArray errorBody(const QString& message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact);
}

// Returns where the head ends (just past its blank line), or -1. Lone LF line ends are accepted as
// well, as lenient clients and hand-typed requests send them.
qsizetype headEnd(const QByteArray& data, qsizetype from)
{
    const qsizetype crlf = data.indexOf("\r\n\r\n", from);
    const qsizetype lf = data.indexOf("\n\n", from);
    if (crlf < 0 && lf < 0)
        return -1;
    if (lf < 0 || (crlf >= 0 && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

// A request line is visible ASCII and single spaces; anything else this early is not HTTP at all,
// and saying so at once beats waiting for a blank line that will never come.
bool requestLinePrefixIsPlausible(const QByteArray& data)
{
    qsizetype end = data.indexOf('\n');
    if (end < 0)
        end = data.size();
    for (qsizetype i = 0; i < end; ++i) {
        const char c = data.at(i);
        if (c == ' ' || HttpText::isVisible(c))
            continue;
        if (c == '\r' && i + 1 == end && end < data.size())
            continue;
        if (c == '\r' && i + 1 == data.size())
            continue;
        return false;
    }
    return true;
}

} // namespace

DemoActivityService::DemoActivityService(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(maxConnections);
    connect(m_server, &QTcpServer::newConnection, this, &DemoActivityService::onNewConnection);
    m_started.start();
}

DemoActivityService::~DemoActivityService()
{
    // The sockets die with the server below; their last signals must not reach a half-destroyed
    // service.
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        it.key()->disconnect(this);
    m_server->close();
}

bool DemoActivityService::listen(quint16 port)
{
    if (m_server->isListening())
        m_server->close();
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    m_started.restart();
    return true;
}

quint16 DemoActivityService::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QUrl DemoActivityService::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(QString::fromLatin1(activityPath));
    return url;
}

QString DemoActivityService::errorString() const
{
    return m_error;
}

QByteArray DemoActivityService::movingDay(qint64 elapsedMs, double cycleSeconds,
                                          std::optional<qint64> checkedAt)
{
    if (!std::isfinite(cycleSeconds) || cycleSeconds <= 0)
        cycleSeconds = defaultCycleSeconds;
    const double stageMs = cycleSeconds * 1000.0;
    const double inDay = std::fmod(static_cast<double>(std::max<qint64>(elapsedMs, 0)), 3 * stageMs);
    const int stage = std::clamp(static_cast<int>(inDay / stageMs), 0, 2);
    const double progress = std::clamp((inDay - stage * stageMs) / stageMs, 0.0, 1.0);

    // Each stage's minutes stay clear of the thresholds (limit × 0.75 and the limit itself), so a
    // reader never has to guess which side of a boundary a rounded value falls on.
    struct Range {
        const char* stage;
        double from;
        double span;
    };
    static constexpr Range ranges[] = {{"pet", 5.0, 80.0}, {"sleepy", 92.0, 26.0}, {"vampire", 122.0, 58.0}};
    const Range& range = ranges[stage];
    const double minutes = std::floor((range.from + range.span * progress) * 10.0) / 10.0;
    const double tokens = std::round(minutes * 10000.0);

    const QJsonObject source{
        {QStringLiteral("enabled"), true},
        {QStringLiteral("checked"), checkedAt ? QJsonValue(static_cast<double>(*checkedAt)) : QJsonValue()},
        {QStringLiteral("status"), QStringLiteral("ready")},
        {QStringLiteral("warnings"), 0},
    };
    const QJsonObject day{
        {QStringLiteral("minutes"), minutes},
        {QStringLiteral("limit"), limitMinutes},
        {QStringLiteral("stage"), QString::fromLatin1(range.stage)},
        {QStringLiteral("clients"),
         QJsonArray{
             QJsonObject{{QStringLiteral("client"), QStringLiteral("claude")},
                         {QStringLiteral("active"), true}},
             QJsonObject{{QStringLiteral("client"), QStringLiteral("codex")},
                         {QStringLiteral("active"), false}},
         }},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("tokens"),
         QJsonObject{
             {QStringLiteral("enabled"), true},
             {QStringLiteral("total"), tokens},
             {QStringLiteral("sources"), QJsonArray{source}},
         }},
    };
    return QJsonDocument(day).toJson(QJsonDocument::Compact);
}

void DemoActivityService::setCycleSeconds(double seconds)
{
    m_cycleSeconds = (std::isfinite(seconds) && seconds > 0) ? seconds : defaultCycleSeconds;
}

void DemoActivityService::setFile(const QString& path)
{
    m_file = path;
    m_source = Source::File;
}

void DemoActivityService::setResponse(int status, const QByteArray& body)
{
    m_scriptedStatus = status;
    m_scriptedBody = body;
    m_source = Source::Scripted;
}

void DemoActivityService::clearScript()
{
    m_source = Source::Moving;
}

void DemoActivityService::setHold(bool hold)
{
    m_hold = hold;
}

void DemoActivityService::releaseHeld()
{
    const std::vector<QTcpSocket*> held = std::exchange(m_held, {});
    for (QTcpSocket* socket : held) {
        const auto it = m_connections.constFind(socket);
        if (it != m_connections.cend() && it->phase == Phase::Held)
            respond(socket, currentAnswer());
    }
}

void DemoActivityService::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = std::max(timeout, std::chrono::milliseconds(1));
}

void DemoActivityService::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt stops reading from the kernel once this much is buffered, which is what keeps a client
        // that streams bytes from growing memory.
        socket->setReadBufferSize(maxHeadBytes);

        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            socket->abort();
            drop(socket);
        });
        deadline->start(m_idleTimeout);

        m_connections.insert(socket, Connection{{}, Phase::Reading, deadline});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                drop(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { onBytesWritten(socket); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void DemoActivityService::onReadyRead(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->readAll();
        return;
    }
    if (it->phase != Phase::Reading) {
        // A body, pipelined requests or garbage after the head: read and forget, so the buffer stays
        // empty and the connection can close without a reset.
        socket->readAll();
        return;
    }

    const qsizetype scanFrom = std::max<qsizetype>(0, it->head.size() - 3);
    it->head += socket->read(maxHeadBytes - it->head.size());

    if (!requestLinePrefixIsPlausible(it->head)) {
        respond(socket, {400, errorBody(QStringLiteral("malformed request line")), {}});
        return;
    }
    const qsizetype end = headEnd(it->head, scanFrom);
    if (end < 0) {
        if (it->head.size() >= maxHeadBytes)
            respond(socket, {431, errorBody(QStringLiteral("request head too large")), {}});
        return;
    }
    const QByteArray head = it->head.left(end);
    it->head.clear();
    handleHead(socket, head);
    // Bytes after the head (a body, say) may still sit in the socket's buffer; they mean nothing.
    const auto after = m_connections.constFind(socket);
    if (after != m_connections.cend() && after->phase != Phase::Reading)
        socket->readAll();
}

void DemoActivityService::handleHead(QTcpSocket* socket, const QByteArray& head)
{
    const Answer badRequest{400, errorBody(QStringLiteral("malformed request")), {}};

    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // The split leaves the blank terminating line(s) at the end.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return respond(socket, badRequest);

    const QList<QByteArray> parts = lines.constFirst().split(' ');
    if (parts.size() != 3)
        return respond(socket, badRequest);
    const QByteArray& method = parts.at(0);
    const QByteArray& target = parts.at(1);
    const QByteArray& version = parts.at(2);
    if (!HttpText::isToken(method) || method.size() > maxMethodBytes)
        return respond(socket, badRequest);
    if (target.isEmpty() || !std::all_of(target.begin(), target.end(), HttpText::isVisible))
        return respond(socket, badRequest);
    if (version.size() != 8 || !version.startsWith("HTTP/") || version.at(6) != '.' ||
        !std::isdigit(static_cast<unsigned char>(version.at(5))) ||
        !std::isdigit(static_cast<unsigned char>(version.at(7))))
        return respond(socket, badRequest);
    if (version.at(5) != '1')
        return respond(socket, {505, errorBody(QStringLiteral("only HTTP/1.x is served")), {}});

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // A line without a name, or one starting with whitespace (obsolete folding), is refused
        // rather than guessed at.
        if (colon <= 0 || !HttpText::isToken(QByteArrayView(line).first(colon)))
            return respond(socket, badRequest);
        for (qsizetype j = colon + 1; j < line.size(); ++j) {
            const auto c = static_cast<unsigned char>(line.at(j));
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return respond(socket, badRequest);
        }
    }

    QByteArray path;
    if (target.startsWith('/')) {
        path = target;
    } else if (target.startsWith("http://")) {
        // Absolute form, as sent to a proxy; only its path matters here.
        const qsizetype slash = target.indexOf('/', 7);
        path = slash < 0 ? QByteArray("/") : target.mid(slash);
    } else if (target != "*") {
        return respond(socket, badRequest);
    }
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);

    if (path != activityPath)
        return respond(socket, {404, errorBody(QStringLiteral("not found")), {}});
    if (method != "GET")
        return respond(socket, {405, errorBody(QStringLiteral("method not allowed")), "Allow: GET\r\n"});

    ++m_requestCount;
    const QPointer<QTcpSocket> guard(socket);
    Q_EMIT requestReceived();
    // A slot may have run the event loop, during which the client can have gone.
    if (!guard || !m_connections.contains(socket))
        return;
    if (m_hold) {
        Connection& connection = m_connections[socket];
        connection.phase = Phase::Held;
        // A held request waits as long as the test wants; only the client leaving ends it.
        connection.deadline->stop();
        m_held.push_back(socket);
        return;
    }
    respond(socket, currentAnswer());
}

void DemoActivityService::respond(QTcpSocket* socket, const Answer& answer)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->phase = Phase::Answered;
    it->head.clear();
    it->head.squeeze();
    // The answer and the client's own close must both happen within this bound.
    it->deadline->start(m_idleTimeout);

    const int status = (answer.status >= 100 && answer.status <= 999) ? answer.status : 500;
    QByteArray out;
    out.reserve(256 + answer.body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpText::reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    out += "Cache-Control: no-store\r\n";
    out += answer.extraHeaders;
    out += "\r\n";
    out += answer.body;
    socket->write(out);
    // Whatever the client sent beyond the head is dropped now; unread bytes at close would make the
    // kernel send a reset, which can destroy the answer before the client reads it.
    socket->readAll();
}

void DemoActivityService::onBytesWritten(QTcpSocket* socket)
{
    const auto it = m_connections.constFind(socket);
    if (it == m_connections.cend() || it->phase != Phase::Answered || socket->bytesToWrite() > 0)
        return;
    // Half-close rather than close: the client sees the end of the answer, while bytes it is still
    // sending keep being read and dropped instead of triggering a reset. The client's own close (or
    // the deadline) then ends the connection.
    ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
}

void DemoActivityService::drop(QTcpSocket* socket)
{
    if (!m_connections.remove(socket))
        return;
    m_held.erase(std::remove(m_held.begin(), m_held.end(), socket), m_held.end());
    socket->disconnect(this);
    socket->deleteLater();
}

DemoActivityService::Answer DemoActivityService::currentAnswer() const
{
    switch (m_source) {
    case Source::File:
        return fileAnswer();
    case Source::Scripted:
        return {m_scriptedStatus, m_scriptedBody, {}};
    case Source::Moving:
        break;
    }
    return {200, movingDay(m_started.elapsed(), m_cycleSeconds, QDateTime::currentSecsSinceEpoch()), {}};
}

DemoActivityService::Answer DemoActivityService::fileAnswer() const
{
    const auto failure = [](const QString& message) { return Answer{500, errorBody(message), {}}; };
    // Only regular files: a FIFO or a device could block the event loop or never end.
    if (m_file.isEmpty() || !QFileInfo(m_file).isFile())
        return failure(QStringLiteral("activity file missing or not a regular file"));
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("activity file unreadable"));
    const QString tooBig = QStringLiteral("activity file larger than %1 bytes").arg(maxFileBytes);
    if (file.size() > maxFileBytes)
        return failure(tooBig);
    // The size can change between the check and the read; the read itself is bounded too.
    QByteArray data = file.read(maxFileBytes + 1);
    if (data.size() > maxFileBytes)
        return failure(tooBig);
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("activity file unreadable"));
    return {200, std::move(data), {}};
}
