#pragma once

#include "platform/BusExport.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class Updates;

// The panel's "Check for updates" on the session bus, for the desktop and for scripts:
// dev.kestrune.Vostrelo /dev/kestrune/Vostrelo/Updates dev.kestrune.Vostrelo.Updates
//   CheckNow()  opens the update window with a fresh check (or the update a scheduled check found)
//   Phase()     what the window shows: idle, checking, found, up-to-date, failed, downloading,
//               verifying, installing, installed, opened
// Installing stays a click in the window.
class UpdatesService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.kestrune.Vostrelo.Updates")
public:
    static const QString path;
    static const QString interface;

    explicit UpdatesService(Updates& updates, QObject* parent = nullptr);

    // Exports the object; false when the bus refuses.
    bool publish(QDBusConnection bus);

public Q_SLOTS:
    Q_SCRIPTABLE void CheckNow();
    Q_SCRIPTABLE QString Phase() const;

private:
    Updates& m_updates;
    BusExport m_export{path};
};
