#include "InstallLocation.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace InstallLocation {

namespace {

constexpr std::array<Folder, 4> table{{
    // Where a package (.deb, a distribution's own) installs.
    {u"/usr/", false},
    {u"/opt/", false},
    // Where a user installs for themselves.
    {u"/Applications/", true},
    {u"/.local/", true},
}};

} // namespace

std::span<const Folder> applicationsFolders()
{
    return table;
}

bool isInApplications(const std::optional<QString>& path, const QString& home)
{
    if (!path || path->isEmpty())
        return false;
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(*path) ? *path : QDir::current().absoluteFilePath(*path));
    // A location that no longer exists keeps its written path: it cannot be a link anywhere.
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    const QString where = resolved.isEmpty() ? clean : resolved;
    // The home directory may itself be reached through a link (/home -> /var/home).
    const QString homeResolved = home.isEmpty() ? QString() : QFileInfo(home).canonicalFilePath();
    const QString cleanHome =
        homeResolved.isEmpty() ? (home.isEmpty() ? QString() : QDir::cleanPath(home)) : homeResolved;
    for (const Folder& folder : table) {
        if (folder.inHome) {
            if (cleanHome.isEmpty() || cleanHome == QLatin1String("/"))
                continue;
            if (where.startsWith(cleanHome + folder.path.toString()))
                return true;
        } else if (where.startsWith(folder.path)) {
            return true;
        }
    }
    return false;
}

bool isInApplications(const std::optional<QString>& path)
{
    return isInApplications(path, QDir::homePath());
}

} // namespace InstallLocation
