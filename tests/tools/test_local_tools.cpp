/*
 * Tests the code that finds coding tools on this computer, reads their settings files, swaps the
 * device key stored in them, and builds a label from the computer's name. Each test makes
 * throwaway folders with ToolHome, writes files into them, calls LocalTools, ToolSetup,
 * InstalledApps or ComputerName, and compares the result. Most tests are tables of rows run in a
 * loop under SCOPED_TRACE, so a failing row is reported by name. Each row gets a fresh ToolHome,
 * so no row sees another row's files.
 */
#include "ToolHome.h"

#include "platform/InstalledApps.h"
#include "tools/ComputerName.h"
#include "tools/LocalTools.h"
#include "tools/ToolSetup.h"

#include <QSysInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace {

using test::deviceKey;
using test::ToolHome;

// Settings paths relative to a home folder. scan reports them in this order, whatever order they
// were written in.
const QString claudeFile = QStringLiteral(".claude/settings.json");
const QString codexFile = QStringLiteral(".codex/config.toml");
const QString geminiFile = QStringLiteral(".gemini/config/hooks.json");

// A JSON document of exactly `size` bytes that carries `key`.
QByteArray settingsOfSize(qsizetype size, const QString& key)
{
    // head runs from the opening brace to the opening quote of the "pad" string, with the key
    // placed inside the header value.
    QByteArray head = R"({"env":{"OTEL_EXPORTER_OTLP_HEADERS":"Bearer )" + key.toUtf8() + R"("},"pad":")";
    const QByteArray tail = "\"}";
    // The space count is size minus both parts, so the result is exactly size bytes. Spaces inside
    // the "pad" string keep the JSON valid at any length.
    return head + QByteArray(size - head.size() - tail.size(), ' ') + tail;
}

