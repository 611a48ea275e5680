#include "SettingsFile.h"

#include <QByteArrayView>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The most links followed before a path is taken to be a loop (Linux's own limit).
constexpr int maxLinkHops = 40;

SettingsFile::RaceHook& raceHook()
{
    static SettingsFile::RaceHook hook;
    return hook;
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
    // Creates "<folder>/.<name><tag>XXXXXX"; throws when the folder takes no new files.
    TemporaryFile(const std::string& destination, const char* tag)
    {
        const fs::path to(destination);
        std::string name(1, '.');
        name += to.filename().string();
        name += tag;
        name += "XXXXXX";
        m_path = (to.parent_path() / name).string();
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            fail("cannot create a temporary file", m_path, errno);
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
// someone else cannot be given back to them, and the edit still goes ahead.
void adopt(int fd, const struct stat* original, mode_t mode)
{
    if (original && (original->st_uid != ::geteuid() || original->st_gid != ::getegid()))
        (void)::fchown(fd, original->st_uid, original->st_gid);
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

// Saves what the file held before its first edit. Written in full to a temporary file first and
// then linked into place, which fails if a backup already exists: a crash never leaves a truncated
// backup, and an existing backup is never replaced. Every failure is ignored.
void makeBackup(const std::string& backup, const QByteArray& bytes, const struct stat& original, mode_t mode)
{
    struct stat existing;
    if (::lstat(backup.c_str(), &existing) == 0 || errno != ENOENT)
        return;
    try {
        TemporaryFile temp(backup, ".vostrelo-");
        if (!writeAll(temp.fd(), bytes))
            return;
        adopt(temp.fd(), &original, mode);
        if (::fsync(temp.fd()) != 0 || !temp.close())
            return;
        (void)::link(temp.path().c_str(), backup.c_str());
    } catch (const fs::filesystem_error&) {
    }
}

} // namespace

SettingsFile::Snapshot SettingsFile::read(const QString& path)
{
    using State = Snapshot::State;
    const std::string file = native(path);
    // Non-blocking, so a FIFO planted at the path cannot hang the caller in open().
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return {(errno == ENOENT || errno == ENOTDIR) ? State::Absent : State::Unreadable, {}};

    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > sizeLimit)
        return {State::Unreadable, {}};

    // The file may grow after fstat; never hold more than one byte past the limit.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > sizeLimit)
                return {State::Unreadable, {}};
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, sizeLimit + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, static_cast<size_t>(bytes.size() - used));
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

    struct stat original;
    const bool existing = ::stat(destination.c_str(), &original) == 0 && S_ISREG(original.st_mode);
    const mode_t mode = existing ? (original.st_mode & 07777) : 0600;

    TemporaryFile temp(destination, ".vostrelo-");
    if (!writeAll(temp.fd(), bytes))
        fail("cannot write the settings file", temp.path(), errno);
    adopt(temp.fd(), existing ? &original : nullptr, mode);
    if (::fsync(temp.fd()) != 0)
        fail("cannot write the settings file", temp.path(), errno);
    if (!temp.close())
        fail("cannot write the settings file", temp.path(), errno);

    if (const RaceHook& hook = raceHook())
        hook(path);
    // Another program may have saved the file since it was read; replacing it now would throw its
    // change away and write a merge of content that no longer exists.
    if (read(path) != basis)
        throw Changed();

    if (backup == Backup::Once && existing)
        makeBackup(native(backupPath(path)), basis.bytes, original, mode);

    if (::rename(temp.path().c_str(), destination.c_str()) != 0)
        fail("cannot replace the settings file", destination, errno);
    temp.keep();
    syncFolder(folder.string());
}

QString SettingsFile::backupPath(const QString& path)
{
    return path + QStringLiteral(".before-vostrelo");
}

void SettingsFile::setRaceHook(RaceHook hook)
{
    raceHook() = std::move(hook);
}
