#pragma once

#include <QString>

#include <optional>
#include <span>

// Where an installed copy of the program lives. The macOS program knows one place, the
// Applications folders; on Linux a package installs under a system prefix and a user installs
// into the home directory's own application folders.
namespace InstallLocation {

// One place an installed copy may live: a system prefix, or a folder inside the home directory.
struct Folder {
    QStringView path;
    bool inHome = false;
};

// Every applications location, in one table.
std::span<const Folder> applicationsFolders();

// True when the executable at `path` sits in an applications location. The path is made absolute
// and clean and its symbolic links are resolved (a link in ~/.local/bin to a build folder does not
// count; a link in the build folder to /usr/bin/vostrelo does). Absent means false.
bool isInApplications(const std::optional<QString>& path, const QString& home);
bool isInApplications(const std::optional<QString>& path);

} // namespace InstallLocation
