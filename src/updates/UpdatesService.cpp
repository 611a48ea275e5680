/*
 * Puts the updater's "check now" command and its current phase on the session bus. publish gives
 * this object to the BusExport built for the fixed path. CheckNow forwards straight to Updates.
 * Phase turns each Updates phase into the lowercase word that the interface advertises.
 */
#include "UpdatesService.h"

#include "updates/Updates.h"

const QString UpdatesService::path = QStringLiteral("/dev/kestrune/Vostrelo/Updates");
const QString UpdatesService::interface = QStringLiteral("dev.kestrune.Vostrelo.Updates");

UpdatesService::UpdatesService(Updates& updates, QObject* parent)
    : QObject(parent)
    , m_updates(updates)
{}

bool UpdatesService::publish(QDBusConnection bus)
{
    // The connection is moved in, and the result of the export is returned unchanged, so false
    // means the bus refused the object.
    return m_export.publish(std::move(bus), this);
}

void UpdatesService::CheckNow()
{
    m_updates.checkNow();
}

QString UpdatesService::Phase() const
{
    switch (m_updates.phase()) {
    case Updates::Phase::Idle:
        return QStringLiteral("idle");
    case Updates::Phase::Checking:
        return QStringLiteral("checking");
    case Updates::Phase::Found:
        return QStringLiteral("found");
    case Updates::Phase::UpToDate:
        return QStringLiteral("up-to-date");
    case Updates::Phase::Failed:
        return QStringLiteral("failed");
    case Updates::Phase::Downloading:
        return QStringLiteral("downloading");
    case Updates::Phase::Verifying:
        return QStringLiteral("verifying");
    case Updates::Phase::Installing:
        return QStringLiteral("installing");
    case Updates::Phase::Installed:
        return QStringLiteral("installed");
    case Updates::Phase::Opened:
        return QStringLiteral("opened");
    }
    // Reached only if phase() returns a value outside the listed enumerators; bus callers then
    // read "idle" rather than an empty string.
    return QStringLiteral("idle");
}
