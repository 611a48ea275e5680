// The baseline for the idle measurement: a bare Qt tray program with a panel-sized window.

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkMagenta);
    QSystemTrayIcon tray{QIcon(pixmap)};
    QWidget panel;
    panel.resize(340, 480);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    else
        panel.show();
    return app.exec();
}
