// Installing a copy started from a download: where a copy needs a move, the alerts, and the move
// itself against a private home (trash, copy, menu entry, relaunch), with the person and the
// process start answered by the test.

#include "PrivateBus.h"
#include "Wait.h"
#include "install/Install.h"
#include "install/InstallFiles.h"
#include "install/SingleCopy.h"
#include "platform/ManualClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Alert = InstallPrompt::Alert;
using Other = RunningCopies::Other;

// Each row pairs a path with the places it is judged against. Removable media, mounts and
// temporary folders need a move. So does anything at or below the downloads folder, and any
// AppImage outside the installed folder. Lookalike prefixes, permanent mounts, build folders,
// installed copies, packages, empty paths and relative paths stay put.
TEST(Install, WhichCopiesNeedAMove)
{
    // The fields are home, downloads folder, data home and whether the copy runs as an AppImage.
    const Install::Places zibb{QStringLiteral("/home/zibb"), QStringLiteral("/home/zibb/Downloads"),
                               QStringLiteral("/home/zibb/.local/share"), false};
    // Each variant copies the base places and changes a single field, so a row's answer depends on
    // that one difference.
    auto with = [&](auto change) {
        Install::Places places = zibb;
        change(places);
        return places;
    };
    const Install::Places appImage = with([](Install::Places& p) { p.appImage = true; });
    const Install::Places localised = with(
        [](Install::Places& p) { p.downloads = QStringLiteral("/home/zibb/T\u00e9l\u00e9chargements"); });
    // When the downloads folder is the home itself, being below it says nothing, so a file
    // directly in the home is not moved.
    const Install::Places downloadsAtHome = with([](Install::Places& p) { p.downloads = p.home; });

    struct Row {
        const char* name;
        QString path;
        Install::Places places;
        bool needsMove;
    };
    const std::vector<Row> rows = {
        {"a removable disk", QStringLiteral("/media/zibb/USB/vostrelo"), zibb, true},
        {"a removable disk, udisks", QStringLiteral("/run/media/zibb/USB/vostrelo"), zibb, true},
        {"an AppImage's mount", QStringLiteral("/tmp/.mount_VostreAb12/usr/bin/vostrelo"), zibb, true},
        {"a temporary folder", QStringLiteral("/tmp/vostrelo"), zibb, true},
        {"the long-lived temporary folder", QStringLiteral("/var/tmp/vostrelo"), zibb, true},
        {"the downloads folder", QStringLiteral("/home/zibb/Downloads/vostrelo"), zibb, true},
        {"an unpacked download", QStringLiteral("/home/zibb/Downloads/vostrelo-1.0/vostrelo"), zibb, true},
        {"a downloads folder of another name",
         QStringLiteral("/home/zibb/T\u00e9l\u00e9chargements/vostrelo"), localised, true},
        {"an AppImage on the desktop", QStringLiteral("/home/zibb/Desktop/Vostrelo.AppImage"), appImage,
         true},
        {"a folder that only starts like Downloads", QStringLiteral("/home/zibb/Downloadsx/vostrelo"), zibb,
         false},
        {"a folder that only starts like media", QStringLiteral("/mediax/vostrelo"), zibb, false},
        {"a permanent mount", QStringLiteral("/mnt/data/vostrelo"), zibb, false},
        {"a build folder", QStringLiteral("/home/zibb/src/vostrelo/build/vostrelo"), zibb, false},
        {"the downloads folder is the home", QStringLiteral("/home/zibb/vostrelo"), downloadsAtHome, false},
        // Installed copies stay, whatever else holds.
        {"installed in the home", QStringLiteral("/home/zibb/Applications/vostrelo"), zibb, false},
        {"installed AppImage", QStringLiteral("/home/zibb/Applications/vostrelo"), appImage, false},
        {"a package", QStringLiteral("/usr/bin/vostrelo"), zibb, false},
        {"a package in /opt", QStringLiteral("/opt/Vostrelo/vostrelo"), zibb, false},
        {"a path through Downloads into the installed folder",
         QStringLiteral("/home/zibb/Downloads/../Applications/vostrelo"), zibb, false},
        {"no path", QString(), zibb, false},
        {"a relative path", QStringLiteral("Downloads/vostrelo"), zibb, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Install::needsMove(row.path, row.places), row.needsMove);
    }
}

