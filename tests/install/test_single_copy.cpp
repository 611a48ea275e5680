/*
 * Checks the rules of SingleCopy and InstallLocation without any bus or process. parseBuild turns
 * build text into a signed 64-bit number, and the Copy constructor must store the same value.
 * isInApplications decides whether a path counts as installed, following symlinks, against a home
 * passed in by the caller. decide takes this copy, the running copies and that home, and returns a
 * Verdict; each row traces one case.
 */
#include "install/InstallLocation.h"
#include "install/SingleCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Verdict = SingleCopy::Verdict;
using Copy = SingleCopy::Copy;

TEST(SingleCopy, BuildNumbersParseAsWholeDecimals)
{
    // A single leading sign and leading zeros are accepted; 9223372036854775807 is the largest
    // qint64 and parses exactly, while one more, Arabic-Indic digits, surrounding spaces, a second
    // sign or any separator all give 0.
    const std::vector<std::pair<std::optional<QString>, qint64>> rows = {
        {QStringLiteral("100"), 100},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("-3"), -3},
        {QStringLiteral("007"), 7},
        {QStringLiteral("9223372036854775807"), 9223372036854775807LL},
        // Any other character, or nothing to read, is 0.
        {std::nullopt, 0},
        {QString(), 0},
        {QStringLiteral("+"), 0},
        {QStringLiteral("-"), 0},
        {QStringLiteral(" 5"), 0},
        {QStringLiteral("5 "), 0},
        {QStringLiteral("1.2"), 0},
        {QStringLiteral("0x10"), 0},
        {QStringLiteral("++1"), 0},
        {QStringLiteral("1e3"), 0},
        {QStringLiteral("\u0661\u0662"), 0},
        // Too large for a build number.
        {QStringLiteral("9223372036854775808"), 0},
        {QString(40, QLatin1Char('9')), 0},
    };
    for (const auto& [text, build] : rows) {
        SCOPED_TRACE(text.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(Copy::parseBuild(text), build);
        // Building a Copy from a path and the same text must yield the number that parseBuild
        // gives.
        EXPECT_EQ(Copy(QStringLiteral("/usr/bin/vostrelo"), text).build, build);
    }
}

TEST(SingleCopy, ApplicationsLocations)
{
    // The folders, files and links are real, under a temporary directory, so that symlink rows
    // resolve to actual targets.
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Downloads")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Applications")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local/bin")));
    // A link in ~/.local/bin to a copy in Downloads runs the downloaded copy; a link in Downloads
    // to the installed copy runs the installed one.
    QFile(home + QStringLiteral("/Downloads/vostrelo")).open(QIODevice::WriteOnly);
    QFile(home + QStringLiteral("/Applications/vostrelo")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Downloads/vostrelo"),
                            home + QStringLiteral("/.local/bin/vostrelo-link")));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Applications/vostrelo"),
                            home + QStringLiteral("/Downloads/vostrelo-link")));

    // Only whole path parts count: /usrx and Applicationsx do not match, /Applications at the root
    // is not home's, /tmp/../usr/bin resolves to /usr/bin, and an absent or empty path is not
    // installed.
    const std::vector<std::pair<std::optional<QString>, bool>> rows = {
        {QStringLiteral("/usr/bin/vostrelo"), true},
        {QStringLiteral("/usr/local/bin/vostrelo"), true},
        {QStringLiteral("/opt/Vostrelo/vostrelo"), true},
        {home + QStringLiteral("/Applications/vostrelo"), true},
        {home + QStringLiteral("/Applications/Vostrelo.AppImage"), true},
        {home + QStringLiteral("/.local/bin/vostrelo"), true},
        {home + QStringLiteral("/Downloads/vostrelo"), false},
        {QStringLiteral("/media/usb/vostrelo"), false},
        {QStringLiteral("/tmp/.mount_Vostrelo/usr/bin/vostrelo"), false},
        {QStringLiteral("/usrx/bin/vostrelo"), false},
        {QStringLiteral("/Applications/vostrelo"), false},
        {home + QStringLiteral("/Applicationsx/vostrelo"), false},
        {QStringLiteral("/tmp/../usr/bin/vostrelo"), true},
        {home + QStringLiteral("/.local/bin/vostrelo-link"), false},
        {home + QStringLiteral("/Downloads/vostrelo-link"), true},
        {std::nullopt, false},
        {QString(), false},
    };
    for (const auto& [path, installed] : rows) {
        SCOPED_TRACE(path.value_or(QStringLiteral("<absent>")).toStdString());
        // Home is passed in, so the verdict never depends on the account running the test.
        EXPECT_EQ(InstallLocation::isInApplications(path, home), installed);
    }
}

