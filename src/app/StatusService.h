#pragma once

#include "platform/Clock.h"

#include "platform/BusExport.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

class Feed;

// The running copy's day on the session bus, for `vostrelo status` and status bars:
// dev.kestrune.Vostrelo /dev/kestrune/Vostrelo/Status dev.kestrune.Vostrelo.Status.Get() -> JSON.
class StatusService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.kestrune.Vostrelo.Status")
public:
    static const QString path;
    static const QString interface;

    StatusService(const Feed& feed, const Clock& clock, QObject* parent = nullptr);

    // Exports the object; false when the bus refuses.
    bool publish(QDBusConnection bus);

public Q_SLOTS:
    // The day as StatusReport JSON.
    Q_SCRIPTABLE QString Get() const;

private:
    const Feed& m_feed;
    const Clock& m_clock;
    std::optional<QDateTime> m_updatedAt;
    BusExport m_export{path};
};
