/*
 * Builds the text of an XDG desktop entry that launches a given executable, and stores it as
 * configHome/autostart/vostrelo.desktop. enabled reads that file back, treating it as off if it is
 * missing or marked hidden or disabled. setEnabled writes the whole file or removes it, answering
 * with a user-facing sentence on failure.
 */
#include "Autostart.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint64 maxEntryBytes = 64 * 1024;
constexpr qsizetype maxExecChars = 4096;

} // namespace

const QString Autostart::fileName = QStringLiteral("vostrelo.desktop");

Autostart::Autostart(QString exec, QString configHome)
    : m_exec(std::move(exec))
    , m_configHome(std::move(configHome))
{}

Autostart Autostart::forThisUser(const QString& exec)
{
    return Autostart(exec, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString Autostart::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/") + fileName;
}

QByteArray Autostart::entry(const QString& exec)
{
    // Empty, relative and over-long paths are refused, as is any control character or DEL, since a
    // newline would break the entry's line structure.
    if (exec.isEmpty() || exec.size() > maxExecChars || !QDir::isAbsolutePath(exec))
        return QByteArray();
    for (const QChar c : exec) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QByteArray();
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vostrelo\n"
                                        "Comment=Your day of AI-assisted coding, in the tray\n"
                                        "Exec=") +
                         DesktopEntry::quoteArgument(exec) +
                         QStringLiteral("\n"
                                        "Icon=vostrelo\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool Autostart::enabled() const
{
    QFile file(entryPath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // At most 64 KiB is read; anything past that is ignored.
    const QByteArray text = file.read(maxEntryBytes);
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        // Spaces are removed so that "Hidden = true" matches as well; a file with neither marker
        // counts as enabled.
        line.replace(' ', QByteArray());
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::optional<QString> Autostart::setEnabled(bool on) const
{
    const QString path = entryPath();
    if (!on) {
        // Removing an absent entry succeeds; a dangling symlink, which exists() reports as
        // missing, is still removed.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return std::nullopt;
        if (!QFile::remove(path))
            return QStringLiteral("Vostrelo couldn't remove its entry from %1.").arg(path);
        return std::nullopt;
    }
    const QByteArray text = entry(m_exec);
    // entry() returns empty text when the executable path is rejected.
    if (text.isEmpty())
        return QStringLiteral("Vostrelo can't tell where it is installed, so it can't start at login.");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Vostrelo couldn't create %1.").arg(QFileInfo(path).absolutePath());
    // Written whole or not at all: a session never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return QStringLiteral("Vostrelo couldn't write %1.").arg(path);
    return std::nullopt;
}
