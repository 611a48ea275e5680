/*
 * Tests ShareExport, which writes a rendered card as a PNG into a private per-user folder, copies
 * that file into the user's pictures folder and puts it on the clipboard. Each test gets its own
 * runtime folder and home, because EnvScope members set XDG_RUNTIME_DIR, HOME and XDG_CONFIG_HOME
 * for the fixture's lifetime and restore them afterwards. The code under test therefore sees only
 * folders the test created. The tests check modes with lstat, which does not follow links. They
 * also plant links, files or folders where something else is expected, and check that ShareExport
 * refuses or replaces each of them.
 */
#include "ShareFixtures.h"

#include "share/ShareCard.h"
#include "share/ShareExport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace sharetest;

namespace {

// Sets an environment variable for one scope.
class EnvScope {
public:
    // Records the old value and whether the variable existed at all, so the destructor can restore
    // it or unset one that was never there. An empty value is not the same as unset.
    EnvScope(const char* name, const QByteArray& value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; every caller here passes a
    // string literal.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

ShareMoment sample(int minute = 42)
{
    // The time is in the system zone, so the wall-clock 18:42 gives the 1842 in the expected file
    // names in any zone the tests run in.
    return ShareMoment(day(), QStringLiteral("vampire"),
                       QDateTime(QDate(2025, 12, 5), QTime(18, minute), QTimeZone::systemTimeZone()));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, so it compares unequal to real data.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A private runtime folder and a home of its own for each test.
class ShareExportTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so both temporary folders exist before the
    // scopes below read their paths.
    QTemporaryDir runtime;
    QTemporaryDir home;
    EnvScope runtimeScope{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    EnvScope homeScope{"HOME", home.path().toUtf8()};
    // The config folder lies inside the test home, so the real user's user-dirs.dirs is never
    // read.
    EnvScope configScope{"XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8()};

    QString pictures() const { return home.path() + QStringLiteral("/Pictures"); }

    // Writes one quoted user-dirs.dirs entry. $HOME stays literal here, and the save tests show
    // that ShareExport expands it.
    void setPicturesDir(const QString& value)
    {
        QDir().mkpath(home.path() + QStringLiteral("/.config"));
        ASSERT_TRUE(writeFile(home.path() + QStringLiteral("/.config/user-dirs.dirs"),
                              "XDG_PICTURES_DIR=\"" + value.toUtf8() + "\"\n"));
    }
};

} // namespace

TEST_F(ShareExportTest, WritesThePngIntoAFolderOnlyThisUserCanEnter)
{
    const ShareMoment moment = sample();
    const std::optional<ShareExport::Png> png = ShareExport::png(moment);
    ASSERT_TRUE(png);
    const QString folder = runtime.path() + QStringLiteral("/vostrelo-share");
    // The file goes into vostrelo-share under the runtime folder and is named after the moment's
    // local date and minute.
    EXPECT_EQ(png->path, folder + QStringLiteral("/Vostrelo-2025-12-05-1842.png"));
    EXPECT_EQ(readAll(png->path), png->data);
    // Encoded for speed over the last bytes, never at the cost of a pixel, and still small to send.
    EXPECT_EQ(QImage::fromData(png->data, "PNG").convertToFormat(QImage::Format_RGB32),
              ShareCard(moment).render());
    EXPECT_LT(png->data.size(), 256 * 1024);

    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Owner read, write and search only; group and others get nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(png->path).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << "the folder already keeps others out; the file need not be wider";
    // The same minute again replaces the file.
    ASSERT_TRUE(ShareExport::png(moment));
    // Both writes use the same name, so one file remains.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

TEST_F(ShareExportTest, ALinkPlantedAtTheFileNameIsReplacedNotFollowed)
{
    // privateFolder returns the folder ready for use, so a link can be planted inside it before
    // png runs.
    const QString folder = ShareExport::privateFolder();
    ASSERT_FALSE(folder.isEmpty());
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.path() + QStringLiteral("/victim");
    ASSERT_TRUE(writeFile(victim, "keep me"));
    const QString target = folder + QLatin1Char('/') + sample().fileName();
    // A link at the exact target name points outside the folder; writing through it would
    // overwrite that file.
    ASSERT_TRUE(QFile::link(victim, target));

    const std::optional<ShareExport::Png> png = ShareExport::png(sample());
    ASSERT_TRUE(png);
    // The outside file keeps its bytes, and the name now holds a regular file with the new PNG.
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readAll(target), png->data);
}

TEST_F(ShareExportTest, AFolderThatIsNotOursIsRefused)
{
    QTemporaryDir elsewhere;
    // A link where our folder should be, pointing at a folder someone else chose.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + QStringLiteral("/vostrelo-share")));
    // Refusal shows as an empty path, after which png gives nothing and leaves the linked folder
    // empty.
    EXPECT_TRUE(ShareExport::privateFolder().isEmpty());
    EXPECT_FALSE(ShareExport::png(sample()));
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ShareExportTest, AnOpenFolderOfOursIsClosedAgain)
{
    const QString folder = runtime.path() + QStringLiteral("/vostrelo-share");
    ASSERT_TRUE(QDir().mkdir(folder));
    // A folder of ours that is open to everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // It is accepted, not refused, and its group and other permission bits are cleared.
    EXPECT_EQ(ShareExport::privateFolder(), folder);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                                 QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
              QFile::Permissions());
}

TEST_F(ShareExportTest, WithoutARuntimeFolderAPerUserFolderInTheTemporaryDirectory)
{
    // An empty XDG_RUNTIME_DIR counts as none. The fallback folder sits in TMPDIR with the
    // effective user id as a suffix.
    const EnvScope noRuntime("XDG_RUNTIME_DIR", QByteArray());
    QTemporaryDir tmp;
    const EnvScope tmpScope("TMPDIR", tmp.path().toUtf8());
    EXPECT_EQ(ShareExport::privateFolder(),
              tmp.path() + QStringLiteral("/vostrelo-share-") + QString::number(::geteuid()));
}

TEST_F(ShareExportTest, SavingTwiceInOneMinuteReplacesTheFirstCopy)
{
    const std::optional<ShareExport::Png> first = ShareExport::png(sample());
    ASSERT_TRUE(first);
    // save copies the private file into the Vostrelo folder under Pictures, keeps the name and
    // returns the new path.
    const std::optional<QString> saved = ShareExport::save(first->path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, pictures() + QStringLiteral("/Vostrelo/Vostrelo-2025-12-05-1842.png"));
    EXPECT_EQ(readAll(*saved), first->data);

    // A different card in the same minute.
    ShareMoment other = sample();
    other.stage = QStringLiteral("pet");
    const std::optional<ShareExport::Png> second = ShareExport::png(other);
    ASSERT_TRUE(second);
    ASSERT_NE(second->data, first->data);
    // The same minute gives the same name, so the second save returns the same path and overwrites
    // the first copy.
    EXPECT_EQ(ShareExport::save(second->path), saved);
    EXPECT_EQ(readAll(*saved), second->data);
    EXPECT_EQ(QDir(pictures() + QStringLiteral("/Vostrelo")).entryList(QDir::Files).size(), 1);
}

TEST_F(ShareExportTest, SaveFollowsTheUsersPicturesFolder)
{
    // The pictures folder is read from user-dirs.dirs, and $HOME in it resolves to the test home.
    setPicturesDir(QStringLiteral("$HOME/Bilder"));
    const std::optional<ShareExport::Png> png = ShareExport::png(sample());
    ASSERT_TRUE(png);
    EXPECT_EQ(ShareExport::save(png->path),
              home.path() + QStringLiteral("/Bilder/Vostrelo/") + sample().fileName());
}

TEST_F(ShareExportTest, SaveFailsWithoutAUsablePicturesFolder)
{
    const std::optional<ShareExport::Png> png = ShareExport::png(sample());
    ASSERT_TRUE(png);
    struct Row {
        const char* name;
        std::function<void()> arrange;
    };
    // Each row puts one thing in the way, and save must give nothing.
    const std::vector<Row> rows{
        // xdg-user-dirs points a folder the user removed at the home folder itself.
        {"no Pictures folder", [&] { setPicturesDir(QStringLiteral("$HOME/")); }},
        {"a file where Pictures should be", [&] { ASSERT_TRUE(writeFile(pictures(), "x")); }},
        {"a file where Pictures/Vostrelo should be",
         [&] {
             QDir().mkpath(pictures());
             ASSERT_TRUE(writeFile(pictures() + QStringLiteral("/Vostrelo"), "x"));
         }},
        {"a folder where the picture should be",
         [&] {
             QDir().mkpath(pictures() + QStringLiteral("/Vostrelo/") + sample().fileName() +
                           QStringLiteral("/keep"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Resets before each row: the pictures path may be a folder or a file, and a config file
        // written by one row must not reach the next.
        QDir(pictures()).removeRecursively();
        QFile::remove(pictures());
        QFile::remove(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        row.arrange();
        EXPECT_FALSE(ShareExport::save(png->path));
    }
    // A source that is gone.
    QDir(pictures()).removeRecursively();
    QFile::remove(pictures());
    QFile::remove(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    // A source path that does not exist also fails.
    EXPECT_FALSE(ShareExport::save(runtime.path() + QStringLiteral("/missing.png")));
}

TEST_F(ShareExportTest, SaveFailsInAFolderThatCannotBeWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder; the rows above cover the failure without permissions";
    const std::optional<ShareExport::Png> png = ShareExport::png(sample());
    ASSERT_TRUE(png);
    QDir().mkpath(pictures());
    // Pictures is made read-and-search only for its owner, so nothing can be created inside it.
    ASSERT_TRUE(QFile::setPermissions(pictures(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_FALSE(ShareExport::save(png->path));
    // Write permission is given back so the temporary home can be removed.
    QFile::setPermissions(pictures(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(ShareExportTest, TheClipboardHoldsThePngBytesAndTheImage)
{
    const std::optional<ShareExport::Png> png = ShareExport::png(sample());
    ASSERT_TRUE(png);
    ShareExport::copy(png->data);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    // The exact PNG bytes sit under image/png, with a decoded image of card size beside them.
    EXPECT_EQ(mime->data(QStringLiteral("image/png")), png->data);
    ASSERT_TRUE(mime->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), QSize(1080, 1350));

    // Bytes that are no picture still go on as they are, without an image beside them.
    ShareExport::copy("not a png");
    mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->data(QStringLiteral("image/png")), QByteArray("not a png"));
    EXPECT_FALSE(mime->hasImage());
}