// The update alert names the version it installs, or falls back to "this version" when the version
// is empty. The failure alert has no second button.
TEST(Install, AlertsNameTheVersionAndTheButtons)
{
    EXPECT_EQ(
        Install::moveAlert(),
        (Alert{QStringLiteral("Move Vostrelo to Applications?"),
               QStringLiteral("You opened Vostrelo from the disk image. Move it to your Applications folder "
                              "so it keeps running after you eject the disk."),
               QStringLiteral("Move to Applications"), QStringLiteral("Not Now")}));
    const Alert update = Install::updateAlert(QStringLiteral("1.4.2"));
    EXPECT_EQ(update.title, QStringLiteral("Update Vostrelo to 1.4.2?"));
    EXPECT_EQ(update.text,
              QStringLiteral("An older Vostrelo is running. Vostrelo will close it, replace it in "
                             "your Applications folder and start again."));
    EXPECT_EQ(update.firstButton, QStringLiteral("Update"));
    EXPECT_EQ(update.secondButton, QStringLiteral("Not Now"));
    EXPECT_EQ(Install::updateAlert(QString()).title, QStringLiteral("Update Vostrelo to this version?"));
    const Alert failure = Install::failureAlert();
    EXPECT_EQ(failure.title, QStringLiteral("Vostrelo couldn't move itself"));
    EXPECT_EQ(failure.text,
              QStringLiteral("Drag Vostrelo into the Applications folder, then open it from there."));
    EXPECT_TRUE(failure.secondButton.isEmpty());
}

// Inside the quoted Exec path, the non-ASCII letter is written as UTF-8 and the percent sign is
// doubled. The path is followed by the %u field code.
TEST(Install, MenuEntryQuotesThePlace)
{
    const QByteArray entry =
        InstallFiles::menuEntry(QStringLiteral("/home/zo\u00eb 100%/Applications/vostrelo"));
    EXPECT_TRUE(entry.contains("\nExec=\"/home/zo\xc3\xab 100%%/Applications/vostrelo\" %u\n"))
        << entry.constData();
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/vostrelo;\n"));
    EXPECT_TRUE(entry.contains("\nIcon=vostrelo\n"));
    EXPECT_FALSE(entry.contains('@'));
    // An empty path, a bare name, a path with a newline and a path of over five thousand
    // characters all give an empty entry instead of a broken one.
    const QStringList unwritable{QString(), QStringLiteral("vostrelo"), QStringLiteral("/home/zibb/a\nb"),
                                 QStringLiteral("/") + QString(5000, QLatin1Char('a'))};
    for (const QString& exec : unwritable) {
        SCOPED_TRACE(exec.toStdString());
        EXPECT_TRUE(InstallFiles::menuEntry(exec).isEmpty());
    }
}

// The person in front of the alerts.
class AnsweringPrompt final : public InstallPrompt {
public:
    // Every ask returns this answer. asked and told record the alerts in order, and shown records
    // each folder the person would be shown.
    bool answer = true;
    std::vector<Alert> asked;
    std::vector<Alert> told;

    QCoro::Task<bool> ask(Alert alert) override
    {
        asked.push_back(std::move(alert));
        co_return answer;
    }
    QCoro::Task<> tell(Alert alert) override
    {
        told.push_back(std::move(alert));
        co_return;
    }
    std::vector<QString> shown;
    void showFolder(const QString& folder) override { shown.push_back(folder); }
};

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// contents.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first. Returns false if opening, writing every byte or setting the
// permissions fails.
bool write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(permissions);
}

// Everything below `folder`, relative, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and System are included so dot-files, such as a leftover temporary copy, still count.
    // Relative, sorted names compare directly with fixed lists.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

