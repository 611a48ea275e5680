#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A loopback stand-in for the local activity service. A person runs it so the program has a day to
// show on first start; tests run it in-process as the real local service and steer what it answers.
//
// It speaks just enough HTTP/1.1 for one request per connection: every answer closes the connection,
// so there is no keep-alive or pipelining state to get wrong. Everything a client sends is bounded
// (head size, idle time, number of connections), so garbage or a silent client cannot grow memory.
class DemoActivityService : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    static constexpr int maxConnections = 128;
    static constexpr double defaultCycleSeconds = 20.0;
    static constexpr int limitMinutes = 120;

    explicit DemoActivityService(QObject* parent = nullptr);
    ~DemoActivityService() override;

    // Listens on 127.0.0.1 only; 0 picks any free port. Also restarts the moving day's clock.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // http://127.0.0.1:<port>/api/activity
    QUrl url() const;
    QString errorString() const;

    // The day that moves pet -> sleepy -> vampire, one stage per `cycleSeconds`, then starts over.
    // Pure so tests can look at any moment without waiting for it. `checkedAt` (seconds since the
    // epoch) fills the token source's "checked"; without it the field is null, which the service
    // allows for a source that has not finished a scan.
    static QByteArray movingDay(qint64 elapsedMs, double cycleSeconds,
                                std::optional<qint64> checkedAt = std::nullopt);

    // Seconds per stage of the built-in moving day. Not finite or not positive falls back to the
    // default.
    void setCycleSeconds(double seconds);
    double cycleSeconds() const { return m_cycleSeconds; }

    // Day sources, one at a time: the built-in moving day unless a file or a scripted answer was
    // set last.
    // Serves this file's bytes as given, re-read at every request so it can be edited live.
    // Unreadable, not a regular file or larger than maxFileBytes answers 500 with a JSON error.
    void setFile(const QString& path);
    // Answers with exactly this status and body, whatever they are, so tests can feed the program
    // errors and broken JSON. A status outside 100..999 cannot be written in a status line and is
    // sent as 500.
    void setResponse(int status, const QByteArray& body);
    // Back to the built-in moving day.
    void clearScript();

    // Test controls.
    // GET requests for the activity path received so far, held ones included.
    int requestCount() const { return m_requestCount; }
    // While held, requests for the activity path are read and counted but left unanswered.
    // Turning it off does not answer the ones already held; releaseHeld() does.
    void setHold(bool hold);
    bool isHeld() const { return m_hold; }
    // Answers every held request, oldest first, with what the current source answers now.
    void releaseHeld();
    int heldCount() const { return static_cast<int>(m_held.size()); }
    // Open client connections, held ones included.
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // How long a connection may take to deliver its request head (or to take its answer) before it
    // is dropped. Wall-clock time: this is a dev tool, not part of the program's logic.
    void setIdleTimeout(std::chrono::milliseconds timeout);

Q_SIGNALS:
    // A GET for the activity path has been read (before it is answered or held); requestCount()
    // already includes it.
    void requestReceived();

private:
    enum class Source { Moving, File, Scripted };
    enum class Phase { Reading, Held, Answered };

    struct Connection {
        QByteArray head;
        Phase phase = Phase::Reading;
        QTimer* deadline = nullptr;
    };

    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onBytesWritten(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    void handleHead(QTcpSocket* socket, const QByteArray& head);
    void respond(QTcpSocket* socket, const Answer& answer);
    Answer currentAnswer() const;
    Answer fileAnswer() const;

    QTcpServer* m_server = nullptr;
    QString m_error;
    QElapsedTimer m_started;
    QHash<QTcpSocket*, Connection> m_connections;
    std::vector<QTcpSocket*> m_held;

    Source m_source = Source::Moving;
    double m_cycleSeconds = defaultCycleSeconds;
    QString m_file;
    int m_scriptedStatus = 200;
    QByteArray m_scriptedBody;

    int m_requestCount = 0;
    bool m_hold = false;
    std::chrono::milliseconds m_idleTimeout = std::chrono::seconds(5);
};
