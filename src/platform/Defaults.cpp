#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString productionPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vostrelo/vostrelo.conf");
}

// QSettings guards each save with "<file>.lock". A run killed while saving leaves that lock
// behind, and a lock killed before its owner was written into it is left empty: QLockFile can tell
// that no one owns it only once it is 30 s old, and the first save of the next run would freeze
// until then. Both are cleared once at the start; a lock a running copy holds (it keeps a native
// lock on the file) is left alone.
void clearAbandonedLock(const QString& filePath)
{
    const QString lockPath = filePath + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    if (lock.tryLock(0)) {
        lock.unlock();
        return;
    }
    const QByteArray name = QFile::encodeName(lockPath);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat opened;
    struct stat now;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size == 0 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.constData(), &now) == 0 &&
        now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
        ::unlink(name.constData());
    ::close(fd);
}

// A save killed between writing its temporary copy and renaming it over the settings leaves
// "<name>.XXXXXX" beside the file (beside a link's target when the settings are a link). It holds a
// copy of the settings and nothing will ever finish it. While we hold the settings lock no save is
// under way, so what matches then is left over and removed.
void clearLeftoverTemporaries(const QString& filePath)
{
    QLockFile lock(filePath + QStringLiteral(".lock"));
    if (!lock.tryLock(0))
        return;
    const QFileInfo given(filePath);
    const QFileInfo file(given.isSymLink() ? given.canonicalFilePath() : given.absoluteFilePath());
    if (file.fileName().isEmpty()) {
        lock.unlock();
        return;
    }
    // "<name>." and six letters or digits, as QSaveFile and QTemporaryFile name them.
    const QString prefix = file.fileName() + QLatin1Char('.');
    const auto leftover = [&prefix](const QString& name) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        for (const QChar c : QStringView(name).sliced(prefix.size())) {
            if (c.unicode() > 127 || !c.isLetterOrNumber())
                return false;
        }
        return true;
    };
    // No name filter: QDir matches those with a regular expression engine that the program would
    // otherwise load at every start for this alone.
    const QFileInfoList beside =
        file.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : beside) {
        if (leftover(entry.fileName()) && !entry.isSymLink() && entry.ownerId() == ::getuid())
            QFile::remove(entry.absoluteFilePath());
    }
    lock.unlock();
}

} // namespace

Defaults::Defaults(QObject* parent)
    : Defaults(productionPath(), parent)
{}

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    clearAbandonedLock(filePath);
    clearLeftoverTemporaries(filePath);
}

Defaults::~Defaults() = default;

void Defaults::registerDefaults(const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant Defaults::value(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    return stored.isValid() ? stored : m_registered.value(key);
}

bool Defaults::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QString Defaults::string(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool Defaults::boolean(const QString& key) const
{
    // The INI backend gives strings back ("true"/"false"); QVariant converts those and real bools.
    return value(key).toBool();
}

void Defaults::setValue(const QString& key, const QVariant& value)
{
    if (m_settings->value(key) == value)
        return;
    m_settings->setValue(key, value);
    m_settings->sync();
    Q_EMIT changed(key);
}

void Defaults::remove(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    m_settings->sync();
    Q_EMIT changed(key);
}

void Defaults::sync()
{
    m_settings->sync();
}