const QByteArray newCopy = "#!/bin/sh\necho new\n";
const QByteArray oldCopy = "#!/bin/sh\necho old\n";
// Read and write bits only: no execute bit for anyone.
constexpr QFileDevice::Permissions downloaded = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther;

class MoveTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath(QStringLiteral("home"));
        // The home lives inside the temporary folder, and the copy sits in its Downloads, so the
        // copy needs a move.
        places = {home, home + QStringLiteral("/Downloads"), home + QStringLiteral("/.local/share"), false};
        copy = home + QStringLiteral("/Downloads/vostrelo");
        // A browser saves a download without its executable bit.
        ASSERT_TRUE(write(copy, newCopy, downloaded));
        // Qt finds the trash through the XDG data folder.
        qputenv("XDG_DATA_HOME", places.dataHome.toUtf8());
    }
    // Unsetting restores the environment, so later tests do not find this test's trash.
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    // The launcher only records each launch and reports success, so nothing is really started.
    std::unique_ptr<Install> install()
    {
        return std::make_unique<Install>(
            prompt,
            [this](const Install::Launch& launch) {
                launches.push_back(launch);
                return true;
            },
            copy, QStringLiteral("1.4.2"), places);
    }

    // Runs the offer; `quit` is what quitting the older copies does, beside recording them.
    bool offer(std::vector<Other> others, std::function<void()> onQuit = {})
    {
        // The Install lives only for this call, and test::run drives the offer to completion. The
        // quit callback records which copies were asked to quit and then runs onQuit. This lets a
        // test inspect files at the very moment of quitting.
        auto subject = install();
        return test::run(
            subject->offerMove(std::move(others), [&, onQuit](std::vector<Other> apps) -> QCoro::Task<> {
                quitCalls.push_back(std::move(apps));
                if (onQuit)
                    onQuit();
                co_return;
            }));
    }

    // The installed place is the Applications folder under the home. The first move test checks
    // that Install computes the same.
    QString destination() const { return home + QStringLiteral("/Applications/vostrelo"); }
    // Keeps only launches of the installed program, leaving out helper launches such as a menu
    // cache refresh.
    std::vector<Install::Launch> relaunches() const
    {
        std::vector<Install::Launch> found;
        for (const Install::Launch& launch : launches) {
            if (launch.program == destination())
                found.push_back(launch);
        }
        return found;
    }

    QTemporaryDir dir;
    QString home;
    QString copy;
    Install::Places places;
    AnsweringPrompt prompt;
    std::vector<Install::Launch> launches;
    std::vector<std::vector<Other>> quitCalls;
};