TEST(LocalToolsRead, BoundsAndEncodings)
{
    // In expected, nullopt means read refused the path. An empty QString means an empty file was
    // read without error.
    struct Row {
        const char* name;
        std::function<void(const ToolHome&, const QString& path)> make;
        std::optional<QString> expected;
    };
    const QString key = deviceKey("abcdefghij23");
    const std::vector<Row> rows = {
        {"missing file", [](const ToolHome&, const QString&) {}, std::nullopt},
        {"empty file", [](const ToolHome& h, const QString&) { h.put(claudeFile, ""); }, QString()},
        {"plain UTF-8",
         [](const ToolHome& h, const QString&) { h.put(claudeFile, "Zo\xC3\xAB \xE2\x9C\x93"); },
         QStringLiteral("Zoë ✓")},
        {"byte order mark is kept so a rewrite gives the same bytes",
         [](const ToolHome& h, const QString&) { h.put(claudeFile, "\xEF\xBB\xBF{}"); },
         QString(QChar(0xFEFF)) + QStringLiteral("{}")},
        {"Latin-1 bytes", [](const ToolHome& h, const QString&) { h.put(claudeFile, "caf\xE9"); },
         std::nullopt},
        {"UTF-8 encoded surrogate",
         [](const ToolHome& h, const QString&) { h.put(claudeFile, "\xED\xA0\x80"); }, std::nullopt},
        {"a folder", [](const ToolHome& h, const QString&) { QDir().mkpath(h.file(claudeFile)); },
         std::nullopt},
        {"a FIFO does not hang the read",
         [](const ToolHome& h, const QString& path) {
             // mkfifo does not create parent folders, so .claude is made first. The FIFO then sits
             // where the settings file belongs, and read must return nullopt instead of blocking
             // while it waits for a writer.
             QDir().mkpath(h.file(QStringLiteral(".claude")));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        // make gets the full settings path as well, because the FIFO row needs a path to pass to
        // mkfifo.
        row.make(home, home.file(claudeFile));
        EXPECT_EQ(LocalTools::read(home.file(claudeFile)), row.expected);
    }
}

// The limit is inclusive. A file of exactly 1'048'576 bytes is read and its key found, while a
// file one byte longer is refused by read and skipped by scan.
TEST(LocalToolsRead, ExactlyOneMebibyteIsReadOneByteMoreIsNot)
{
    const QString key = deviceKey("abcdefghij23");
    ToolHome home;
    home.put(claudeFile, settingsOfSize(1'048'576, key));
    ASSERT_TRUE(LocalTools::read(home.file(claudeFile)));
    // size() counts UTF-16 units, which matches the byte count only because settingsOfSize writes
    // ASCII alone.
    EXPECT_EQ(LocalTools::read(home.file(claudeFile))->size(), 1'048'576);
    EXPECT_EQ(LocalTools::scan(home.path()).size(), 1);

    home.put(claudeFile, settingsOfSize(1'048'577, key));
    EXPECT_FALSE(LocalTools::read(home.file(claudeFile)));
    // scan goes through the same size limit, so an oversized file yields no tool at all rather
    // than a tool without a key.
    EXPECT_TRUE(LocalTools::scan(home.path()).isEmpty());
}

TEST(LocalToolsScan, FindsTheFirstKeyOfEachToolInListOrder)
{
    ToolHome home;
    const QString a = deviceKey("aaaaaaaaaaa2");
    const QString b = deviceKey("bbbbbbbbbbb3", 'x');
    const QString c = deviceKey("ccccccccccc4", '_');
    // Written in reverse order: the result still follows the tool list.
    home.put(geminiFile,
             R"({"vostrelo":{"url":"https://ingest.vostrelo.app/v1/hooks?key=)" + c.toUtf8() + R"("}})");
    // This file holds b before a. The expected prefix for this tool is b, so the first key in the
    // file is taken, even though a is the key another tool uses.
    home.put(codexFile, "[otel]\nheaders = { \"Authorization\" = \"Bearer " + b.toUtf8() + " and " +
                            a.toUtf8() + "\" }\n");
    home.put(claudeFile,
             R"({"env":{"OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer )" + a.toUtf8() + R"("}})");

    // Each LocalTool is compared by client name, full file path and prefix, where the prefix is
    // the identifier given to deviceKey.
    const QList<LocalTool> expected = {
        {QStringLiteral("claude"), home.file(claudeFile), QStringLiteral("aaaaaaaaaaa2")},
        {QStringLiteral("codex"), home.file(codexFile), QStringLiteral("bbbbbbbbbbb3")},
        {QStringLiteral("antigravity"), home.file(geminiFile), QStringLiteral("ccccccccccc4")},
    };
    EXPECT_EQ(LocalTools::scan(home.path()), expected);
}

TEST(LocalToolsScan, ToolsWithoutAUsableKeyAreAbsent)
{
    struct Row {
        const char* name;
        QByteArray content;
    };
    // Each row breaks one part of the vst_live_, 12-character identifier, underscore, 43-character
    // secret shape. Per the row names, digits 0 and 1 are outside the base32 alphabet, and upper
    // case is refused. In the last row the key is valid, but a stray 0xFF byte makes the whole
    // file unreadable.
    const std::vector<Row> rows = {
        {"no key", R"({"env":{}})"},
        {"identifier outside the base32 alphabet", "vst_live_abcdefghij01_" + QByteArray(43, 'A')},
        {"upper-case identifier", "vst_live_ABCDEFGHIJKL_" + QByteArray(43, 'A')},
        {"secret one character short", "vst_live_abcdefghijkl_" + QByteArray(42, 'A')},
        {"not UTF-8", "vst_live_abcdefghijkl_" + QByteArray(43, 'A') + "\xFF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        home.put(claudeFile, row.content);
        EXPECT_TRUE(LocalTools::scan(home.path()).isEmpty());
    }
}

TEST(ToolSetupInstalled, PresenceOfEachTool)
{
    struct Row {
        const char* name;
        QString client;
        QStringList homeFolders;
        QStringList applications;
        bool expected;
    };
    // A tool counts as installed when its home dot-folder exists. For the third tool, either
    // application bundle name is also enough. Client names are compared case-sensitively, and
    // "cursor" is never installed, even with every folder present.
    const std::vector<Row> rows = {
        {"claude folder", QStringLiteral("claude"), {QStringLiteral(".claude")}, {}, true},
        {"claude missing", QStringLiteral("claude"), {QStringLiteral(".codex")}, {}, false},
        {"codex folder", QStringLiteral("codex"), {QStringLiteral(".codex")}, {}, true},
        {"antigravity from .gemini", QStringLiteral("antigravity"), {QStringLiteral(".gemini")}, {}, true},
        {"antigravity from Antigravity.app",
         QStringLiteral("antigravity"),
         {},
         {QStringLiteral("Antigravity.app")},
         true},
        {"antigravity from Antigravity IDE.app alone",
         QStringLiteral("antigravity"),
         {},
         {QStringLiteral("Antigravity IDE.app")},
         true},
        {"antigravity missing", QStringLiteral("antigravity"), {QStringLiteral(".claude")}, {}, false},
        {"cursor is never installed",
         QStringLiteral("cursor"),
         {QStringLiteral(".cursor"), QStringLiteral(".claude")},
         {QStringLiteral("Cursor.app")},
         false},
        {"client names are exact", QStringLiteral("Claude"), {QStringLiteral(".claude")}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        // A second ToolHome stands in for the applications folder, kept apart from the home
        // folder.
        ToolHome apps;
        for (const QString& folder : row.homeFolders)
            QDir().mkpath(home.file(folder));
        for (const QString& app : row.applications)
            QDir().mkpath(apps.file(app));
        EXPECT_EQ(ToolSetup::installed(row.client, home.path(), apps.path()), row.expected);
    }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const QByteArray& value)
    {
        // The name, the old value and whether the variable was set are saved separately. An unset
        // variable and one set to an empty value must be restored differently. name is stored as a
        // pointer, so it must outlive this object; string literals do.
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // Restoring in reverse order matters when one name is set twice. Its earliest saved entry,
        // the true original, is applied last.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            const auto& [name, value, wasSet] = *it;
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

TEST(InstalledApps, FoundTheWayEachSystemInstallsThem)
{
    struct Row {
        const char* name;
        std::function<void(const ToolHome& places)> make;
        bool expected;
    };
    // Writes a small shell script under bin with the given permission bits, so rows can make one
    // that runs and one that does not.
    const auto executable = [](const ToolHome& places, const QString& file, mode_t mode) {
        places.put(QStringLiteral("bin/") + file, "#!/bin/sh\n", mode);
    };
    const auto entry = [](const ToolHome& places, const QString& file) {
        places.put(QStringLiteral("applications/") + file, "[Desktop Entry]\nType=Application\n");
    };
    // Per these rows, bundles match "<name>.app". Desktop entries match the name
    // case-insensitively, with or without a dotted prefix, and with the space written as a hyphen.
    // Other prefixes or suffixes do not match. On the path, only a runnable regular file counts.
    const std::vector<Row> rows = {
        {"nothing anywhere", [](const ToolHome&) {}, false},
        {"bundle",
         [](const ToolHome& p) { QDir().mkpath(p.file(QStringLiteral("bundles/Antigravity.app"))); }, true},
        {"bundle of the IDE name",
         [](const ToolHome& p) { QDir().mkpath(p.file(QStringLiteral("bundles/Antigravity IDE.app"))); },
         true},
        {"desktop entry", [&](const ToolHome& p) { entry(p, QStringLiteral("antigravity.desktop")); }, true},
        {"desktop entry in another case",
         [&](const ToolHome& p) { entry(p, QStringLiteral("Antigravity.desktop")); }, true},
        {"reverse-DNS desktop entry",
         [&](const ToolHome& p) { entry(p, QStringLiteral("com.google.antigravity.desktop")); }, true},
        {"desktop entry of the IDE name",
         [&](const ToolHome& p) { entry(p, QStringLiteral("antigravity-ide.desktop")); }, true},
        {"a different program's entry",
         [&](const ToolHome& p) { entry(p, QStringLiteral("antigravity-helper.desktop")); }, false},
        {"a name that only ends the same",
         [&](const ToolHome& p) { entry(p, QStringLiteral("notantigravity.desktop")); }, false},
        {"not a desktop entry", [&](const ToolHome& p) { entry(p, QStringLiteral("antigravity.txt")); },
         false},
        {"executable on the path",
         [&](const ToolHome& p) { executable(p, QStringLiteral("antigravity"), 0755); }, true},
        {"a file on the path that does not run",
         [&](const ToolHome& p) { executable(p, QStringLiteral("antigravity"), 0644); }, false},
        {"a folder on the path",
         [](const ToolHome& p) { QDir().mkpath(p.file(QStringLiteral("bin/antigravity"))); }, false},
        {"a bundle is not looked for on the path",
         [](const ToolHome& p) { QDir().mkpath(p.file(QStringLiteral("bin/Antigravity.app"))); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome places;
        // All three folders exist in every row, so a false result comes from the lookup itself and
        // not from a missing folder.
        QDir().mkpath(places.file(QStringLiteral("bin")));
        QDir().mkpath(places.file(QStringLiteral("applications")));
        QDir().mkpath(places.file(QStringLiteral("bundles")));
        row.make(places);
        // Places takes lists of bundle folders, desktop entry folders and command folders, given
        // here in that order.
        const InstalledApps::Places where{{places.file(QStringLiteral("bundles"))},
                                          {places.file(QStringLiteral("applications"))},
                                          {places.file(QStringLiteral("bin"))}};
        EXPECT_EQ(
            InstalledApps::any(where, {QStringLiteral("Antigravity"), QStringLiteral("Antigravity IDE")}),
            row.expected);
    }
}

// On Linux the tool counts as installed by its desktop entry or its command alone, without
// ~/.gemini; a macOS build looks in the Applications folder instead.
TEST(ToolSetupInstalled, AntigravityInstalledTheDesktopWay)
{
#ifdef Q_OS_MACOS
    // On macOS the rows of InstalledApps cover the bundle lookup, so this test has nothing to add
    // there.
    GTEST_SKIP() << "macOS installs applications as bundles; the rows above cover them";
#else
    // Off macOS there is no applications folder, so the checks below rely on the XDG variables and
    // PATH alone.
    EXPECT_TRUE(InstalledApps::applicationsFolder().isEmpty());
    struct Row {
        const char* name;
        const char* dataHomeEntry;
        const char* dataDirEntry;
        const char* command;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"only a desktop entry in the user's data dir", "antigravity.desktop", nullptr, nullptr, true},
        {"only a desktop entry in a system data dir", nullptr, "antigravity.desktop", nullptr, true},
        {"only the command on PATH", nullptr, nullptr, "antigravity", true},
        {"none of them", nullptr, "code.desktop", "code", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        ToolHome system;
        QDir().mkpath(home.file(QStringLiteral(".local/share/applications")));
        QDir().mkpath(system.file(QStringLiteral("one/applications")));
        QDir().mkpath(system.file(QStringLiteral("two/applications")));
        QDir().mkpath(system.file(QStringLiteral("bin")));
        if (row.dataHomeEntry)
            home.put(QStringLiteral(".local/share/applications/") + QLatin1String(row.dataHomeEntry),
                     "[Desktop Entry]\n");
        // The system entry goes only into the second data folder, so the whole XDG_DATA_DIRS list
        // must be searched, not just its first entry.
        if (row.dataDirEntry)
            system.put(QStringLiteral("two/applications/") + QLatin1String(row.dataDirEntry),
                       "[Desktop Entry]\n");
        if (row.command) {
            const QString command = QStringLiteral("bin/") + QLatin1String(row.command);
            system.put(command, "#!/bin/sh\n", 0755);
        }
        // Declared inside the loop, so the variables are put back at the end of each row.
        ScopedEnvironment environment;
        environment.set("XDG_DATA_HOME", home.file(QStringLiteral(".local/share")).toLocal8Bit());
        environment.set("XDG_DATA_DIRS", (system.file(QStringLiteral("one")) + QLatin1Char(':') +
                                          system.file(QStringLiteral("two")))
                                             .toLocal8Bit());
        // PATH starts with a relative folder, which must not stop the search from reaching the
        // absolute bin folder after it.
        environment.set("PATH", ("relative/bin:" + system.file(QStringLiteral("bin"))).toLocal8Bit());
        EXPECT_EQ(ToolSetup::installed(QStringLiteral("antigravity"), home.path(),
                                       InstalledApps::applicationsFolder()),
                  row.expected);
        // home has no .claude folder, and the desktop and command lookup only applies to the third
        // tool, so this stays false even when that tool is found.
        EXPECT_FALSE(
            ToolSetup::installed(QStringLiteral("claude"), home.path(), InstalledApps::applicationsFolder()))
            << "only Antigravity is looked for among applications";
    }
#endif
}

TEST(LocalToolsReplaceKey, SwapsOnlyTheFirstKeyEverywhereItOccurs)
{
    ToolHome home;
    const QString first = deviceKey("aaaaaaaaaaa2");
    const QString other = deviceKey("bbbbbbbbbbb3");
    const QString fresh = deviceKey("zzzzzzzzzzz7", '-');
    // The content holds the first key twice, another key once, and a trailing non-ASCII character
    // and newline. The byte-for-byte comparison then shows that only the first key's occurrences
    // change.
    const auto content = [&](const QString& key) -> QByteArray {
        return R"({"env":{"OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer )" + key.toUtf8() +
               R"(","BACKUP":")" + other.toUtf8() + R"("},
  "statusLine":{"command":"curl https://api.vostrelo.app/s?k=)" +
               key.toUtf8() + "\"}} \xE2\x9C\x93\n";
    };
    home.put(claudeFile, content(first), 0640);
    // value(0) gives a default LocalTool when scan finds nothing. The ASSERT on its prefix stops
    // the test before replaceKey would get an empty tool.
    const LocalTool tool = LocalTools::scan(home.path()).value(0);
    ASSERT_EQ(tool.prefix, QStringLiteral("aaaaaaaaaaa2"));

    LocalTools::replaceKey(tool, fresh);

    EXPECT_EQ(home.get(claudeFile), content(fresh));
    // The rewrite keeps the original 0640 permissions. No backup file beside it and no temporary
    // files may remain.
    EXPECT_EQ(test::modeOf(home.file(claudeFile)), 0640u);
    EXPECT_FALSE(home.exists(claudeFile + QStringLiteral(".before-vostrelo")));
    EXPECT_TRUE(home.leftovers().isEmpty());
}

TEST(LocalToolsReplaceKey, RefusesBadKeysAndChangedFiles)
{
    using Kind = LocalTools::SwapError::Kind;
    const QString old = deviceKey("aaaaaaaaaaa2");
    const QByteArray original = "headers = \"Bearer " + old.toUtf8() + "\"\n";
    struct Row {
        const char* name;
        QString key;
        std::function<void(const ToolHome&)> change;
        Kind expected;
    };
    // Per the row names, BadKey means the new key string is not exactly one key. Changed means the
    // file on disk no longer matches the tool found earlier.
    const std::vector<Row> rows = {
        {"key embedded in a longer token", QStringLiteral("Bearer ") + deviceKey("zzzzzzzzzzz7"),
         [](const ToolHome&) {}, Kind::BadKey},
        {"key followed by more characters", deviceKey("zzzzzzzzzzz7") + QStringLiteral("A"),
         [](const ToolHome&) {}, Kind::BadKey},
        {"key one character short", deviceKey("zzzzzzzzzzz7").chopped(1), [](const ToolHome&) {},
         Kind::BadKey},
        {"empty key", QString(), [](const ToolHome&) {}, Kind::BadKey},
        {"file removed", deviceKey("zzzzzzzzzzz7"),
         [](const ToolHome& h) { QFile::remove(h.file(codexFile)); }, Kind::Changed},
        {"file now holds another key", deviceKey("zzzzzzzzzzz7"),
         [](const ToolHome& h) {
             h.put(codexFile, "headers = \"" + deviceKey("bbbbbbbbbbb3").toUtf8() + "\"\n");
         },
         Kind::Changed},
        {"key removed from the file", deviceKey("zzzzzzzzzzz7"),
         [](const ToolHome& h) { h.put(codexFile, "model = \"o3\"\n"); }, Kind::Changed},
        {"file grew past the size limit", deviceKey("zzzzzzzzzzz7"),
         [&](const ToolHome& h) { h.put(codexFile, original + QByteArray(1'048'576, '#')); }, Kind::Changed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHome home;
        home.put(codexFile, original);
        // The tool is built by hand, as scan would report it, so each change below plays the file
        // being edited between scan and swap.
        const LocalTool tool{QStringLiteral("codex"), home.file(codexFile), QStringLiteral("aaaaaaaaaaa2")};
        row.change(home);
        // before is captured after the change, so the check below shows replaceKey wrote nothing
        // at all when it refused.
        const QByteArray before = home.get(codexFile);
        try {
            LocalTools::replaceKey(tool, row.key);
            // Reached only if replaceKey returned normally. Every row here expects a SwapError.
            ADD_FAILURE() << "no error";
        } catch (const LocalTools::SwapError& e) {
            EXPECT_EQ(e.kind(), row.expected);
        }
        EXPECT_EQ(home.get(codexFile), before);
        EXPECT_TRUE(home.leftovers().isEmpty());
    }
}

TEST(LocalToolsReplaceKey, AFileSavedDuringTheSwapIsNotOverwritten)
{
    ToolHome home;
    const QString old = deviceKey("aaaaaaaaaaa2");
    home.put(codexFile, "headers = \"" + old.toUtf8() + "\"\n");
    const LocalTool tool = LocalTools::scan(home.path()).value(0);
    const QByteArray theirs = "headers = \"" + old.toUtf8() + "\"\nmodel = \"o3\"\n";
    // The race helper runs the lambda while replaceKey is under way. It saves a different version
    // that still holds the old key, and the swap must throw rather than overwrite that version.
    test::ScopedRace race([&](const QString&) { home.put(codexFile, theirs); });

    EXPECT_THROW(LocalTools::replaceKey(tool, deviceKey("zzzzzzzzzzz7")), LocalTools::SwapError);
    EXPECT_EQ(home.get(codexFile), theirs);
    EXPECT_TRUE(home.leftovers().isEmpty());
}

TEST(LocalToolsReplaceKey, ALinkedSettingsFileStaysALink)
{
    ToolHome home;
    const QString old = deviceKey("aaaaaaaaaaa2");
    home.put(QStringLiteral("dotfiles/codex.toml"), "headers = \"" + old.toUtf8() + "\"\n", 0600);
    // The link target is relative to .codex, so "../dotfiles" resolves to the dotfiles folder in
    // the home.
    home.link(codexFile, QStringLiteral("../dotfiles/codex.toml"));
    const LocalTool tool = LocalTools::scan(home.path()).value(0);
    ASSERT_EQ(tool.client, QStringLiteral("codex"));

    LocalTools::replaceKey(tool, deviceKey("zzzzzzzzzzz7"));

    // lstat shows the settings path is still a symbolic link. The new key lands in the target
    // file, and the target keeps its 0600 mode.
    EXPECT_TRUE(S_ISLNK(test::lstatOf(home.file(codexFile))->st_mode));
    EXPECT_EQ(home.get(QStringLiteral("dotfiles/codex.toml")),
              "headers = \"" + deviceKey("zzzzzzzzzzz7").toUtf8() + "\"\n");
    EXPECT_EQ(test::modeOf(home.file(QStringLiteral("dotfiles/codex.toml"))), 0600u);
}

TEST(LocalToolsLabel, AwkwardComputerNames)
{
    struct Row {
        const char* name;
        std::optional<QString> input;
        QString expected;
    };
    // Per these rows, the typographic apostrophe becomes an ASCII one. Characters other than ASCII
    // letters, digits, space and -_.' are dropped, runs of spaces shrink to one, and ends are
    // trimmed. An empty result becomes "Mac".
    const std::vector<Row> rows = {
        {"typographic apostrophe, doubled spaces, trailing emoji",
         QStringLiteral("Anna\u2019s  MacBook   Pro \U0001F680"), QStringLiteral("Anna's MacBook Pro")},
        {"only emoji", QStringLiteral("\U0001F680\U0001F525"), QStringLiteral("Mac")},
        {"empty name", QString(), QStringLiteral("Mac")},
        {"spaces only", QStringLiteral("   "), QStringLiteral("Mac")},
        {"accented letters are dropped", QStringLiteral("Zo\u00eb\u2019s caf\u00e9"),
         QStringLiteral("Zo's caf")},
        {"tabs and line feeds are dropped, not turned into spaces", QStringLiteral("dev\tbox\none"),
         QStringLiteral("devboxone")},
        {"allowed punctuation stays", QStringLiteral("dev-box_01.local's"),
         QStringLiteral("dev-box_01.local's")},
        {"brackets go, words stay", QStringLiteral("(work) laptop [2]"), QStringLiteral("work laptop 2")},
        {"cut at 40 characters, then trimmed",
         QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefgh ijk"),
         QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefg")},
        {"a space at the cut is trimmed", QStringLiteral("abcdefghij abcdefghij abcdefghij abcdef hij"),
         QStringLiteral("abcdefghij abcdefghij abcdefghij abcdef")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LocalTools::label(row.input), row.expected);
    }
    // Without a name the computer's own name is used; whatever it is, the label is usable.
    const QString own = LocalTools::label();
    EXPECT_FALSE(own.isEmpty());
    EXPECT_LE(own.size(), 40);
}

TEST(ComputerName, PrettyNameFromMachineInfo)
{
    struct Row {
        const char* name;
        std::optional<QByteArray> file;
        std::optional<QString> expected;
    };
    // Per these rows, pretty reads PRETTY_HOSTNAME from a machine-info file. Double quotes allow
    // backslash escapes, single quotes keep inner spaces as they are, comment lines are skipped,
    // and the last assignment wins. An empty value, a non-UTF-8 value or a missing file gives
    // nullopt.
    const std::vector<Row> rows = {
        {"double quoted with a typographic apostrophe",
         "PRETTY_HOSTNAME=\"Anna\xE2\x80\x99s MacBook Pro\"\nICON_NAME=computer-laptop\n",
         QStringLiteral("Anna\u2019s MacBook Pro")},
        {"single quoted", "PRETTY_HOSTNAME='Build  Box'\n", QStringLiteral("Build  Box")},
        {"bare value", "CHASSIS=desktop\nPRETTY_HOSTNAME=workstation\n", QStringLiteral("workstation")},
        {"escaped quote and backslash", R"(PRETTY_HOSTNAME="The \"Big\" One \\ 2")",
         QStringLiteral(R"(The "Big" One \ 2)")},
        {"comments and blank lines", "# PRETTY_HOSTNAME=\"Old\"\n\n  PRETTY_HOSTNAME=\"New\"  \n",
         QStringLiteral("New")},
        {"the later assignment wins", "PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n",
         QStringLiteral("second")},
        {"a similar key is not the name", "PRETTY_HOSTNAME_OLD=nope\n", std::nullopt},
        {"empty value", "PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"not UTF-8", "PRETTY_HOSTNAME=caf\xE9\n", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Here ToolHome is only a scratch folder, and the machine-info file is written into it
        // only when the row has content.
        ToolHome dir;
        if (row.file)
            dir.put(QStringLiteral("machine-info"), *row.file);
        EXPECT_EQ(ComputerName::pretty(dir.file(QStringLiteral("machine-info"))), row.expected);
    }
}

TEST(ComputerName, FallsBackToTheHostName)
{
    ToolHome dir;
    dir.put(QStringLiteral("machine-info"),
            "PRETTY_HOSTNAME=\"Anna\xE2\x80\x99s  Laptop \xF0\x9F\x9A\x80\"\n");
    // current returns the pretty name unchanged, and label then cleans it: the apostrophe becomes
    // ASCII, the double space shrinks, and the emoji and the trailing space go.
    EXPECT_EQ(LocalTools::label(ComputerName::current(dir.file(QStringLiteral("machine-info")))),
              QStringLiteral("Anna's Laptop"));

    dir.put(QStringLiteral("machine-info"), "ICON_NAME=computer\n");
    const QString host = QSysInfo::machineHostName();
    // Without PRETTY_HOSTNAME, current falls back to the host name. It gives nullopt when the host
    // name is empty, so the expectation is built the same way.
    const std::optional<QString> expected = host.isEmpty() ? std::nullopt : std::optional<QString>(host);
    EXPECT_EQ(ComputerName::current(dir.file(QStringLiteral("machine-info"))), expected);
}

} // namespace
