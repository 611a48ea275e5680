#include "ShareExport.h"

#include "share/ShareCard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShareExport {

namespace {

// A folder we made, that only we can enter, and that is not a link to somewhere else. Creating it
// with mkdir (never following what is there) and then checking it with lstat leaves another user
// no name to plant.
bool ownPrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// Writes `data` under `folder`/`name` through a fresh temporary file (created exclusively, so
// nothing planted can be opened instead) that is renamed over the name: a symbolic link planted at
// the name is replaced, never followed. QSaveFile would follow it.
bool writeAtomically(const QString& folder, const QString& name, const QByteArray& data, mode_t mode)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return false;
    QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + name + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0;
    for (qsizetype done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

// Saved pictures are the user's to share, as a file manager's copy would be. (Reading the umask
// would mean setting it, which races with every other thread creating files.)
constexpr mode_t sharedFileMode = 0644;

// Qt's PNG quality; it maps 0..100 onto zlib's compression levels 9..0, 60 onto 3.
constexpr int pngQuality = 60;

} // namespace

QString privateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return ownPrivateFolder(runtime + QStringLiteral("/vostrelo-share"))
                   ? runtime + QStringLiteral("/vostrelo-share")
                   : QString();
    const QString shared =
        QDir::tempPath() + QStringLiteral("/vostrelo-share-") + QString::number(::geteuid());
    return ownPrivateFolder(shared) ? shared : QString();
}

QByteArray encode(const QImage& card)
{
    if (card.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // zlib's level 3 instead of its default 6: a quarter less time for a file about a tenth larger
    // (159 KiB against 143 KiB for the vampire's card). Below that the time hardly falls: the
    // rest is the encoder's row filtering, which Qt gives no say over.
    writer.setQuality(pngQuality);
    if (!writer.write(card))
        return {};
    return data;
}

std::optional<Png> write(const QImage& card, const QString& fileName)
{
    const QByteArray data = encode(card);
    if (data.isEmpty())
        return std::nullopt;
    const QString folder = privateFolder();
    if (folder.isEmpty() || !writeAtomically(folder, fileName, data, 0600))
        return std::nullopt;
    return Png{folder + QLatin1Char('/') + fileName, data};
}

std::optional<Png> png(const ShareMoment& moment)
{
    return write(ShareCard(moment).render(), moment.fileName());
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // xdg-user-dirs points a folder the user does not want at the home folder itself.
    if (pictures.isEmpty() || QDir::cleanPath(pictures) == QDir::cleanPath(QDir::homePath()))
        return QString();
    return pictures + QStringLiteral("/Vostrelo");
}

std::optional<QString> save(const QString& path)
{
    // 1. The folder.
    const QString folder = picturesFolder();
    if (folder.isEmpty())
        return std::nullopt;
    // 2. Created with its parents when needed.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return std::nullopt;
    // 3, 4. The copy lands under the same name; a file already there (the same minute) is replaced
    // in one step, so a failed save never leaves the earlier picture half-written or gone.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = source.readAll();
    const QString name = QFileInfo(path).fileName();
    const QString destination = folder + QLatin1Char('/') + name;
    if (QFileInfo(destination).isDir())
        return std::nullopt;
    if (!writeAtomically(folder, name, data, sharedFileMode))
        return std::nullopt;
    return destination;
}

void copy(const QByteArray& data)
{
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), data);
    const QImage image = QImage::fromData(data, "PNG");
    if (!image.isNull())
        mime->setImageData(image);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setMimeData(mime);
}

} // namespace ShareExport
