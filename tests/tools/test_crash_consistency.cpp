// Every file the program writes, with the writer killed at random moments: a forked child runs the
// real writer in a loop and gets SIGKILL; what is on disk afterwards must be a file the writer could
// have left whole, and the next clean run must leave nothing of ours behind. Then a second program
// saving the same file while we merge into it.
//
// The seed is printed with every failure; VOSTRELO_CRASH_SEED=<seed> replays the same variants and
// kill moments (the moments are the same delays, so the same stage is likely, not certain, to be hit).
#include "ToolHome.h"

#include "platform/Defaults.h"
#include "tools/ToolSetup.h"

#include <QDir>
#include <QLockFile>
#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using test::ToolHome;

std::uint64_t seedForRun()
{
    const QByteArray given = qgetenv("VOSTRELO_CRASH_SEED");
    bool ok = false;
    const std::uint64_t seed = given.toULongLong(&ok);
    return ok ? seed : (std::uint64_t(std::random_device{}()) << 32) | std::random_device{}();
}

// Where the trial homes live. A kill tells nothing about durability, only about what a reader sees
// afterwards, so a memory file system serves as well as a disk and spares hundreds of real syncs.
QString trialFolder()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/vostrelo-crash-XXXXXX");
}

// Enough bulk that writing the file takes a noticeable share of each run, so kills land inside the
// write and not only around it.
QByteArray padding(const char* linePrefix)
{
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += linePrefix + QByteArray::number(i) + " the quick brown fox jumps over the lazy dog\n";
    return text;
}

// One file the program writes, and how to run the real writer on it once.
struct FileKind {
    const char* name;
    QString relative;
    QByteArray initial;
    // How many different contents one run may write.
    int variants;
    std::function<void(const QString& home, int variant)> write;
    std::function<bool(const QByteArray&)> valid;
    // Whether the writer keeps the file as it was before its first edit beside it.
    bool backup;
};

// The setups a run may write: the service's template completed with different device keys.
std::vector<json> setups(const char* fixture, int variants)
{
    std::vector<json> filled;
    for (int v = 0; v < variants; ++v)
        filled.push_back(
            ToolSetup::fill(test::fixtureJson(fixture), test::deviceKey("crashtestab2", char('A' + v))));
    return filled;
}

FileKind claudeKind()
{
    QByteArray initial = test::fixture("claude-user-settings.json");
    // A user key the merge does not own, holding the bulk.
    QByteArray notes = padding("note ").replace('\n', ' ');
    initial.replace(0, 1, QByteArray("{\n  \"x-notes\": \"" + notes + "\","));
    return {"Claude Code settings",
            QStringLiteral(".claude/settings.json"),
            initial,
            3,
            [setup = setups("claude-setup.json", 3)](const QString& home, int v) {
                ToolSetup::update(setup[size_t(v)], QStringLiteral("claude"), home);
            },
            [](const QByteArray& bytes) {
                return json::accept(bytes.cbegin(), bytes.cend()) &&
                       json::parse(bytes.cbegin(), bytes.cend()).is_object();
            },
            true};
}

FileKind codexKind()
{
    const QByteArray initial = test::fixture("codex-user-config.toml") + padding("# ");
    return {"Codex settings",
            QStringLiteral(".codex/config.toml"),
            initial,
            3,
            [setup = setups("codex-setup.json", 3)](const QString& home, int v) {
                ToolSetup::update(setup[size_t(v)], QStringLiteral("codex"), home);
            },
            [](const QByteArray& bytes) {
                try {
                    (void)toml::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
                    return true;
                } catch (const toml::parse_error&) {
                    return false;
                }
            },
            true};
}

