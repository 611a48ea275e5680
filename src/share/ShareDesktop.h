#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class Browser;

// Where a saved or rendered card goes on this desktop, over the session bus: the file manager, the
// phone bridge (KDE Connect, GSConnect) and the "open with" chooser, each with a plain fallback. Calls never
// wait: each answers through its callback on the main thread, once.
class ShareDesktop final : public QObject {
    Q_OBJECT
public:
    // The web pages the share rows open, and the product site the X post links to.
    struct Pages {
        QUrl instagram{QStringLiteral("https://www.instagram.com/")};
        QUrl linkedin{QStringLiteral("https://www.linkedin.com/feed/")};
        QUrl facebook{QStringLiteral("https://www.facebook.com/")};
        QUrl xIntent{QStringLiteral("https://x.com/intent/tweet")};
    };
    // X's post intent with `text` and then `url`, both percent-encoded.
    static QUrl xPost(const QUrl& site);

    // Local files and folders open through `openLocal`, the desktop's default handler unless given.
    using Opener = std::function<bool(const QUrl&)>;
    ShareDesktop(Browser& browser, QDBusConnection bus, Opener openLocal = {}, QObject* parent = nullptr);

    // Selects the file in the file manager (org.freedesktop.FileManager1); opens its folder when no
    // file manager answers.
    void reveal(const QString& file);
    // Sends the file to the first reachable paired phone of KDE Connect, else of GSConnect;
    // `done(false)` when there is no bridge or no such phone.
    void sendToPhone(const QString& file, std::function<void(bool)> done);
    // The desktop's "open with" chooser (xdg-desktop-portal); else the file's default application.
    void openWith(const QString& file);
    // A web page in the default browser; nothing for an address that is not http(s).
    void openPage(const QUrl& url);

private:
    void sendWithKdeConnect(const QString& file, std::function<void(bool)> done);
    void sendWithGsConnect(const QString& file, std::function<void(bool)> done);

    Browser& m_browser;
    QDBusConnection m_bus;
    Opener m_openLocal;
};
