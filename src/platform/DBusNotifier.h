#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QHash>

// Notifications through the desktop's org.freedesktop.Notifications server on the session bus.
// The freedesktop protocol has no permission model: notifications count as authorized exactly when
// a server answers on the bus.
class DBusNotifier final : public Notifier {
public:
    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<bool> authorized() override;
    QCoro::Task<> requestAuthorization() override;
    QCoro::Task<> add(Notification notification) override;

    static const QString service;
    static const QString path;
    static const QString interface;

private:
    QDBusConnection m_bus;
    // Server ids of the notifications we posted, so a repeat of one identifier replaces the
    // earlier bubble instead of stacking a second one.
    QHash<QString, uint> m_posted;
};