FileKind defaultsKind()
{
    const QString relative = QStringLiteral(".config/vostrelo/vostrelo.conf");
    // The user's defaults as the program itself writes them.
    ToolHome scratch;
    {
        QDir().mkpath(QFileInfo(scratch.file(relative)).absolutePath());
        Defaults d(scratch.file(relative));
        d.setValue(QStringLiteral("notifiedDay"), QStringLiteral("2026-12-12"));
        d.setValue(QStringLiteral("vostrelo.link.enabled"), true);
        d.setValue(QStringLiteral("x-notes"), QString::fromLatin1(padding("note ")));
    }
    return {"defaults file",
            relative,
            scratch.get(relative),
            3,
            [relative](const QString& home, int v) {
                Defaults d(QDir(home).filePath(relative));
                d.setValue(QStringLiteral("reminderMinutes"), 30 + v);
            },
            [](const QByteArray& bytes) {
                ToolHome probe;
                probe.put(QStringLiteral("probe.conf"), bytes);
                QSettings read(probe.file(QStringLiteral("probe.conf")), QSettings::IniFormat);
                return read.status() == QSettings::NoError &&
                       read.value(QStringLiteral("notifiedDay")).toString() == QLatin1String("2026-12-12") &&
                       read.value(QStringLiteral("x-notes")).toString().size() > 1000;
            },
            false};
}

// Every content the writer can leave in the file, starting from `initial`: the closure of one run
// of each variant over what runs have left so far, computed with the real writer on scratch homes.
std::set<QByteArray> reachable(const FileKind& kind)
{
    std::set<QByteArray> found{kind.initial};
    const QString folder = trialFolder();
    std::vector<QByteArray> pending{kind.initial};
    while (!pending.empty()) {
        const QByteArray from = pending.back();
        pending.pop_back();
        for (int v = 0; v < kind.variants; ++v) {
            ToolHome scratch(folder);
            scratch.put(kind.relative, from);
            kind.write(scratch.path(), v);
            const QByteArray to = scratch.get(kind.relative);
            if (found.insert(to).second)
                pending.push_back(to);
        }
        if (found.size() > 64) {
            ADD_FAILURE() << kind.name << ": the writer's results do not settle";
            break;
        }
    }
    return found;
}

// How long one run of the writer takes here, from a few runs that each have something to change.
std::chrono::microseconds runTime(const FileKind& kind)
{
    ToolHome scratch(trialFolder());
    scratch.put(kind.relative, kind.initial);
    constexpr int runs = 6;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        kind.write(scratch.path(), i % kind.variants);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) /
           runs;
}

std::string readLink(const QString& path)
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    if (n < 0)
        return {};
    target.resize(static_cast<size_t>(n));
    return target;
}

