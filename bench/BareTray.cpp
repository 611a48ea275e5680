// The floor for the idle measurement: a bare Qt tray program with a menu that reads the local
// activity service every 10 s through QNetworkAccessManager, as the program does while signed out.
//   bare_tray [SECONDS]     the poll's interval, 10 unless given (30 is the signed-in floor)

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int seconds = 10;
    if (argc > 1) {
        bool ok = false;
        seconds = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (argc > 2 || !ok || seconds < 1 || seconds > 3600) {
            std::fprintf(stderr, "usage: bare_tray [SECONDS from 1 to 3600]\n");
            return 2;
        }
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
    const auto poll = [&network] {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:3119/api/activity")));
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            reply->readAll();
            reply->deleteLater();
        });
    };
    QTimer timer;
    timer.setInterval(seconds * 1000);
    QObject::connect(&timer, &QTimer::timeout, &app, poll);
    timer.start();
    poll();
    return app.exec();
}
