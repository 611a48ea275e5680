#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

class QObject;

// One object of ours on a bus at a path, with its scriptable slots as methods, for as long as the
// export lives: the owner keeps one as a member and the object leaves the bus with it.
class BusExport {
public:
    explicit BusExport(QString path);
    ~BusExport();
    BusExport(const BusExport&) = delete;
    BusExport& operator=(const BusExport&) = delete;

    // False when the bus is not connected or refuses the path.
    bool publish(QDBusConnection bus, QObject* object);

private:
    QString m_path;
    std::optional<QDBusConnection> m_bus;
};
