#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <chrono>

class QSslSocket;
class QTimer;

// One client connection to the fake hosted service: TLS, then HTTP/1.1 requests one after another on
// the same connection (keep-alive, as QNetworkAccessManager expects), each answered before the next
// is read. Everything the client sends is bounded: the head, the body (Content-Length only; chunked
// bodies are refused), and the time it may stay silent. Malformed input is answered with a 4xx and
// the connection is closed, so a confused client cannot desynchronise a later request.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        // Percent-decoded, without the query.
        QString path;
        QUrlQuery query;
        // Names in lower case; repeated headers joined with ", ".
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    struct Response {
        int status = 200;
        // Sent as given, after validation; Content-Length and Connection are added here.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024 * 1024;
    // How long a client may stay silent: during the handshake, inside a request, or between requests.
    static constexpr std::chrono::milliseconds idleTimeout{30000};
    // After a closing answer, how long the client gets to read it and close its side first.
    static constexpr std::chrono::milliseconds lingerTimeout{1000};

    // Takes ownership of `socket` (already connected, not yet encrypted) and starts the handshake.
    HttpConnection(QSslSocket* socket, const QSslConfiguration& tls, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Answers the request last announced by requestReady(). Ignored when none is waiting.
    void respond(const Response& response);
    // Closes the connection at once without answering, as a crashed server would. Beware that HTTP
    // clients may resend a request whose connection closed before any answer came (QNetworkAccessManager
    // does, POST included, a few times per connection).
    void drop();
    // Starts the answer, then closes the connection before its body is complete, as a server that
    // dies mid-answer. Unlike drop(), no client can take this for an unsent request and resend it.
    void cutOff(const Response& response);

Q_SIGNALS:
    // A complete request has been read; nothing more is read until respond() or drop().
    void requestReady(const HttpConnection::Request& request);
    // The connection is over; emitted once. The owner deletes the object later.
    void finished();

private:
    enum class Phase { Handshake, ReadingHead, ReadingBody, Awaiting, Closing, Done };

    void process();
    bool readHead();
    bool readBody();
    void reject(int status, const QString& message);
    void write(const Response& response, bool close, bool cut = false);
    void onEncryptedBytesWritten();
    void onReadyRead();
    void finish();

    QSslSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    Phase m_phase = Phase::Handshake;
    QByteArray m_buffer;
    Request m_request;
    qsizetype m_contentLength = 0;
    bool m_closeAfter = false;
    bool m_headOnly = false;
    bool m_processQueued = false;
    bool m_closeRequested = false;
    bool m_abortWhenFlushed = false;
};
