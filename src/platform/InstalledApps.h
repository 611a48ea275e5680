#pragma once

#include <QString>
#include <QStringList>

// Whether an application is installed, the way this system installs applications. A Mac keeps
// bundles ("Name.app") in an Applications folder; a Linux desktop lists applications as desktop
// entries in the XDG data dirs, and command-line installs leave an executable on PATH.
namespace InstalledApps {

// Where to look. Every list may be empty.
struct Places {
    // Folders holding "Name.app" bundles.
    QStringList bundles;
    // "applications" folders holding "*.desktop" entries.
    QStringList desktopEntries;
    // Folders of executables.
    QStringList path;
};

// The folder the caller passes as "the Applications folder": "/Applications" on macOS, none
// elsewhere.
QString applicationsFolder();

// This system's places. `applications` is a bundle folder (checked wherever it is given); off
// macOS the XDG data dirs and PATH of the environment are added.
Places system(const QString& applications);

// True when one of `names` (display names such as "Antigravity IDE") is installed in `places`:
// a bundle "Antigravity IDE.app"; a desktop entry "antigravity-ide.desktop", also with a
// reverse-DNS prefix ("com.example.antigravity-ide.desktop") and in any letter case; or an
// executable file "antigravity-ide" on the path.
bool any(const Places& places, const QStringList& names);

} // namespace InstalledApps
