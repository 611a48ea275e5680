#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class QLocalServer;

// Hands a vostrelo: URL from the short-lived copy the browser starts to the copy already running,
// over a local socket only this user can open.
class UrlHandoff final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxUrlBytes = 4096;

    explicit UrlHandoff(QObject* parent = nullptr);
    ~UrlHandoff() override;

    // The socket's full path: in the user's runtime folder when there is one.
    static QString socketPath();
    // Whether the text is a URL worth handing over: our scheme, bounded, no control characters.
    static bool acceptable(const QString& url);

    // Starts listening. False when another copy is already listening; a later call may try again.
    bool listen(const QString& path = socketPath());
    bool listening() const;
    // Sends one URL to the running copy; false when none answers in time.
    static QCoro::Task<bool> send(QString url, QString path = socketPath());

Q_SIGNALS:
    void urlReceived(const QString& url);

private:
    void onConnection();
    QLocalServer* m_server = nullptr;
};
