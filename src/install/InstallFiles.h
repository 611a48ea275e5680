#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file work of an install: the old copy into the trash, the new one in its place, and the
// menu entry and icon that make the desktop know it. Plain file operations on no object's thread,
// so the move can run them off the event loop.
namespace InstallFiles {

// A copy larger than this is not ours (the AppImage is a few tens of megabytes).
constexpr qint64 maxCopyBytes = qint64(2) * 1024 * 1024 * 1024;

// Moves whatever is at `path` to the freedesktop trash, where the user can get it back. True when
// nothing is there or it was trashed.
bool trash(const QString& path);

// Copies the file `source` to `destination` whole or not at all: written under a temporary name
// in the destination's folder, synced, then renamed over. The copy is executable by its owner
// whatever the source's permissions. Answers a reason when it fails; nothing is left behind then.
std::optional<QString> copy(const QString& source, const QString& destination);

// The menu entry for the program at `exec`: its name, icon and the vostrelo: link handler.
// Empty when `exec` cannot be written into an entry.
QByteArray menuEntry(const QString& exec);
QString menuEntryPath(const QString& dataHome);
QString iconPath(const QString& dataHome);

// Writes the menu entry and the scalable icon below `dataHome`, each whole or not at all.
std::optional<QString> registerEntry(const QString& exec, const QString& dataHome);

// What placing a copy came to.
struct Placed {
    // Empty when the copy is in place.
    QString problem;
    // Why the menu entry could not be written; the copy still runs without it.
    QString entryProblem;
};

// The whole placement in its order: trash what is at `destination`, copy `source` there, register
// the entry. Stops at the first failure of the first two.
Placed place(const QString& source, const QString& destination, const QString& dataHome);

} // namespace InstallFiles
