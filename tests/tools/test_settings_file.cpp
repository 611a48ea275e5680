// The settings writer against other programs saving the same file, and against what an
// interrupted run of its own left behind.
#include "ToolHome.h"

#include "tools/LocalTools.h"
#include "tools/ToolSetup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test::ToolHome;
using json = nlohmann::json;

// Paths are relative to the temporary home. The two contents differ so that each test can tell
// whose save survived.
const QString settingsFile = QStringLiteral(".claude/settings.json");
const QByteArray ours = R"({"model":"opus","env":{"A":"1"}})";
const QByteArray theirs = R"({"model":"sonnet","theme":"dark"})";

// How another program saves the file.
enum class SaveStyle {
    // An editor or tool that writes a new file and renames it over the old one.
    Rename,
    // One that truncates the file and writes into it.
    InPlace,
    // One that deletes it.
    Remove,
};

// Imitates another program saving the settings file between our read and our swap. Rename gives
// the path a new inode, InPlace keeps the inode but changes its bytes, and Remove deletes it. The
// ASSERT_ macros here only return from save, not from the calling test.
void save(const ToolHome& home, SaveStyle style, const QByteArray& bytes)
{
    const QString path = home.file(settingsFile);
    switch (style) {
    case SaveStyle::Rename: {
        // The temporary sits in the same folder as the target, because rename(2) cannot move a
        // file across file systems.
        const QString temp = path + QStringLiteral(".editor-save");
        home.put(settingsFile + QStringLiteral(".editor-save"), bytes);
        ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
        break;
    }
    case SaveStyle::InPlace:
        home.put(settingsFile, bytes);
        break;
    case SaveStyle::Remove:
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        break;
    }
}

// Gives the label each SaveStyle is traced under, so a failure names the style that broke it.
const char* nameOf(SaveStyle style)
{
    switch (style) {
    case SaveStyle::Rename:
        return "rename-style save";
    case SaveStyle::InPlace:
        return "in-place save";
    case SaveStyle::Remove:
        return "file removed";
    }
    return "";
}

// Runs `body` once on the usual way and once on the way taken where the file system cannot
// exchange two names.
void onBothWays(const std::function<void()>& body)
{
    {
        SCOPED_TRACE("exchange");
        body();
    }
    {
        SCOPED_TRACE("check and rename");
        test::ScopedNoExchange fallback;
        body();
    }
}

// Covers every save style on both swap ways. The race hook saves theirs while replace is running,
// after the snapshot was taken. replace must then throw Changed rather than write over that save.
// The other program's result must stay as it left it, no backup may exist, and no temporary may be
// left.
TEST(SettingsFileReplace, ASaveRightBeforeTheSwapWins)
{
    for (const SaveStyle style : {SaveStyle::Rename, SaveStyle::InPlace, SaveStyle::Remove}) {
        SCOPED_TRACE(nameOf(style));
        onBothWays([&] {
            ToolHome home;
            home.put(settingsFile, ours, 0640);
            const QString path = home.file(settingsFile);
            // The snapshot is taken before the race hook saves. The file that replace finally sees
            // therefore no longer matches it.
            const SettingsFile::Snapshot basis = SettingsFile::read(path);
            test::ScopedRace race([&](const QString&) { save(home, style, theirs); });

            EXPECT_THROW(SettingsFile::replace(path, "merged", basis, SettingsFile::Backup::Once),
                         SettingsFile::Changed);

            // After a delete the file must stay gone: replace must not bring it back with its own
            // content.
            if (style == SaveStyle::Remove) {
                EXPECT_FALSE(home.exists(settingsFile));
            } else {
                EXPECT_EQ(home.get(settingsFile), theirs);
            }
            // The backup belonged to an edit that did not happen.
            EXPECT_FALSE(home.exists(settingsFile + QStringLiteral(".before-vostrelo")));
            // The leftover names are joined into the failure message, so a stray temporary is
            // named in the report.
            EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
        });
    }
}

// The snapshot records Absent. A file that another program creates in the meantime must make
// replace throw Changed, not be overwritten.
TEST(SettingsFileReplace, AFileCreatedRightBeforeOursWins)
{
    onBothWays([&] {
        ToolHome home;
        const QString path = home.file(settingsFile);
        const SettingsFile::Snapshot basis = SettingsFile::read(path);
        ASSERT_EQ(basis.state, SettingsFile::Snapshot::State::Absent);
        test::ScopedRace race([&](const QString&) { home.put(settingsFile, theirs); });

        EXPECT_THROW(SettingsFile::replace(path, "merged", basis, SettingsFile::Backup::Once),
                     SettingsFile::Changed);
        EXPECT_EQ(home.get(settingsFile), theirs);
        EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
    });
}

