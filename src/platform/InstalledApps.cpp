/*
 * Decides whether any of a list of display names is installed by probing three kinds of folders.
 * system() gathers bundle folders, the XDG applications folders and the absolute PATH entries.
 * any() turns each name into a lowercase, hyphenated id and checks bundles, then desktop entries,
 * then executables, returning at the first hit.
 */
#include "InstalledApps.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace InstalledApps {

namespace {

// "Antigravity IDE" -> "antigravity-ide": how packages name their desktop entry and command.
QString packageName(const QString& name)
{
    // Only spaces become hyphens, and trimming touches just the ends: " Foo  Bar " gives
    // "foo--bar", and dots or underscores stay as they are.
    return name.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

bool hasDesktopEntry(const QString& folder, const QString& id)
{
    const QDir dir(folder);
    const QStringList entries = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable);
    for (const QString& entry : entries) {
        // chopped(8) drops the eight characters of ".desktop". Only the base is lowered, so
        // "Com.Example.Foo-Bar.desktop" matches id "foo-bar" through the suffix test.
        // "xfoo-bar.desktop" does not match, because the prefix must end in a dot.
        const QString base = entry.chopped(8).toLower();
        if (base == id || base.endsWith(QLatin1Char('.') + id))
            return true;
    }
    return false;
}

bool hasExecutable(const QString& folder, const QString& command)
{
    const QFileInfo file(QDir(folder).filePath(command));
    // isFile rejects a directory of that name, and isExecutable requires the execute permission as
    // well as existence.
    return file.isFile() && file.isExecutable();
}

} // namespace

QString applicationsFolder()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/Applications");
#else
    return QString();
#endif
}

Places system(const QString& applications)
{
    Places places;
    // An empty folder, which is what applicationsFolder() gives off macOS, adds no bundle folder.
    if (!applications.isEmpty())
        places.bundles << applications;
#ifndef Q_OS_MACOS
    // XDG_DATA_HOME first, then XDG_DATA_DIRS, each with "/applications".
    places.desktopEntries = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative PATH entries depend on the working directory; they name no installed program.
        if (QDir::isAbsolutePath(folder))
            places.path << folder;
    }
#endif
    return places;
}

bool any(const Places& places, const QStringList& names)
{
    for (const QString& name : names) {
        const QString id = packageName(name);
        // An empty id or one containing '/' is skipped, so no name can make filePath point outside
        // the folder. Bundles are looked up by the raw display name ("Foo Bar.app"), the other
        // places by the id.
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            continue;
        for (const QString& folder : places.bundles) {
            if (QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".app"))))
                return true;
        }
        for (const QString& folder : places.desktopEntries) {
            if (hasDesktopEntry(folder, id))
                return true;
        }
        for (const QString& folder : places.path) {
            if (hasExecutable(folder, id))
                return true;
        }
    }
    return false;
}

} // namespace InstalledApps
