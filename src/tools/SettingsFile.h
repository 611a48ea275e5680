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
    // new file) and renamed over the target. Missing parent folders are created.
    //
    // Right before the rename the file is read again; unless it still equals `basis`, nothing is
    // replaced and Changed is thrown. With Backup::Once and an existing file, `basis` is saved
    // beside `path` with the "before-vostrelo" extension unless a backup is already there; a backup
    // is never overwritten and failing to make one does not stop the edit.
    //
    // File-system failures throw std::filesystem::filesystem_error; the file is then untouched.
    static void replace(const QString& path, const QByteArray& bytes, const Snapshot& basis, Backup backup);

    // The path of the backup made for `path`.
    static QString backupPath(const QString& path);

    // Called after the new content is safely on disk and before the check that the file is still
    // as read: the moment another program's write is most likely to be lost. Tests use it to write
    // at exactly that moment; production leaves it empty.
    using RaceHook = std::function<void(const QString& path)>;
    static void setRaceHook(RaceHook hook);
};
