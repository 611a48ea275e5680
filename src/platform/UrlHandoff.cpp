#include "UrlHandoff.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorolocalsocket.h>

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds answerBound{2000};

} // namespace

UrlHandoff::UrlHandoff(QObject* parent)
    : QObject(parent)
{}

UrlHandoff::~UrlHandoff() = default;

QString UrlHandoff::socketPath()
{
    // The runtime folder belongs to the user alone (0700); /tmp is the fallback where there is none.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/vostrelo.sock");
    return QDir::tempPath() + QStringLiteral("/vostrelo-%1.sock").arg(::getuid());
}

bool UrlHandoff::acceptable(const QString& url)
{
    if (url.isEmpty() || url.toUtf8().size() > maxUrlBytes)
        return false;
    if (!url.startsWith(QLatin1String("vostrelo:")))
        return false;
    for (const QChar c : url) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

bool UrlHandoff::listen(const QString& path)
{
    if (listening())
        return true;
    delete m_server;
    m_server = nullptr;
    // A live copy answers at once (local connections complete or fail immediately). Ask first:
    // listening with access options replaces whatever file has the name, a live copy's included.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.state() != QLocalSocket::UnconnectedState)
        return false;
    // What is left is nobody's: a file left behind by a copy that crashed.
    QLocalServer::removeServer(path);

    m_server = new QLocalServer(this);
    // Only this user may hand us a sign-in redirect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(4);
    connect(m_server, &QLocalServer::newConnection, this, &UrlHandoff::onConnection);
    return m_server->listen(path);
}

bool UrlHandoff::listening() const
{
    return m_server && m_server->isListening();
}

void UrlHandoff::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its line is dropped.
        QTimer::singleShot(answerBound, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxUrlBytes + 1) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QString url = QString::fromUtf8(socket->readLine(maxUrlBytes + 2)).trimmed();
            socket->write("ok\n");
            socket->disconnectFromServer();
            if (acceptable(url))
                Q_EMIT urlReceived(url);
        });
    }
}

QCoro::Task<bool> UrlHandoff::send(QString url, QString path)
{
    if (!acceptable(url))
        co_return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    auto coSocket = qCoro(socket);
    auto connected = coSocket.waitForConnected(answerBound);
    if (!co_await connected)
        co_return false;
    socket.write(url.toUtf8() + '\n');
    auto written = coSocket.waitForBytesWritten(answerBound);
    if (!co_await written)
        co_return false;
    auto line = coSocket.readLine(16, answerBound);
    const QByteArray answer = co_await line;
    co_return answer.startsWith("ok");
}
