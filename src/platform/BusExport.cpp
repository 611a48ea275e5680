/*
 * Registers an object's scriptable slots at a fixed path on a D-Bus connection and unregisters
 * them on destruction, but only once publish has succeeded.
 */
#include "BusExport.h"

BusExport::BusExport(QString path)
    : m_path(std::move(path))
{}

BusExport::~BusExport()
{
    if (m_bus)
        m_bus->unregisterObject(m_path);
}

bool BusExport::publish(QDBusConnection bus, QObject* object)
{
    if (!bus.isConnected() || !bus.registerObject(m_path, object, QDBusConnection::ExportScriptableSlots))
        return false;
    m_bus = bus;
    return true;
}
