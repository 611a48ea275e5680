/*
 * Tests Autostart, which writes or removes a desktop entry in the autostart folder under a config
 * home so the desktop starts the program at login. setEnabled returns nullopt on success and a
 * value on failure. enabled() reads the entry back. entry() builds the file text and returns empty
 * for a program path it will not write.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads as no content.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Autostart, WritesAndRemovesTheEntryInTheConfigFolder)
{
    QTemporaryDir dir;
    // The config folder does not exist yet, so enabling must create it along with its autostart
    // subfolder.
    const QString configHome = dir.filePath(QStringLiteral("config"));
    const Autostart autostart(QStringLiteral("/usr/bin/vostrelo"), configHome);
    EXPECT_EQ(autostart.entryPath(), configHome + QStringLiteral("/autostart/vostrelo.desktop"));
    EXPECT_FALSE(autostart.enabled());

    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    EXPECT_TRUE(autostart.enabled());
    const QByteArray text = read(autostart.entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/usr/bin/vostrelo\"\n"));
    // Writing again is harmless and keeps the permissions someone gave the file.
    QFile::setPermissions(autostart.entryPath(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    // Masks off Qt's extra user permission bits so only the owner, group and other bits are
    // compared.
    const QFile::Permissions unix = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(autostart.entryPath()).permissions() & unix, QFile::ReadOwner | QFile::WriteOwner);
    // Counting hidden files too shows that rewriting leaves no second or temporary file behind.
    EXPECT_EQ(QDir(configHome + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden).size(),
              1);

    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(autostart.entryPath()));
    EXPECT_FALSE(autostart.enabled());
    // Removing what is not there is no failure.
    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
}

TEST(Autostart, FollowsXdgConfigHome)
{
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // The test environment must set XDG_CONFIG_HOME for this check to mean anything.
    ASSERT_FALSE(configHome.isEmpty());
    EXPECT_EQ(Autostart::forThisUser(QStringLiteral("/usr/bin/vostrelo")).entryPath(),
              QString::fromUtf8(configHome) + QStringLiteral("/autostart/vostrelo.desktop"));
}

TEST(Autostart, ADesktopThatKeepsTheFileButSwitchesItOffCountsAsOff)
{
    QTemporaryDir dir;
    const Autostart autostart(QStringLiteral("/usr/bin/vostrelo"), dir.path());
    // Either line appended to a freshly written entry must make enabled() false. The spaces around
    // = show the key is read with whitespace trimmed.
    for (const QByteArray& line :
         {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled = false")}) {
        SCOPED_TRACE(line.toStdString());
        ASSERT_EQ(autostart.setEnabled(true), std::nullopt);
        QFile file(autostart.entryPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(line + '\n');
        file.close();
        EXPECT_FALSE(autostart.enabled());
    }
}

TEST(Autostart, ExecLinesAreQuotedOrRefused)
{
    // The path is wrapped in double quotes and % is doubled. $ and " get a quoting backslash,
    // which the file's own escaping doubles to two. A literal backslash becomes four. Relative,
    // empty and multi-line paths yield an empty entry.
    const std::vector<std::pair<QString, QByteArray>> rows = {
        {QStringLiteral("/opt/Vostrelo/vostrelo"), "Exec=\"/opt/Vostrelo/vostrelo\"\n"},
        {QStringLiteral("/home/z/My Apps/vostrelo"), "Exec=\"/home/z/My Apps/vostrelo\"\n"},
        {QStringLiteral("/home/z/100%/vostrelo"), "Exec=\"/home/z/100%%/vostrelo\"\n"},
        {QStringLiteral("/home/z/$HOME/v\"o"), "Exec=\"/home/z/\\\\$HOME/v\\\\\"o\"\n"},
        {QStringLiteral("/home/z/back\\slash"), "Exec=\"/home/z/back\\\\\\\\slash\"\n"},
        // Not an absolute program path: nothing is written.
        {QStringLiteral("vostrelo"), QByteArray()},
        {QString(), QByteArray()},
        {QStringLiteral("/tmp/two\nlines"), QByteArray()},
    };
    for (const auto& [exec, line] : rows) {
        SCOPED_TRACE(exec.toStdString());
        const QByteArray entry = Autostart::entry(exec);
        if (line.isEmpty())
            EXPECT_TRUE(entry.isEmpty());
        else
            EXPECT_TRUE(entry.contains(QByteArray("\n" + line))) << entry.toStdString();
    }

    QTemporaryDir dir;
    const Autostart relative(QStringLiteral("vostrelo"), dir.path());
    // With a relative program path, enabling reports a failure and writes no file.
    EXPECT_TRUE(relative.setEnabled(true).has_value());
    EXPECT_FALSE(QFileInfo::exists(relative.entryPath()));
}

} // namespace