TEST_F(MoveTest, MovingReplacesTheInstalledCopyAndStartsItAgain)
{
    // The old installed copy is executable; the test checks afterwards that the new one ends up
    // executable too, although its download lacked the bit.
    ASSERT_TRUE(write(destination(), oldCopy, downloaded | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    ASSERT_EQ(Install(prompt, {}, copy, {}, places).destination(), destination());

    // With no other copies running, the quit callback still runs once, with an empty list.
    EXPECT_TRUE(offer({}));

    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked.front(), Install::moveAlert());
    EXPECT_TRUE(prompt.told.empty());
    ASSERT_EQ(quitCalls.size(), 1u);
    EXPECT_TRUE(quitCalls.front().empty());

    // The old copy is in the trash, recoverable; the new one in its place, executable.
    EXPECT_EQ(contents(places.dataHome + QStringLiteral("/Trash/files/vostrelo")), oldCopy);
    EXPECT_EQ(contents(destination()), newCopy);
    // The owner may execute the new copy, but others may not write it.
    const QFileDevice::Permissions permissions = QFileInfo(destination()).permissions();
    EXPECT_TRUE(permissions & QFileDevice::ExeOwner);
    EXPECT_FALSE(permissions & QFileDevice::WriteOther);
    EXPECT_EQ(filesBelow(home + QStringLiteral("/Applications")), QStringList{QStringLiteral("vostrelo")})
        << "no temporary file is left beside the copy";
    // The download itself stays where it was.
    EXPECT_EQ(contents(copy), newCopy);

    // The desktop knows the installed copy: its menu entry, link handler and icon.
    const QString entryPath = InstallFiles::menuEntryPath(places.dataHome);
    const QByteArray entry = contents(entryPath);
    const QByteArray exec = "\nExec=\"" + destination().toUtf8() + "\" %u\n";
    EXPECT_TRUE(entry.contains(exec)) << entry.constData();
    EXPECT_TRUE(entry.contains("x-scheme-handler/vostrelo"));
    EXPECT_TRUE(contents(InstallFiles::iconPath(places.dataHome)).startsWith("<svg"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {entryPath});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
    }

    // The installed copy starts without the AppImage's variables; the menu cache is refreshed first.
    EXPECT_EQ(relaunches(), std::vector<Install::Launch>{Install::relaunch(destination(), home)});
    EXPECT_EQ(launches.back(), Install::relaunch(destination(), home));
    EXPECT_TRUE(Install::relaunch(destination(), home).unset.contains(QStringLiteral("APPIMAGE")));
    EXPECT_TRUE(Install::relaunch(destination(), home).arguments.isEmpty());
    // update-desktop-database is optional. When present, it runs first, on the applications folder
    // under the data home, which makes two launches.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty()) {
        ASSERT_EQ(launches.size(), 2u);
        EXPECT_EQ(launches.front().arguments, QStringList{places.dataHome + QStringLiteral("/applications")});
    }
    // Only failures show a folder.
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(MoveTest, UpdatingQuitsTheOlderCopiesBeforeReplacingIt)
{
    ASSERT_TRUE(write(destination(), oldCopy, downloaded));
    // An older copy of this program runs from the installed place.
    const std::vector<Other> older{{QStringLiteral(":1.7"), destination(), QStringLiteral("10400")}};
    QByteArray installedWhileQuitting;

    // onQuit reads the installed file while quitting is under way. It must still be the old copy,
    // which proves the replace comes after the quit.
    EXPECT_TRUE(offer(older, [&] { installedWhileQuitting = contents(destination()); }));

    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked.front(), Install::updateAlert(QStringLiteral("1.4.2")));
    ASSERT_EQ(quitCalls.size(), 1u);
    ASSERT_EQ(quitCalls.front().size(), 1u);
    EXPECT_EQ(quitCalls.front().front().name, QStringLiteral(":1.7"));
    EXPECT_EQ(installedWhileQuitting, oldCopy) << "the older copy is quit before its file is replaced";
    EXPECT_EQ(contents(destination()), newCopy);
    EXPECT_EQ(relaunches().size(), 1u);
}

// When the person declines, nothing is quit, launched, replaced or registered. The offer's result
// says whether this copy should leave: false when alone, true when an older copy keeps running.
TEST_F(MoveTest, NotNow)
{
    ASSERT_TRUE(write(destination(), oldCopy, downloaded));
    struct Row {
        const char* name;
        std::vector<Other> others;
        bool quitting;
    };
    const std::vector<Row> rows = {
        {"alone: keeps running from the download", {}, false},
        {"an older copy runs: it stays and this one leaves",
         {{QStringLiteral(":1.7"), destination(), QStringLiteral("10400")}},
         true},
    };
    prompt.answer = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only asked needs clearing between rows; quitCalls and launches must stay empty in both
        // rows anyway.
        prompt.asked.clear();
        EXPECT_EQ(offer(row.others), row.quitting);
        EXPECT_EQ(prompt.asked.size(), 1u);
        EXPECT_TRUE(quitCalls.empty()) << "no copy is asked to quit";
        EXPECT_TRUE(launches.empty());
        EXPECT_EQ(contents(destination()), oldCopy);
        EXPECT_FALSE(QFileInfo::exists(InstallFiles::menuEntryPath(places.dataHome)));
    }
}

