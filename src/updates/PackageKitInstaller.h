#pragma once

#include "updates/PackageInstaller.h"

#include <QDBusConnection>

class Browser;

// Installs a .deb through PackageKit (org.freedesktop.PackageKit on the system bus: a transaction's
// InstallFiles, which asks for the administrator's password through the desktop's own prompt).
// Where PackageKit is missing, or will not take the job, the package is opened with the desktop's
// software installer instead.
class PackageKitInstaller final : public PackageInstaller {
public:
    static const QString service;

    // `bus` is the system bus in the program; tests pass a private bus with a stand-in service.
    // `desktop` opens a local file with the desktop's handler for its type (DesktopFiles; the web
    // browser would refuse a package).
    PackageKitInstaller(QDBusConnection bus, Browser& desktop);

    QCoro::Task<Outcome> install(QString file) override;

private:
    QCoro::Task<bool> present();
    // Empty when PackageKit would not start a transaction.
    QCoro::Task<QString> createTransaction();
    Outcome openedWithDesktop(const QString& file);

    QDBusConnection m_bus;
    Browser& m_desktop;
};
