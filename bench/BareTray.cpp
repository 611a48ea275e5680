// The floor for the idle measurement: a bare Qt tray program with a menu that reads the local
// activity service every 10 s through QNetworkAccessManager, as the program does while signed out.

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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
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
    timer.setInterval(10000);
    QObject::connect(&timer, &QTimer::timeout, &app, poll);
    timer.start();
    poll();
    return app.exec();
}