TEST_F(MoveTest, ACopyInItsPlaceOnlyReplacesTheOlderOnes)
{
    // (The test's home is a temporary folder, so only an installed place is outside one.)
    copy = destination();
    ASSERT_TRUE(write(copy, newCopy, downloaded));
    const std::vector<Other> older{{QStringLiteral(":1.7"), destination(), QStringLiteral("10400")}};

    EXPECT_FALSE(offer(older));

    EXPECT_TRUE(prompt.asked.empty());
    ASSERT_EQ(quitCalls.size(), 1u);
    EXPECT_EQ(quitCalls.front().size(), 1u);
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(contents(destination()), newCopy);
}

// Each row rebuilds the home from scratch, then arranges one way for the move to fail. Every
// failure tells the failure alert once, shows one folder and launches nothing. It writes no menu
// entry and leaves the Applications folder as it was.
TEST_F(MoveTest, FailuresSayItAndShowTheFolder)
{
    struct Row {
        const char* name;
        std::function<void(MoveTest&)> arrange;
        // The folder shown afterwards, below the home.
        QString shown;
        // What must still be there afterwards, with its contents.
        QString kept;
        QByteArray keptContents;
    };
    const std::vector<Row> rows = {
        {"a file where the Applications folder should be",
         [](MoveTest& t) {
             ASSERT_TRUE(write(t.home + QStringLiteral("/Applications"), oldCopy, downloaded));
         },
         QString(), QStringLiteral("/Applications"), oldCopy},
        {"the trash refuses: the installed copy stays",
         [](MoveTest& t) {
             ASSERT_TRUE(write(t.destination(), oldCopy, downloaded));
             ASSERT_TRUE(write(t.places.dataHome + QStringLiteral("/Trash"), "not a folder", downloaded));
         },
         QStringLiteral("/Applications"), QStringLiteral("/Applications/vostrelo"), oldCopy},
        {"the download is gone",
         [](MoveTest& t) {
             ASSERT_TRUE(QDir().mkpath(t.home + QStringLiteral("/Applications")));
             ASSERT_TRUE(QFile::remove(t.copy));
         },
         QStringLiteral("/Applications"), QString(), QByteArray()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir(home).removeRecursively());
        ASSERT_TRUE(write(copy, newCopy, downloaded));
        // Resetting the prompt clears its records and restores the yes answer.
        prompt = {};
        launches.clear();
        row.arrange(*this);
        // Snapshot taken after arranging, so "unchanged" is judged against the arranged state.
        const QStringList before = filesBelow(home + QStringLiteral("/Applications"));

        EXPECT_FALSE(offer({}));

        EXPECT_EQ(prompt.told, std::vector<Alert>{Install::failureAlert()});
        EXPECT_EQ(prompt.shown, std::vector<QString>{home + row.shown});
        EXPECT_TRUE(launches.empty());
        EXPECT_FALSE(QFileInfo::exists(InstallFiles::menuEntryPath(places.dataHome)));
        EXPECT_EQ(filesBelow(home + QStringLiteral("/Applications")), before)
            << "nothing half-written is left";
        if (!row.kept.isEmpty()) {
            EXPECT_EQ(contents(home + row.kept), row.keptContents);
        }
    }
}

// The offer is where settling puts it: a copy alone on the bus, started from Downloads, asks.
TEST_F(MoveTest, SettlingAloneOffersTheMove)
{
    // A private bus keeps other test programs' copies out of this copy's view. The test skips when
    // no dbus-daemon can be started.
    PrivateBus bus;
    if (!bus.isValid())
        GTEST_SKIP() << "dbus-daemon is not available";
    ManualClock clock;
    RunningCopies copies(bus.connect(), QStringLiteral("10402"), copy);
    prompt.answer = false;
    auto subject = install();
    SingleCopy single(clock, copies, subject.get());

    // Alone on the bus and started from Downloads, settling asks the move alert once. Declining it
    // lets this copy keep running, so settle returns false.
    EXPECT_FALSE(test::run(single.settle()));
    EXPECT_EQ(prompt.asked, std::vector<Alert>{Install::moveAlert()});
}

} // namespace
