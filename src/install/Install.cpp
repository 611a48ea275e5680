#include "Install.h"

#include "install/InstallFiles.h"
#include "install/InstallLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <array>

namespace {

// The places a copy is not meant to stay in, outside the user's own folders.
constexpr std::array<QStringView, 5> temporaryPlaces{{
    // Removable disks the desktop mounts (udisks: /run/media/<user>; older setups: /media).
    u"/media/",
    u"/run/media/",
    // Temporary folders, which an AppImage's own mount (/tmp/.mount_*) also lives in.
    u"/tmp/",
    u"/var/tmp/",
    u"/dev/shm/",
}};

QString folderPrefix(const QString& folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    const QString clean = QDir::cleanPath(folder);
    // The root would make every path temporary.
    if (clean == QLatin1String("/"))
        return QString();
    return clean + QLatin1Char('/');
}

} // namespace

Install::Places Install::placesOfThisUser()
{
    Places places;
    places.home = QDir::homePath();
    places.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    places.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    places.appImage = !qEnvironmentVariableIsEmpty("APPIMAGE");
    return places;
}

bool Install::startDetached(const Launch& launch)
{
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(launch.workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : launch.unset)
        environment.remove(name);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

QString Install::destination(const QString& home)
{
    return QDir::cleanPath(home) + QStringLiteral("/Applications/vostrelo");
}

QString Install::destination() const
{
    return destination(m_places.home);
}

bool Install::isInApplications(const std::optional<QString>& path, const QString& home)
{
    return InstallLocation::isInApplications(path, home);
}

bool Install::needsMove(const QString& path, const Places& places)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    if (isInApplications(path, places.home))
        return false;
    // Where the user started it from, links and all.
    const QString clean = QDir::cleanPath(path);
    // An AppImage is a disk image of its own: wherever the file is, it is a download until the
    // user installs it.
    if (places.appImage)
        return true;
    for (const QStringView place : temporaryPlaces) {
        if (clean.startsWith(place))
            return true;
    }
    const QString downloads = folderPrefix(places.downloads);
    if (!downloads.isEmpty() && downloads != folderPrefix(places.home) && clean.startsWith(downloads))
        return true;
    const QString temp = folderPrefix(QDir::tempPath());
    return !temp.isEmpty() && clean.startsWith(temp);
}

InstallPrompt::Alert Install::moveAlert()
{
    return {
        QStringLiteral("Move Vostrelo to Applications?"),
        QStringLiteral("You opened Vostrelo from the disk image. Move it to your Applications folder so it "
                       "keeps running after you eject the disk."),
        QStringLiteral("Move to Applications"), QStringLiteral("Not Now")};
}

InstallPrompt::Alert Install::updateAlert(const QString& version)
{
    return {QStringLiteral("Update Vostrelo to ") +
                (version.isEmpty() ? QStringLiteral("this version") : version) + QLatin1Char('?'),
            QStringLiteral("An older Vostrelo is running. Vostrelo will close it, replace it in your "
                           "Applications folder and start again."),
            QStringLiteral("Update"), QStringLiteral("Not Now")};
}

InstallPrompt::Alert Install::failureAlert()
{
    return {QStringLiteral("Vostrelo couldn't move itself"),
            QStringLiteral("Drag Vostrelo into the Applications folder, then open it from there."),
            QStringLiteral("OK"), QString()};
}

Install::Launch Install::relaunch(const QString& destination, const QString& home)
{
    return {destination,
            {},
            home,
            {QStringLiteral("APPIMAGE"), QStringLiteral("APPDIR"), QStringLiteral("ARGV0"),
             QStringLiteral("OWD")}};
}

Install::Install(InstallPrompt& prompt, Starter start, QString copy, QString version, Places places,
                 QObject* parent)
    : QObject(parent)
    , m_prompt(prompt)
    , m_start(std::move(start))
    , m_copy(std::move(copy))
    , m_version(std::move(version))
    , m_places(std::move(places))
{}

QCoro::Task<bool> Install::offerMove(std::vector<RunningCopies::Other> others, Quit quit)
{
    // 1. A copy that is where it should be replaces the older ones and runs.
    if (!needsMove(m_copy, m_places)) {
        auto quitting = quit(std::move(others));
        co_await quitting;
        co_return false;
    }

    // 2. and 3. The alert, in front of everything.
    const bool replacing = !others.empty();
    auto asking = m_prompt.ask(replacing ? updateAlert(m_version) : moveAlert());
    if (!co_await asking) {
        // Without older copies this one keeps running from where it is; with them, they keep
        // running and this one leaves.
        co_return replacing;
    }

    // 4.1 Older copies leave before their file is replaced.
    auto quitting = quit(std::move(others));
    co_await quitting;

    // 4.2 and 4.3 The file work runs beside the event loop: a copy of an AppImage is tens of
    // megabytes.
    const QString target = destination();
    auto placing = QtConcurrent::run(&InstallFiles::place, m_copy, target, m_places.dataHome);
    const InstallFiles::Placed placed = co_await placing;
    if (!placed.problem.isEmpty()) {
        qWarning("vostrelo: couldn't install into %s: %s", qPrintable(target), qPrintable(placed.problem));
        auto failing = failed();
        co_return co_await failing;
    }
    if (!placed.entryProblem.isEmpty())
        qWarning("vostrelo: installed, but no menu entry: %s", qPrintable(placed.entryProblem));
    else if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
             !tool.isEmpty())
        // Refreshes the desktop's cache of link handlers, so vostrelo: links reach the new copy.
        m_start({tool,
                 {QFileInfo(InstallFiles::menuEntryPath(m_places.dataHome)).absolutePath()},
                 m_places.home,
                 {}});

    // 4.6 The installed copy starts as a new process; this one leaves whether or not it started.
    if (!m_start(relaunch(target, m_places.home)))
        qWarning("vostrelo: couldn't start %s", qPrintable(target));
    co_return true;
}

QCoro::Task<bool> Install::failed()
{
    // 4.5 Say so, then show the folder so the user can put the copy there by hand.
    auto telling = m_prompt.tell(failureAlert());
    co_await telling;
    const QString folder = QFileInfo(destination()).absolutePath();
    m_prompt.showFolder(QFileInfo(folder).isDir() ? folder : m_places.home);
    co_return false;
}
