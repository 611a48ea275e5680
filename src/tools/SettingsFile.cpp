#include "SettingsFile.h"

#include <QByteArrayView>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The most links followed before a path is taken to be a loop (Linux's own limit).
constexpr int maxLinkHops = 40;

// The tag in the names of our temporary files: ".<name>.vostrelo-XXXXXX" beside the file.
constexpr std::string_view temporaryTag = ".vostrelo-";

SettingsFile::RaceHook& raceHook()
{
    static SettingsFile::RaceHook hook;
    return hook;
}

bool& exchangeDisabled()
{
    static bool disabled = false;
    return disabled;
}

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

[[noreturn]] void fail(const char* what, const std::string& path, int error)
{
    throw fs::filesystem_error(what, fs::path(path), std::error_code(error, std::generic_category()));
}

// Closes a descriptor on every way out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now and reports whether the kernel accepted the last writes.
    bool close()
    {
        if (m_fd < 0)
            return true;
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A temporary file beside its destination; removed again unless it was renamed into place.
class TemporaryFile {
public:
    // Creates "<folder>/.<name>.vostrelo-XXXXXX", readable by no one the file itself does not let
    // read it: mkstemp's 0600 narrowed to `mode` before a byte is written. Throws when the folder
    // takes no new files.
    TemporaryFile(const std::string& destination, mode_t mode)
    {
        const fs::path to(destination);
        std::string name(1, '.');
        name += to.filename().string();
        name += temporaryTag;
        name += "XXXXXX";
        m_path = (to.parent_path() / name).string();
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            fail("cannot create a temporary file", m_path, errno);
        (void)::fchmod(m_fd, mode & 0600);
    }
    ~TemporaryFile()
    {
        close();
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Closes now and reports whether the kernel accepted the writes.
    bool close()
    {
        if (m_fd < 0)
            return true;
        return ::close(std::exchange(m_fd, -1)) == 0;
    }
    void keep() { m_kept = true; }
    bool kept() const { return m_kept; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_kept = false;
};

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Gives the temporary file the owner and mode of the file it replaces. The owner goes first: a
// change of owner clears set-id bits. Both are best effort: without privileges a file owned by
// someone else cannot be given back to them, and the edit still goes ahead; but then the group bits
// would open the file to our own group instead of the file's, so they are dropped.
void adopt(int fd, const struct stat* original, mode_t mode)
{
    if (original && (original->st_uid != ::geteuid() || original->st_gid != ::getegid()))
        (void)::fchown(fd, original->st_uid, original->st_gid);
    struct stat now;
    if (original && (::fstat(fd, &now) != 0 || now.st_gid != original->st_gid))
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    // fchmod ignores the umask, so the bits come out exactly as they were.
    (void)::fchmod(fd, mode);
}

void syncFolder(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

// The identity of a file we made, so that we only ever remove that same file again.
struct Made {
    dev_t device;
    ino_t inode;
};

// Saves what the file held before its first edit. Written in full to a temporary file first and
// then linked into place, which fails if a backup already exists: a crash never leaves a truncated
// backup, and an existing backup is never replaced. Every failure is ignored; the backup made, if
// any, is returned.
std::optional<Made> makeBackup(const std::string& backup, const QByteArray& bytes,
                               const struct stat& original, mode_t mode)
{
    struct stat existing;
    if (::lstat(backup.c_str(), &existing) == 0 || errno != ENOENT)
        return std::nullopt;
    try {
        TemporaryFile temp(backup, mode);
        if (!writeAll(temp.fd(), bytes))
            return std::nullopt;
        adopt(temp.fd(), &original, mode);
        struct stat made;
        if (::fsync(temp.fd()) != 0 || ::fstat(temp.fd(), &made) != 0 || !temp.close())
            return std::nullopt;
        if (::link(temp.path().c_str(), backup.c_str()) != 0)
            return std::nullopt;
        return Made{made.st_dev, made.st_ino};
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

// Removes a backup made for an edit that did not happen, unless something else took its place.
void dropBackup(const std::string& backup, const Made& made)
{
    struct stat st;
    if (::lstat(backup.c_str(), &st) == 0 && st.st_dev == made.device && st.st_ino == made.inode)
        ::unlink(backup.c_str());
}

// Whether `name` is one of our temporaries of `file`: ".<file>.vostrelo-" and the six letters or
// digits mkstemp puts in place of XXXXXX.
bool isTemporaryOf(std::string_view name, std::string_view file)
{
    const size_t head = 1 + file.size() + temporaryTag.size();
    if (name.size() != head + 6 || !name.starts_with('.') || name.substr(1, file.size()) != file ||
        name.substr(1 + file.size(), temporaryTag.size()) != temporaryTag)
        return false;
    for (const char c : name.substr(head)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A run killed between writing its temporary and swapping it into place leaves it behind, up to a
// megabyte holding the user's settings and device key; the next edit of the same file clears them
// away. Only regular files of ours with our exact names go, and a link is removed as a name, never
// followed.
void removeStaleTemporaries(const std::string& file)
{
    const fs::path at(file);
    const std::string name = at.filename().string();
    fs::path folder = at.parent_path();
    if (folder.empty())
        folder = fs::path(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            stale.emplace_back(entry->d_name);
    }
    for (const std::string& entry : stale)
        (void)::unlinkat(dirFd, entry.c_str(), 0);
    ::closedir(dir);
}

// What a descriptor reads: at most SettingsFile::sizeLimit bytes of valid UTF-8.
SettingsFile::Snapshot readOpen(int fd)
{
    using State = SettingsFile::Snapshot::State;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > SettingsFile::sizeLimit)
        return {State::Unreadable, {}};

    // The file may grow after fstat; never hold more than one byte past the limit.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > SettingsFile::sizeLimit)
                return {State::Unreadable, {}};
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, SettingsFile::sizeLimit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {State::Unreadable, {}};
        }
        if (n == 0)
            break;
        used += n;
    }
    bytes.truncate(used);
    if (!QByteArrayView(bytes).isValidUtf8())
        return {State::Unreadable, {}};
    return {State::Read, std::move(bytes)};
}

// What a path reads; `flags` may add O_NOFOLLOW. Non-blocking, so a FIFO planted at the path cannot
// hang the caller in open().
SettingsFile::Snapshot readPath(const std::string& path, int flags)
{
    using State = SettingsFile::Snapshot::State;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags));
    if (fd.get() < 0)
        return {(errno == ENOENT || errno == ENOTDIR) ? State::Absent : State::Unreadable, {}};
    return readOpen(fd.get());
}

bool exchangeUnsupported(int error)
{
    // EINVAL: the file system has no exchange (or no no-replace rename); ENOSYS: the kernel has
    // neither.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The way that works everywhere: check, then rename. It leaves a window between the two.
void checkAndRename(const QString& path, const TemporaryFile& temp, const std::string& destination,
                    const SettingsFile::Snapshot& basis)
{
    if (SettingsFile::read(path) != basis)
        throw SettingsFile::Changed();
    if (::rename(temp.path().c_str(), destination.c_str()) != 0)
        fail("cannot replace the settings file", destination, errno);
}

// Puts a new file where there was none, failing if one appeared in the meantime.
// Returns whether `temp` now is the file (its name must then be kept).
bool placeNew(const QString& path, const TemporaryFile& temp, const std::string& destination,
              const SettingsFile::Snapshot& basis)
{
    if (!exchangeDisabled()) {
        if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            throw SettingsFile::Changed();
        if (!exchangeUnsupported(errno))
            fail("cannot create the settings file", destination, errno);
        // A hard link cannot replace an existing name either; the temporary's own name goes away
        // afterwards and leaves the file behind.
        if (::link(temp.path().c_str(), destination.c_str()) == 0)
            return false;
        if (errno == EEXIST)
            throw SettingsFile::Changed();
    }
    checkAndRename(path, temp, destination, basis);
    return true;
}

// Puts back the file another program saved, which the swap took out of place and which now sits
// under the temporary's name. If that program saved once more while our file was in place, the
// put-back takes its newer save out in turn: that one goes back as well, until what comes out is
// our own file or one of theirs we already put back, which their newer save replaced.
void putBack(TemporaryFile& temp, const std::string& destination, const Made& ours)
{
    constexpr int maxRounds = 8;
    std::vector<Made> placed;
    for (int round = 0;; ++round) {
        struct stat st;
        if (::lstat(temp.path().c_str(), &st) == 0)
            placed.push_back(Made{st.st_dev, st.st_ino});
        if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0 ||
            round == maxRounds) {
            // Their save sits under the temporary's name: never remove it.
            temp.keep();
            fail("cannot put back a settings file another program saved; it is kept as", temp.path(),
                 round == maxRounds ? EAGAIN : errno);
        }
        if (::lstat(temp.path().c_str(), &st) != 0)
            return;
        const auto same = [&st](const Made& m) { return m.device == st.st_dev && m.inode == st.st_ino; };
        if (same(ours) || std::any_of(placed.begin(), placed.end(), same))
            return;
    }
}

// Swaps the new file into place and checks that what came out is exactly what the merge was made
// from. If another program saved in the meantime — by renaming its own file into place or by
// writing into the old one — its file goes back and Changed is thrown.
//
// One window remains: a program that opened the old file before the swap and writes into it after
// the comparison writes into a file that is no longer in place, and its change is lost. Closing it
// would need that program to take part (a lock both sides honour); none of the tools whose files
// these are takes one, and no advisory lock binds an editor. The window is the time to read and
// compare at most a megabyte, against the whole merge, backup and sync before.
// Returns whether `temp` now is the file (its name must then be kept).
bool exchange(const QString& path, TemporaryFile& temp, const std::string& destination,
              const SettingsFile::Snapshot& basis)
{
    if (exchangeDisabled()) {
        checkAndRename(path, temp, destination, basis);
        return true;
    }
    struct stat made;
    if (::lstat(temp.path().c_str(), &made) != 0)
        fail("cannot replace the settings file", temp.path(), errno);
    const Made ours{made.st_dev, made.st_ino};
    if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT)
            throw SettingsFile::Changed(); // removed by someone else since it was read
        if (!exchangeUnsupported(errno))
            fail("cannot replace the settings file", destination, errno);
        checkAndRename(path, temp, destination, basis);
        return true;
    }
    // The temporary's name now holds what was in place; a link put there is not followed.
    if (readPath(temp.path(), O_NOFOLLOW) == basis)
        return false; // the old file goes with the temporary's name
    putBack(temp, destination, ours);
    throw SettingsFile::Changed();
}

} // namespace

