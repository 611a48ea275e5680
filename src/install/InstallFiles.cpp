#include "InstallFiles.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace InstallFiles {

namespace {

constexpr qint64 chunkBytes = 1024 * 1024;
constexpr qsizetype maxExecChars = 4096;
constexpr qint64 maxTemplateBytes = 64 * 1024;
constexpr qint64 maxIconBytes = 1024 * 1024;
const QLatin1String execMarker("@VOSTRELO_EXEC@");

QByteArray readResource(const QString& name, qint64 bound)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || file.size() > bound)
        return QByteArray();
    return file.readAll();
}

std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("couldn't create %1").arg(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("couldn't write %1").arg(path);
    return std::nullopt;
}

} // namespace

bool trash(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // Qt 6.4 cannot tell when it fails to make the home trash: it then files the item under
    // "files/" in the current folder and answers true. With the trash folder there beforehand it
    // never gets that far, and without one the old copy stays where it is.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString homeTrash = dataHome + QStringLiteral("/Trash");
    if (dataHome.isEmpty() || !QDir().mkpath(homeTrash) || !QFileInfo(homeTrash).isDir())
        return false;
    return QFile::moveToTrash(path) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

std::optional<QString> copy(const QString& source, const QString& destination)
{
    QFile in(source);
    const QFileInfo info(source);
    if (!info.isFile())
        return QStringLiteral("%1 is not a file").arg(source);
    if (info.size() > maxCopyBytes)
        return QStringLiteral("%1 is too large").arg(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("couldn't read %1").arg(source);
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
        return QStringLiteral("couldn't create %1").arg(QFileInfo(destination).absolutePath());

    // QSaveFile writes a temporary file beside the destination, syncs it on commit and renames it
    // over; until then, and when anything fails, the destination is untouched.
    QSaveFile out(destination);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("couldn't write into %1").arg(QFileInfo(destination).absolutePath());
    // Set on the temporary file, so the copy is never in place without its executable bit.
    const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser | QFileDevice::ExeUser;
    const QFileDevice::Permissions shared =
        info.permissions() &
        (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!out.setPermissions(executable | shared)) {
        out.cancelWriting();
        return QStringLiteral("couldn't make %1 executable").arg(destination);
    }
    qint64 copied = 0;
    while (copied < info.size()) {
        const QByteArray chunk = in.read(chunkBytes);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return QStringLiteral("couldn't copy %1").arg(source);
        }
        copied += chunk.size();
    }
    // A file that grew while we read it is not the file we meant to copy.
    if (!in.atEnd() || copied != info.size()) {
        out.cancelWriting();
        return QStringLiteral("%1 changed while it was copied").arg(source);
    }
    if (!out.commit())
        return QStringLiteral("couldn't finish writing %1").arg(destination);
    return std::nullopt;
}

QByteArray menuEntry(const QString& exec)
{
    if (exec.isEmpty() || exec.size() > maxExecChars || !QDir::isAbsolutePath(exec))
        return QByteArray();
    for (const QChar c : exec) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QByteArray();
    }
    // The packaged entry, with this copy's place: one text for both, so they cannot drift apart.
    QString text =
        QString::fromUtf8(readResource(QStringLiteral(":/install/vostrelo.desktop.in"), maxTemplateBytes));
    if (text.count(execMarker) != 1)
        return QByteArray();
    text.replace(execMarker, DesktopEntry::quoteArgument(exec));
    return text.toUtf8();
}

QString menuEntryPath(const QString& dataHome)
{
    return dataHome + QStringLiteral("/applications/vostrelo.desktop");
}

QString iconPath(const QString& dataHome)
{
    return dataHome + QStringLiteral("/icons/hicolor/scalable/apps/vostrelo.svg");
}

std::optional<QString> registerEntry(const QString& exec, const QString& dataHome)
{
    const QByteArray entry = menuEntry(exec);
    if (entry.isEmpty())
        return QStringLiteral("%1 can't be written into a menu entry").arg(exec);
    const QByteArray icon = readResource(QStringLiteral(":/install/icons/vostrelo.svg"), maxIconBytes);
    if (icon.isEmpty())
        return QStringLiteral("the icon is missing from this copy");
    // The icon first: an entry that names a missing icon shows a blank square.
    if (auto problem = writeWhole(iconPath(dataHome), icon))
        return problem;
    return writeWhole(menuEntryPath(dataHome), entry);
}

Placed place(const QString& source, const QString& destination, const QString& dataHome)
{
    Placed placed;
    if (!trash(destination)) {
        placed.problem = QStringLiteral("couldn't move %1 to the trash").arg(destination);
        return placed;
    }
    if (auto problem = copy(source, destination)) {
        placed.problem = *problem;
        return placed;
    }
    if (auto problem = registerEntry(destination, dataHome))
        placed.entryProblem = *problem;
    return placed;
}

} // namespace InstallFiles
