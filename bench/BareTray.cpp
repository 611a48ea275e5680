// The floor for the idle measurement: a bare Qt tray program with a menu that reads the local
// activity service every 10 s through QNetworkAccessManager, as the program does while signed out.
//   bare_tray [SECONDS]     the poll's interval, 10 unless given (30 is the signed-in floor)
//   bare_tray SECONDS --https https://127.0.0.1:PORT/PATH --ca FILE.pem
//                           the same job over TLS: GETs that address instead, trusting only the
//                           authorities in the file (the hosted service's stand-in)

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSslConfiguration>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

struct Poll {
    int seconds = 10;
    QUrl url{QStringLiteral("http://127.0.0.1:3119/api/activity")};
    QString caFile;
    QList<QSslCertificate> authorities;
};

// An https address on 127.0.0.1, or nothing.
bool readHttps(const QString& address, const QString& caFile, Poll& poll)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.size() > 2048 || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host() != QLatin1String("127.0.0.1") || !url.userInfo().isEmpty() || caFile.isEmpty())
        return false;
    poll.url = url;
    poll.caFile = caFile;
    return true;
}

// A small file holding at least one PEM certificate. Needs the application: the TLS backend
// loads with the first certificate.
bool readAuthorities(Poll& poll)
{
    QFile file(poll.caFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 256 * 1024)
        return false;
    poll.authorities = QSslCertificate::fromData(file.read(256 * 1024), QSsl::Pem);
    return !poll.authorities.isEmpty();
}

bool parse(const QStringList& arguments, Poll& poll)
{
    if (arguments.size() != 1 && arguments.size() != 2 && arguments.size() != 6)
        return false;
    if (arguments.size() > 1) {
        bool ok = false;
        poll.seconds = arguments.at(1).toInt(&ok);
        if (!ok || poll.seconds < 1 || poll.seconds > 3600)
            return false;
    }
    if (arguments.size() == 6) {
        const qsizetype https = arguments.indexOf(QStringLiteral("--https"));
        const qsizetype ca = arguments.indexOf(QStringLiteral("--ca"));
        if (https < 2 || ca < 2 || https % 2 != 0 || ca % 2 != 0 || https == ca)
            return false;
        return readHttps(arguments.at(https + 1), arguments.at(ca + 1), poll);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the display is opened, so a bad command line is told so without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    Poll setup;
    if (!parse(arguments, setup)) {
        std::fprintf(stderr, "usage: bare_tray [SECONDS from 1 to 3600 [--https https://127.0.0.1:PORT/PATH "
                             "--ca FILE.pem]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!setup.caFile.isEmpty() && !readAuthorities(setup)) {
        std::fprintf(stderr, "bare_tray: --ca needs a PEM file of at most 256 KiB with a certificate\n");
        return 2;
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkMagenta);
    QSystemTrayIcon tray{QIcon(pixmap)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    QWidget panel;
    panel.resize(340, 640);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    else
        panel.show();

    QNetworkAccessManager network;
    const auto poll = [&network, &setup] {
        QNetworkRequest request(setup.url);
        if (!setup.authorities.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // Added to the defaults, as the program trusts a stand-in's authority.
            tls.addCaCertificates(setup.authorities);
            request.setSslConfiguration(tls);
        }
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            reply->readAll();
            reply->deleteLater();
        });
    };
    QTimer timer;
    timer.setInterval(setup.seconds * 1000);
    QObject::connect(&timer, &QTimer::timeout, &app, poll);
    timer.start();
    poll();
    return app.exec();
}