// The other program's rename-style save gives the file a new inode but the same bytes. replace
// still succeeds and backs up ours, so identical content counts as unchanged whatever the inode.
TEST(SettingsFileReplace, TheSameBytesSavedAgainAreNoConflict)
{
    onBothWays([&] {
        ToolHome home;
        home.put(settingsFile, ours);
        const QString path = home.file(settingsFile);
        const SettingsFile::Snapshot basis = SettingsFile::read(path);
        test::ScopedRace race([&](const QString&) { save(home, SaveStyle::Rename, ours); });

        SettingsFile::replace(path, "merged", basis, SettingsFile::Backup::Once);
        EXPECT_EQ(home.get(settingsFile), "merged");
        EXPECT_EQ(home.get(settingsFile + QStringLiteral(".before-vostrelo")), ours);
        EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
    });
}

// The race hook saves theirs only on its first call. The merge must then be rebuilt from that
// save: the result holds theirs' model and theme plus the template's env. The backup is theirs,
// the file the final merge was built from, not the first read.
TEST(SettingsFileReplace, TheMergeIsMadeAgainFromTheOtherSave)
{
    for (const SaveStyle style : {SaveStyle::Rename, SaveStyle::InPlace}) {
        SCOPED_TRACE(nameOf(style));
        onBothWays([&] {
            ToolHome home;
            home.put(settingsFile, ours);
            int saves = 0;
            test::ScopedRace race([&](const QString&) {
                // Later calls of the hook do nothing, so the retried merge can finish.
                if (saves++ == 0)
                    save(home, style, theirs);
            });
            const json setup =
                ToolSetup::fill(test::fixtureJson("claude-setup.json"), test::deviceKey("abcdefghij23"));

            ASSERT_TRUE(ToolSetup::update(setup, QStringLiteral("claude"), home.path()));
            const QByteArray text = home.get(settingsFile);
            const json after = json::parse(text.cbegin(), text.cend());
            EXPECT_EQ(after["model"], "sonnet");
            EXPECT_EQ(after["theme"], "dark");
            EXPECT_EQ(after["env"]["OTEL_METRICS_EXPORTER"], "otlp");
            EXPECT_EQ(home.get(settingsFile + QStringLiteral(".before-vostrelo")), theirs);
            EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
        });
    }
}

// The key swap is checked on the default swap way only. Whichever way the other program saves,
// replaceKey throws SwapError and the other program's content stays.
TEST(SettingsFileReplace, AKeySwapNeverOverwritesAnotherSave)
{
    const QString codexFile = QStringLiteral(".codex/config.toml");
    for (const SaveStyle style : {SaveStyle::Rename, SaveStyle::InPlace}) {
        SCOPED_TRACE(nameOf(style));
        ToolHome home;
        const QByteArray old = "headers = \"" + test::deviceKey("aaaaaaaaaaa2").toUtf8() + "\"\n";
        home.put(codexFile, old);
        // value(0) takes the first tool that the scan finds in this home, which here is only the
        // TOML file just written.
        const LocalTool tool = LocalTools::scan(home.path()).value(0);
        // The other save keeps the old key line and adds a model line. The file still holds the
        // old key, but its bytes differ.
        const QByteArray saved = old + "model = \"o3\"\n";
        test::ScopedRace race([&](const QString&) {
            if (style == SaveStyle::InPlace) {
                home.put(codexFile, saved);
            } else {
                home.put(codexFile + QStringLiteral(".new"), saved);
                std::rename(QFile::encodeName(home.file(codexFile + QStringLiteral(".new"))).constData(),
                            QFile::encodeName(home.file(codexFile)).constData());
            }
        });

        EXPECT_THROW(LocalTools::replaceKey(tool, test::deviceKey("zzzzzzzzzzz7")), LocalTools::SwapError);
        EXPECT_EQ(home.get(codexFile), saved);
        EXPECT_TRUE(home.leftovers().isEmpty()) << qPrintable(home.leftovers().join(u' '));
    }
}