QStringList entries(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// One home with the user's file in it, plain or kept as a link into a dotfiles folder.
class Trial {
public:
    Trial(const FileKind& kind, bool linked)
        : m_kind(kind)
        , m_linked(linked)
        , m_home(trialFolder())
    {
        const QString at = m_home.file(kind.relative);
        if (!linked) {
            m_home.put(kind.relative, kind.initial, fileMode);
            return;
        }
        const QString target = QStringLiteral("dotfiles/") + QFileInfo(at).fileName();
        m_home.put(target, kind.initial, fileMode);
        m_linkText = QDir(QFileInfo(at).absolutePath()).relativeFilePath(m_home.file(target)).toStdString();
        QDir().mkpath(QFileInfo(at).absolutePath());
        EXPECT_EQ(::symlink(m_linkText.c_str(), QFile::encodeName(at).constData()), 0);
    }

    const ToolHome& home() const { return m_home; }
    QString path() const { return m_home.file(m_kind.relative); }

    // Checks what is on disk now; with `tidy`, also that nothing but the file (and its one backup)
    // is left in the folders involved.
    void check(const std::set<QByteArray>& reachable, bool tidy) const
    {
        if (m_linked) {
            const auto st = test::lstatOf(path());
            ASSERT_TRUE(st && S_ISLNK(st->st_mode)) << "the link was replaced by a file";
            EXPECT_EQ(readLink(path()), m_linkText);
        }
        const QByteArray bytes = m_home.get(m_kind.relative);
        ASSERT_TRUE(reachable.count(bytes)) << "torn or unknown content, " << bytes.size() << " bytes:\n"
                                            << bytes.left(300).toStdString();
        EXPECT_TRUE(m_kind.valid(bytes));
        EXPECT_EQ(test::modeOf(path()), fileMode);

        const QString backup = SettingsFile::backupPath(path());
        const QString folder = QFileInfo(path()).absolutePath();
        for (const QString& name : entries(folder)) {
            // A temporary the killed run was filling is not a backup; the next run clears it.
            const bool temporary =
                name.startsWith(QLatin1Char('.')) && name.contains(QLatin1String(".vostrelo-"));
            if (name.contains(QLatin1String("before-vostrelo")) && !temporary) {
                EXPECT_EQ(QDir(folder).filePath(name), backup) << "a second backup";
            }
        }
        if (test::lstatOf(backup)) {
            EXPECT_TRUE(m_kind.backup) << "a backup of a file the program owns";
            EXPECT_EQ(m_home.get(m_kind.relative + QStringLiteral(".before-vostrelo")), m_kind.initial)
                << "the backup is not the file as it was before the first edit";
            EXPECT_EQ(test::modeOf(backup), fileMode);
        }
        if (!tidy)
            return;
        QStringList expected{QFileInfo(path()).fileName()};
        if (test::lstatOf(backup))
            expected << QFileInfo(backup).fileName();
        expected.sort();
        EXPECT_EQ(entries(folder), expected) << "stray files beside the user's file";
        if (m_linked) {
            EXPECT_EQ(entries(m_home.file(QStringLiteral("dotfiles"))),
                      QStringList{QFileInfo(path()).fileName()})
                << "stray files beside the link's target";
        }
    }

    static constexpr mode_t fileMode = 0640;

private:
    const FileKind& m_kind;
    bool m_linked;
    ToolHome m_home;
    std::string m_linkText;
};

// Starts the writer looping in a child and kills it after `delay`. False when the child ended on
// its own (the writer threw).
bool killWriterAfter(const FileKind& kind, const QString& home, int firstVariant,
                     std::chrono::microseconds delay)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            for (int v = firstVariant;; v = (v + 1) % kind.variants)
                kind.write(home, v);
        } catch (...) {
        }
        ::_exit(3);
    }
    if (child < 0)
        return false;
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class CrashConsistency : public ::testing::TestWithParam<FileKind (*)()> {};

