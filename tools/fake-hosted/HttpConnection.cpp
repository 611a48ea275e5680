#include "HttpConnection.h"

#include "HttpText.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype maxMethodBytes = 32;
constexpr qint64 socketBufferBytes = 64 * 1024;

QByteArray errorBody(const QString& message)
{
    return QByteArray::fromStdString(
        nlohmann::json{{"error", "bad_request"}, {"error_description", message.toStdString()}}.dump());
}

// Where the head ends (just past its blank line), or -1. Lone LF line ends are accepted too, as
// hand-typed requests send them.
qsizetype headEnd(const QByteArray& data)
{
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf < 0 && lf < 0)
        return -1;
    if (lf < 0 || (crlf >= 0 && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

// A request line is visible ASCII and single spaces; anything else this early is not HTTP at all,
// and saying so at once beats waiting for a blank line that will never come.
bool requestLineIsPlausible(const QByteArray& data)
{
    qsizetype end = data.indexOf('\n');
    if (end < 0)
        end = data.size();
    for (qsizetype i = 0; i < end; ++i) {
        const char c = data.at(i);
        if (c == ' ' || HttpText::isVisible(c))
            continue;
        if (c == '\r' && (i + 1 == end || i + 1 == data.size()))
            continue;
        return false;
    }
    return true;
}

QList<QByteArray> commaList(const QByteArray& value)
{
    QList<QByteArray> items;
    for (const QByteArray& item : value.split(',')) {
        const QByteArray trimmed = item.trimmed().toLower();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

} // namespace

HttpConnection::HttpConnection(QSslSocket* socket, const QSslConfiguration& tls, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_timer(new QTimer(this))
{
    m_socket->setParent(this);
    // Keeps what a client can make us buffer bounded while a request waits for its answer.
    m_socket->setReadBufferSize(socketBufferBytes);
    m_socket->setSslConfiguration(tls);

    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Closing && !m_closeRequested) {
            // The client had its chance to close first; now close (with close_notify) ourselves,
            // and give that one more bound before cutting the connection.
            m_closeRequested = true;
            m_socket->disconnectFromHost();
            if (m_phase == Phase::Closing)
                m_timer->start(lingerTimeout);
            return;
        }
        drop();
    });

    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        if (m_phase != Phase::Handshake)
            return;
        m_phase = Phase::ReadingHead;
        process();
    });
    connect(m_socket, &QSslSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::onEncryptedBytesWritten);
    connect(m_socket, &QSslSocket::disconnected, this, &HttpConnection::finish);
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A failed handshake (garbage, a plain-HTTP client) leaves nothing to talk to.
        if (error == QAbstractSocket::SslHandshakeFailedError || m_phase == Phase::Handshake ||
            m_socket->state() == QAbstractSocket::UnconnectedState)
            drop();
    });

    m_timer->start(idleTimeout);
    m_socket->startServerEncryption();
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
}

void HttpConnection::onReadyRead()
{
    switch (m_phase) {
    case Phase::ReadingHead:
    case Phase::ReadingBody:
        process();
        break;
    case Phase::Closing:
        // Unread bytes at close make the kernel send a reset, which can destroy the answer before
        // the client reads it; so whatever still comes is read and forgotten.
        m_socket->readAll();
        break;
    case Phase::Handshake:
    case Phase::Awaiting:
    case Phase::Done:
        // While a request waits for its answer, the next one stays in the (bounded) socket buffer.
        break;
    }
}

void HttpConnection::process()
{
    m_processQueued = false;
    for (;;) {
        if (m_phase == Phase::ReadingHead) {
            if (!readHead())
                return;
        } else if (m_phase == Phase::ReadingBody) {
            if (!readBody())
                return;
        } else {
            return;
        }
    }
}