SettingsFile::Snapshot SettingsFile::read(const QString& path)
{
    return readPath(native(path), 0);
}

QString SettingsFile::target(const QString& path)
{
    std::string current = native(path);
    for (int hops = 0; hops <= maxLinkHops; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return QFile::decodeName(QByteArray::fromStdString(current));
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0)
            fail("cannot read a symbolic link", current, errno);
        if (static_cast<size_t>(n) >= link.size())
            fail("symbolic link changed while it was read", current, EAGAIN);
        link.resize(static_cast<size_t>(n));
        const fs::path next(link);
        current = next.is_absolute() ? next.string() : (fs::path(current).parent_path() / next).string();
    }
    fail("too many levels of symbolic links", native(path), ELOOP);
}

void SettingsFile::replace(const QString& path, const QByteArray& bytes, const Snapshot& basis, Backup backup)
{
    // What the merge was made from must be known: there is no comparing with an unreadable file.
    if (basis.state == Snapshot::State::Unreadable)
        throw Changed();

    // A settings file kept as a link (dotfile managers do this) stays a link: its target is what
    // gets replaced, inside the target's own folder.
    const std::string destination = native(target(path));
    fs::path folder = fs::path(destination).parent_path();
    if (folder.empty())
        folder = fs::path(".");

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw fs::filesystem_error("cannot create the settings folder", folder, ec);

    const std::string backupFile = native(backupPath(path));
    removeStaleTemporaries(destination);
    removeStaleTemporaries(backupFile);

    struct stat original;
    const bool existing = ::stat(destination.c_str(), &original) == 0 && S_ISREG(original.st_mode);
    const mode_t mode = existing ? (original.st_mode & 07777) : 0600;

    TemporaryFile temp(destination, mode);
    if (!writeAll(temp.fd(), bytes))
        fail("cannot write the settings file", temp.path(), errno);
    adopt(temp.fd(), existing ? &original : nullptr, mode);
    if (::fsync(temp.fd()) != 0)
        fail("cannot write the settings file", temp.path(), errno);
    if (!temp.close())
        fail("cannot write the settings file", temp.path(), errno);

    // The backup goes first, so that nothing slow stands between the last look at the file and the
    // swap.
    std::optional<Made> madeBackup;
    if (backup == Backup::Once && existing && basis.state == Snapshot::State::Read)
        madeBackup = makeBackup(backupFile, basis.bytes, original, mode);

    if (const RaceHook& hook = raceHook())
        hook(path);

    try {
        const bool inPlace = basis.state == Snapshot::State::Absent
                                 ? placeNew(path, temp, destination, basis)
                                 : exchange(path, temp, destination, basis);
        if (inPlace)
            temp.keep();
    } catch (...) {
        // The edit gave way or failed: a backup made for it would hold content that was never
        // edited. Only when the new file is in place after all (another save could not be put
        // back) does the backup stay.
        if (madeBackup && !temp.kept())
            dropBackup(backupFile, *madeBackup);
        throw;
    }
    syncFolder(folder.string());
}

void SettingsFile::removeLeftovers(const QString& path) noexcept
{
    try {
        removeStaleTemporaries(native(target(path)));
        removeStaleTemporaries(native(backupPath(path)));
    } catch (...) {
        // A loop of links or no memory: there is nothing of ours to find then.
    }
}

QString SettingsFile::backupPath(const QString& path)
{
    return path + QStringLiteral(".before-vostrelo");
}

void SettingsFile::setRaceHook(RaceHook hook)
{
    raceHook() = std::move(hook);
}

void SettingsFile::setExchangeDisabledForTests(bool disabled)
{
    exchangeDisabled() = disabled;
}
