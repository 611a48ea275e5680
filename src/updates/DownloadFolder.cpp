/*
 * Keeps update downloads in one per-user cache folder and checks each file before it is used.
 * prepare() comes first: it refuses a path that is a symlink, not a directory, or owned by another
 * user, limits it to the owner, and deletes every file directly in it. A download's partial path
 * is its finished path plus ".part". verify() checks the size, the SHA-256 digest and then the
 * signature, raising UpdateError with a distinct kind for each failure.
 */
#include "DownloadFolder.h"

#include "updates/ReleaseKey.h"
#include "updates/UpdateError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

[[noreturn]] void fail(UpdateError::Kind kind)
{
    throw UpdateError(kind);
}

// Read, write and search for the owner alone, applied to the folder by prepare().
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

QString DownloadFolder::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/vostrelo/updates");
}

DownloadFolder::DownloadFolder(QString path)
    : m_path(std::move(path))
{}

void DownloadFolder::prepare() const
{
    const QFileInfo info(m_path);
    // A symlink or plain file at the path is refused before anything is created.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        fail(UpdateError::Kind::Storage);
    if (!info.exists() && !QDir().mkpath(m_path))
        fail(UpdateError::Kind::Storage);
    // Checked again after mkpath, because the folder may have been made just now.
    const QFileInfo made(m_path);
    if (made.isSymLink() || !made.isDir() || made.ownerId() != ::getuid())
        fail(UpdateError::Kind::Storage);
    if (!QFile::setPermissions(m_path, ownerOnly))
        fail(UpdateError::Kind::Storage);
    // Only our own downloads live here; an earlier one is either installed or abandoned.
    QDir dir(m_path);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!QFile::remove(entry.absoluteFilePath()))
            fail(UpdateError::Kind::Storage);
    }
}

QString DownloadFolder::partialFile(const UpdateRelease& release) const
{
    return finishedFile(release) + QStringLiteral(".part");
}

QString DownloadFolder::finishedFile(const UpdateRelease& release) const
{
    return m_path + QLatin1Char('/') + release.fileName();
}

void DownloadFolder::verify(const QString& file, const UpdateRelease& release, const QByteArray& key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        fail(UpdateError::Kind::Storage);
    // 1. The size the feed promised.
    if (in.size() != release.size)
        fail(UpdateError::Kind::WrongSize);
    // 2. The digest.
    QCryptographicHash sha(QCryptographicHash::Sha256);
    // addData reads from the current position, which is the start right after open().
    if (!sha.addData(&in))
        fail(UpdateError::Kind::Storage);
    if (sha.result() != release.sha256)
        fail(UpdateError::Kind::WrongHash);
    // 3. The release key's signature over the whole file.
    uchar* mapped = in.map(0, in.size());
    if (!mapped)
        fail(UpdateError::Kind::Storage);
    const bool signedByUs =
        ReleaseKey::verify(key, reinterpret_cast<const char*>(mapped), in.size(), release.signature);
    // Unmapped before the result is acted on, so a failed check still releases the mapping.
    in.unmap(mapped);
    if (!signedByUs)
        fail(UpdateError::Kind::BadSignature);
}
