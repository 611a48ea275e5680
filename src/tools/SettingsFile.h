#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

// Reads and replaces a settings file that belongs to another program, without ever leaving it
// truncated, mixed, replaced by stale content, turned from a link into a plain file, or readable by
// more people than before.
class SettingsFile {
public:
    // Bigger files are never read: settings files are small, and a huge one is not ours to edit.
    static constexpr qint64 sizeLimit = 1'048'576;

    // What the file held when it was read. A merge is computed from it, and the file is only
    // replaced while it still holds exactly this.
    struct Snapshot {
        enum class State {
            Absent,     // nothing at the path (or a link whose target does not exist yet)
            Unreadable, // not a regular file, over the size limit, not UTF-8, or the read failed
            Read,
        };
        State state = State::Absent;
        // The file's bytes when Read: at most sizeLimit bytes of valid UTF-8.
        QByteArray bytes;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // The file no longer holds what the caller read and merged from.
    class Changed : public std::exception {
    public:
        const char* what() const noexcept override
        {
            return "settings file changed while it was being edited";
        }
    };

    enum class Backup { None, Once };

    static Snapshot read(const QString& path);

    // Where the bytes of `path` live: symbolic links are followed to the final target, which may
    // not exist yet. Throws std::filesystem::filesystem_error for a loop of links.
    static QString target(const QString& path);

    // Replaces the file at `path` (or, for a link, its target) with `bytes`, atomically: a temporary
    // file beside the target is written, synced, given the old owner and permission bits (0600 for a
    // new file) and swapped with the target. Missing parent folders are created, and temporaries an
    // earlier, interrupted edit of the same file left behind are removed first.
    //
    // The file is only replaced while it holds `basis`: whatever the swap takes out of place is
    // compared with it byte for byte, and when another program saved in the meantime its file is put
    // back and Changed is thrown. With Backup::Once and an existing file, `basis` is saved beside
    // `path` with the "before-vostrelo" extension unless a backup is already there; a backup is never
    // overwritten, failing to make one does not stop the edit, and one made for an edit that then
    // gives way to another program's save is removed again.
    //
    // File-system failures throw std::filesystem::filesystem_error; the file is then untouched.
    static void replace(const QString& path, const QByteArray& bytes, const Snapshot& basis, Backup backup);

    // Removes the temporaries an interrupted edit of `path` (its target, or its backup) left
    // behind, as replace() does before it writes: for a run that finds nothing to change. Never
    // throws; what cannot be removed stays.
    static void removeLeftovers(const QString& path) noexcept;

    // The path of the backup made for `path`.
    static QString backupPath(const QString& path);

    // Called after the new content and the backup are safely on disk, right before the new file is
    // swapped into place: the moment another program's save is most likely to be lost. Tests use it
    // to save at exactly that moment; production leaves it empty.
    using RaceHook = std::function<void(const QString& path)>;
    static void setRaceHook(RaceHook hook);

    // Makes replace() take the way it takes on file systems that cannot exchange two names
    // atomically, so tests can reach it on any file system.
    static void setExchangeDisabledForTests(bool disabled);
};