// Each trial either starts from the user's untouched file or goes on from what the last kill left.
TEST_P(CrashConsistency, KilledWriterLeavesOldOrNewAndTheNextRunCleansUp)
{
    const FileKind kind = GetParam()();
    const std::set<QByteArray> contents = reachable(kind);
    ASSERT_GE(contents.size(), 2u);

    const std::uint64_t seed = seedForRun();
    SCOPED_TRACE(testing::Message() << kind.name << ", VOSTRELO_CRASH_SEED=" << seed);
    std::mt19937_64 random(seed);
    // The kills spread over the first few runs of each child, the start of the first included.
    const auto run = runTime(kind);
    std::uniform_int_distribution<long> delayUs(0, std::clamp<long>(3 * run.count(), 500, 15000));
    std::cout << kind.name << ": one run takes " << run.count() << " µs; seed " << seed << "\n";
    constexpr int trials = 100;

    std::unique_ptr<Trial> trial;
    for (int i = 0; i < trials; ++i) {
        SCOPED_TRACE(testing::Message() << "trial " << i);
        if (!trial || random() % 4 == 0) {
            trial.reset();
            trial = std::make_unique<Trial>(kind, random() % 2 == 0);
        }
        const int variant = int(random() % unsigned(kind.variants));
        const auto delay = std::chrono::microseconds(delayUs(random));
        ASSERT_TRUE(killWriterAfter(kind, trial->home().path(), variant, delay))
            << "the writer failed on its own";
        trial->check(contents, false);
        if (HasFatalFailure() || HasFailure())
            return;

        // The next start, undisturbed: it may or may not have anything to change.
        ASSERT_NO_THROW(kind.write(trial->home().path(), int(random() % unsigned(kind.variants))));
        trial->check(contents, true);
        if (HasFatalFailure() || HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenFile, CrashConsistency,
                         ::testing::Values(&claudeKind, &codexKind, &defaultsKind), [](const auto& info) {
                             return std::string(info.index == 0   ? "ClaudeSettings"
                                                : info.index == 1 ? "CodexSettings"
                                                                  : "Defaults");
                         });

// Another program saving the file again and again while we merge into it, the way an editor saves
// its buffer: write a new file, rename it over the old one. Its saves list the numbers 1..n; the
// last one must survive every merge (as it is or with our merge on top of it), and our side either
// merges or gives up with the sentence. Rounds of different lengths put its last save at different
// moments of our merges.
TEST(TwoWriters, TheOtherProgramsLastSaveIsNeverLost)
{
    const QString relative = QStringLiteral(".claude/settings.json");
    const std::vector<json> setup = setups("claude-setup.json", 2);
    const std::uint64_t seed = seedForRun();
    SCOPED_TRACE(testing::Message() << "VOSTRELO_CRASH_SEED=" << seed);
    std::mt19937_64 random(seed);
    int written = 0, unchanged = 0, gaveUp = 0;

    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ToolHome home(trialFolder());
        home.put(relative, R"({"model":"opus","rival":[]})");
        const QString path = home.file(relative);
        const int saves = 5 + int(random() % 40);
        const unsigned pause = unsigned(random() % 300);

        const pid_t rival = ::fork();
        if (rival == 0) {
            const QByteArray temp = QFile::encodeName(path + QStringLiteral(".rival-save"));
            const QByteArray to = QFile::encodeName(path);
            json buffer = {{"model", "opus"}, {"rival", json::array()}};
            for (int n = 1; n <= saves; ++n) {
                buffer["rival"].push_back(n);
                const std::string out = buffer.dump();
                FILE* f = std::fopen(temp.constData(), "w");
                if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
                    std::rename(temp.constData(), to.constData()) != 0)
                    ::_exit(4);
                std::this_thread::sleep_for(std::chrono::microseconds(pause + unsigned(n % 5) * 30));
            }
            ::_exit(0);
        }
        ASSERT_GT(rival, 0);

        int status = 0;
        for (int i = 0; ::waitpid(rival, &status, WNOHANG) == 0; ++i) {
            try {
                (ToolSetup::update(setup[size_t(i % 2)], QStringLiteral("claude"), home.path())
                     ? written
                     : unchanged)++;
            } catch (const ToolSetup::Problem& problem) {
                ASSERT_EQ(problem.kind(), ToolSetup::Problem::Kind::Changed);
                EXPECT_EQ(ToolSetup::message(problem, QStringLiteral("claude")),
                          QStringLiteral("Claude Code's settings changed. Try again."));
                ++gaveUp;
            }
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed: " << status;

        const QByteArray text = home.get(relative);
        const json last = json::parse(text.cbegin(), text.cend());
        std::vector<int> expected(static_cast<size_t>(saves));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(last.at("rival").get<std::vector<int>>(), expected)
            << "the other program's last save was lost";
        EXPECT_EQ(last.at("model"), "opus");
        EXPECT_TRUE(home.leftovers().isEmpty()) << home.leftovers().join(u' ').toStdString();
    }
    std::cout << "merges written " << written << ", unchanged " << unchanged << ", given up " << gaveUp
              << "\n";
}

// The defaults file's save lock, as a kill leaves it: a run killed before it wrote its owner into
// the lock leaves it empty, and the next save would wait half a minute for it to age.
TEST(DefaultsLock, AnAbandonedLockIsClearedAtTheStartAndAHeldOneIsKept)
{
    ToolHome home;
    const QString file = home.file(QStringLiteral("vostrelo.conf"));
    const QString lockPath = file + QStringLiteral(".lock");
    {
        home.put(QStringLiteral("vostrelo.conf.lock"), QByteArray());
        Defaults defaults(file);
        EXPECT_FALSE(QFileInfo::exists(lockPath));
        defaults.setValue(QStringLiteral("notifiedDay"), QStringLiteral("2026-12-12"));
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("notifiedDay")),
                  QStringLiteral("2026-12-12"));
    }

    // Another copy saving right now holds the lock; it must stay.
    QLockFile held(lockPath);
    ASSERT_TRUE(held.tryLock(0));
    Defaults defaults(file);
    EXPECT_TRUE(QFileInfo::exists(lockPath));
    held.unlock();
}

} // namespace