// For each file mode, the race hook checks every temporary that exists during replace. No
// temporary may carry a permission bit the file lacks. For example, with a file of 0640 and a
// temporary of 0644, 0644 & ~0640 = 0004, and the test fails. Afterwards the file and its backup
// keep the exact mode.
TEST(SettingsFileReplace, TemporariesAreNoMoreReadableThanTheFile)
{
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0400), mode_t(0000)}) {
        SCOPED_TRACE(mode);
        ToolHome home;
        home.put(settingsFile, ours, mode);
        const QString path = home.file(settingsFile);
        const SettingsFile::Snapshot basis = SettingsFile::read(path);
        // Run as root, a 0000 file can still be read, so that case is tested only then.
        if (mode == 0000 && basis.state != SettingsFile::Snapshot::State::Read)
            continue; // without root a file nobody may read is not read
        bool looked = false;
        test::ScopedRace race([&](const QString&) {
            for (const QString& temp : home.leftovers()) {
                looked = true;
                EXPECT_EQ(test::modeOf(home.file(temp)) & ~mode, 0u) << qPrintable(temp);
            }
        });
        SettingsFile::replace(path, "merged", basis, SettingsFile::Backup::Once);
        // If the hook never saw a temporary, the mode check above proved nothing, so this must
        // hold.
        EXPECT_TRUE(looked);
        EXPECT_EQ(test::modeOf(path), mode);
        EXPECT_EQ(test::modeOf(home.file(settingsFile + QStringLiteral(".before-vostrelo"))), mode);
    }
}

// Runs a full update after files have been planted. Only names of exactly the shape a killed run
// leaves are removed: a leading dot, the settings name or its backup name, the run marker, and six
// letters or digits. Names with five or eight characters after the marker, a dot among them, no
// leading dot, or another file name stay. So do links, folders and files of another user.
TEST(SettingsFileReplace, StaleTemporariesOfAKilledRunAreRemoved)
{
    ToolHome home;
    home.put(settingsFile, ours);
    const QString folder = QStringLiteral(".claude/");
    // What a run killed during a write leaves: the new content, and a half-made backup.
    const QStringList stale = {folder + QStringLiteral(".settings.json.vostrelo-Ab3xYz"),
                               folder + QStringLiteral(".settings.json.before-vostrelo.vostrelo-Q9w8e7")};
    // The planted files hold placeholder secret content at mode 0600.
    for (const QString& name : stale)
        home.put(name, "{\"secret\":\"vst_live_...\"}", 0600);

    // Names that are not ours, or not files, or links: left alone, and a link is not followed.
    home.put(QStringLiteral("elsewhere/precious.json"), "precious");
    // This link has a name of the stale shape. It must be neither removed nor followed, so its
    // target stays intact.
    home.link(folder + QStringLiteral(".settings.json.vostrelo-LnK999"),
              home.file(QStringLiteral("elsewhere/precious.json")));
    const QStringList kept = {
        folder + QStringLiteral(".settings.json.vostrelo-short"),
        folder + QStringLiteral(".settings.json.vostrelo-toolong1"),
        folder + QStringLiteral(".settings.json.vostrelo-ab.c12"),
        folder + QStringLiteral("settings.json.vostrelo-abc123"),
        folder + QStringLiteral(".other.json.vostrelo-abc123"),
    };
    for (const QString& name : kept)
        home.put(name, "not ours");
    ASSERT_TRUE(QDir(home.path()).mkpath(folder + QStringLiteral(".settings.json.vostrelo-Dir123")));
    std::optional<QString> foreign;
    // Handing a file to another uid needs root, so this case only exists when the test runs as
    // root.
    if (::geteuid() == 0) {
        foreign = folder + QStringLiteral(".settings.json.vostrelo-Other1");
        home.put(*foreign, "another user's");
        ASSERT_EQ(::chown(QFile::encodeName(home.file(*foreign)).constData(), 4321, 4321), 0);
    }

    const json setup =
        ToolSetup::fill(test::fixtureJson("claude-setup.json"), test::deviceKey("abcdefghij23"));
    ASSERT_TRUE(ToolSetup::update(setup, QStringLiteral("claude"), home.path()));

    for (const QString& name : stale)
        EXPECT_FALSE(home.exists(name)) << qPrintable(name);
    for (const QString& name : kept)
        EXPECT_EQ(home.get(name), "not ours") << qPrintable(name);
    // lstat confirms that the name is still a link itself, not a file written in its place.
    EXPECT_TRUE(S_ISLNK(
        test::lstatOf(home.file(folder + QStringLiteral(".settings.json.vostrelo-LnK999")))->st_mode));
    EXPECT_EQ(home.get(QStringLiteral("elsewhere/precious.json")), "precious");
    EXPECT_TRUE(QFileInfo(home.file(folder + QStringLiteral(".settings.json.vostrelo-Dir123"))).isDir());
    if (foreign) {
        EXPECT_EQ(home.get(*foreign), "another user's");
    }
    // The backup holds the real previous content, so no planted half-made backup was taken for it.
    EXPECT_EQ(home.get(settingsFile + QStringLiteral(".before-vostrelo")), ours);
}

} // namespace