// Reads and checks one request head. True when the phase moved on and the loop should continue.
bool HttpConnection::readHead()
{
    qsizetype end = -1;
    for (;;) {
        // Stray line breaks between requests are allowed (RFC 9112, section 2.2).
        qsizetype blank = 0;
        while (blank < m_buffer.size() && (m_buffer.at(blank) == '\r' || m_buffer.at(blank) == '\n'))
            ++blank;
        m_buffer.remove(0, blank);

        end = headEnd(m_buffer);
        if (end >= 0)
            break;
        if (!requestLineIsPlausible(m_buffer)) {
            reject(400, QStringLiteral("malformed request line"));
            return false;
        }
        if (m_buffer.size() >= maxHeadBytes) {
            reject(431, QStringLiteral("request head larger than %1 bytes").arg(maxHeadBytes));
            return false;
        }
        const QByteArray more = m_socket->read(maxHeadBytes - m_buffer.size());
        if (more.isEmpty())
            return false;
        m_buffer += more;
    }

    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end);
    const auto bad = [this](const QString& message) {
        reject(400, message);
        return false;
    };

    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return bad(QStringLiteral("empty request"));

    const QList<QByteArray> parts = lines.constFirst().split(' ');
    if (parts.size() != 3)
        return bad(QStringLiteral("malformed request line"));
    const QByteArray& method = parts.at(0);
    const QByteArray& target = parts.at(1);
    const QByteArray& version = parts.at(2);
    if (!HttpText::isToken(method) || method.size() > maxMethodBytes)
        return bad(QStringLiteral("malformed method"));
    if (!target.startsWith('/') || !std::all_of(target.begin(), target.end(), HttpText::isVisible))
        return bad(QStringLiteral("the target must be an absolute path"));
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.startsWith("HTTP/") && version.size() == 8 && version.at(6) == '.') {
            reject(505, QStringLiteral("only HTTP/1.x is served"));
            return false;
        }
        return bad(QStringLiteral("malformed version"));
    }

    Request request;
    request.method = method;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // A line without a name, or one starting with whitespace (obsolete folding), is refused
        // rather than guessed at.
        if (colon <= 0 || !HttpText::isToken(QByteArrayView(line).first(colon)))
            return bad(QStringLiteral("malformed header line"));
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!HttpText::isFieldValue(value))
            return bad(QStringLiteral("malformed header value"));
        const QByteArray name = line.left(colon).toLower();
        auto it = request.headers.find(name);
        if (it == request.headers.end())
            request.headers.insert(name, value);
        else
            *it += ", " + value;
    }

    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    request.path = QUrl::fromPercentEncoding(rawPath);
    if (question >= 0)
        request.query = QUrlQuery(QString::fromLatin1(target.mid(question + 1)));

    if (version == "HTTP/1.1" && !request.headers.contains("host"))
        return bad(QStringLiteral("HTTP/1.1 requests need a Host header"));
    if (request.headers.contains("transfer-encoding")) {
        reject(501, QStringLiteral("only Content-Length bodies are accepted"));
        return false;
    }

    qsizetype length = 0;
    if (request.headers.contains("content-length")) {
        // Repeated headers arrive joined; they must all agree.
        const QList<QByteArray> values = request.headers.value("content-length").split(',');
        QByteArray first;
        for (const QByteArray& raw : values) {
            const QByteArray value = raw.trimmed();
            if (value.isEmpty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return bad(QStringLiteral("malformed Content-Length"));
            if (!first.isEmpty() && value != first)
                return bad(QStringLiteral("conflicting Content-Length headers"));
            first = value;
        }
        const qint64 parsed = first.toLongLong();
        if (parsed > maxBodyBytes) {
            reject(413, QStringLiteral("request body larger than %1 bytes").arg(maxBodyBytes));
            return false;
        }
        length = static_cast<qsizetype>(parsed);
    }

    const QList<QByteArray> connection = commaList(request.headers.value("connection"));
    m_closeAfter = version == "HTTP/1.0" ? !connection.contains("keep-alive") : connection.contains("close");
    m_headOnly = method == "HEAD";

    if (request.headers.contains("expect")) {
        if (request.headers.value("expect").toLower() != "100-continue") {
            reject(417, QStringLiteral("only 100-continue is understood"));
            return false;
        }
        if (length > 0 && m_buffer.isEmpty() && m_socket->bytesAvailable() == 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    m_request = std::move(request);
    m_contentLength = length;
    m_phase = Phase::ReadingBody;
    return true;
}

bool HttpConnection::readBody()
{
    const qsizetype fromBuffer = std::min(m_contentLength - m_request.body.size(), m_buffer.size());
    m_request.body += m_buffer.left(fromBuffer);
    m_buffer.remove(0, fromBuffer);
    const qsizetype missing = m_contentLength - m_request.body.size();
    if (missing > 0)
        m_request.body += m_socket->read(missing);
    if (m_request.body.size() < m_contentLength)
        return false;

    m_phase = Phase::Awaiting;
    // The answer's timing belongs to the service now (it may delay or hold it on purpose).
    m_timer->stop();
    const Request request = std::exchange(m_request, {});
    Q_EMIT requestReady(request);
    return false;
}

void HttpConnection::respond(const Response& response)
{
    if (m_phase != Phase::Awaiting)
        return;
    write(response, m_closeAfter);
}

void HttpConnection::cutOff(const Response& response)
{
    if (m_phase != Phase::Awaiting)
        return;
    write(response, true, true);
}

void HttpConnection::reject(int status, const QString& message)
{
    m_buffer.clear();
    write({status, {{"Content-Type", "application/json"}}, errorBody(message)}, true);
}

void HttpConnection::write(const Response& response, bool close, bool cut)
{
    // Only final answers can be written here; anything else would break the framing.
    const int status = response.status >= 200 && response.status <= 599 ? response.status : 500;
    const bool noContent = status == 204 || status == 304;

    QByteArray out;
    out.reserve(256 + response.body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpText::reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        const QByteArray lower = name.toLower();
        if (!HttpText::isToken(name) || !HttpText::isFieldValue(value) || lower == "content-length" ||
            lower == "connection" || lower == "transfer-encoding")
            continue;
        out += name + ": " + value + "\r\n";
    }
    // A cut answer promises more body than it sends.
    const QByteArray body = cut ? response.body.left(response.body.size() / 2) : response.body;
    const qsizetype promised = cut ? std::max<qsizetype>(response.body.size(), 1) : response.body.size();
    if (!noContent || cut)
        out += "Content-Length: " + QByteArray::number(promised) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if ((!noContent || cut) && !m_headOnly)
        out += body;
    m_socket->write(out);

    if (close) {
        m_abortWhenFlushed = cut;
        m_phase = Phase::Closing;
        m_socket->readAll();
        m_timer->start(lingerTimeout);
        return;
    }
    m_phase = Phase::ReadingHead;
    m_timer->start(idleTimeout);
    // Pipelined bytes may already wait in the buffers; read them after this call has returned, so
    // an answer given from inside requestReady() does not recurse into the next request.
    if (!m_processQueued) {
        m_processQueued = true;
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
    }
}

void HttpConnection::onEncryptedBytesWritten()
{
    if (m_phase != Phase::Closing || m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0)
        return;
    // A cut answer ends without close_notify, as a crashed server's would.
    if (m_abortWhenFlushed) {
        drop();
        return;
    }
    // Everything is out. A client that has nothing more to send is closed on at once; one that
    // still talks gets the linger time to read the answer and leave by itself.
    m_socket->readAll();
    if (m_socket->bytesAvailable() == 0)
        m_timer->start(0);
}

void HttpConnection::drop()
{
    if (m_phase == Phase::Done)
        return;
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_timer->stop();
    Q_EMIT finished();
}