TEST(SingleCopy, DecidesWhichCopyRuns)
{
    // These paths need not exist; decide only compares them with home.
    const QString home = QStringLiteral("/home/zibb");
    const QString installed = home + QStringLiteral("/Applications/vostrelo");
    const QString downloaded = home + QStringLiteral("/Downloads/vostrelo");
    const QString system = QStringLiteral("/usr/bin/vostrelo");
    // Sets build directly, skipping parsing, so rows can state any number, including 0 for text
    // that did not parse.
    auto copy = [](std::optional<QString> url, qint64 build) {
        Copy c;
        c.url = std::move(url);
        c.build = build;
        return c;
    };

    struct Row {
        const char* name;
        Copy me;
        std::vector<Copy> running;
        Verdict verdict;
    };
    // In these rows a newer running build means RevealAndQuit, and only older ones mean
    // ReplaceOlder whatever the places; on a tie this copy takes over only when it is installed
    // and no running copy is. The two rows with a build-99 copy show this: at /tmp it gives
    // AskOthersToQuit, at /usr/bin it gives RevealAndQuit. Build 0 compares as an ordinary number,
    // so 1 beats 0 and 0 ties 0.
    const std::vector<Row> rows = {
        {"no other copy: offer the install", copy(downloaded, 100), {}, Verdict::Alone},
        {"installed, an older build runs: it is replaced",
         copy(system, 101),
         {copy(system, 100)},
         Verdict::ReplaceOlder},
        {"downloaded, an older build runs: this newer build replaces it",
         copy(downloaded, 101),
         {copy(installed, 100)},
         Verdict::ReplaceOlder},
        {"a newer build runs: reveal and quit, even installed",
         copy(installed, 100),
         {copy(downloaded, 101)},
         Verdict::RevealAndQuit},
        {"a newer build among older ones still wins",
         copy(installed, 100),
         {copy(system, 99), copy(downloaded, 102)},
         Verdict::RevealAndQuit},
        {"same build, started second from Downloads: reveal and quit",
         copy(downloaded, 100),
         {copy(installed, 100)},
         Verdict::RevealAndQuit},
        {"same build, started second installed while the first is not: the first is asked to quit",
         copy(installed, 100),
         {copy(downloaded, 100)},
         Verdict::AskOthersToQuit},
        {"same build, both installed: the running one stays",
         copy(installed, 100),
         {copy(system, 100)},
         Verdict::RevealAndQuit},
        {"same build, neither installed: the running one stays",
         copy(downloaded, 100),
         {copy(QStringLiteral("/tmp/vostrelo"), 100)},
         Verdict::RevealAndQuit},
        {"same build, the other's place unknown: this installed copy runs",
         copy(installed, 100),
         {copy(std::nullopt, 100)},
         Verdict::AskOthersToQuit},
        {"one older and one equal build: the equal one decides",
         copy(installed, 100),
         {copy(QStringLiteral("/tmp/vostrelo"), 99), copy(downloaded, 100)},
         Verdict::AskOthersToQuit},
        {"an installed copy of any build among the equal ones keeps this one from running",
         copy(installed, 100),
         {copy(system, 99), copy(downloaded, 100)},
         Verdict::RevealAndQuit},
        {"no build number on either side counts as 0 for both",
         copy(downloaded, 0),
         {copy(downloaded, 0)},
         Verdict::RevealAndQuit},
        {"a copy without a build number is older than any numbered one",
         copy(downloaded, 1),
         {copy(installed, 0)},
         Verdict::ReplaceOlder},
        {"this copy's place unknown: it is not installed",
         copy(std::nullopt, 100),
         {copy(std::nullopt, 100)},
         Verdict::RevealAndQuit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SingleCopy::decide(row.me, row.running, home), row.verdict);
    }
}

TEST(SingleCopy, ThisBuildIsANumberTheRulesCanRead)
{
    // The build text of this copy must parse to more than 0, the value unreadable text becomes, so
    // that it ranks above any copy without a build number.
    EXPECT_GT(Copy::parseBuild(SingleCopy::thisBuild()), 0);
}

} // namespace
