// The art sheet: a bad folder argument is refused before anything is written; a good one gets a
// picture of every drawing at both scales, every tray variant, both logos, every pill state
// and every row symbol.

#include "app/ArtSheet.h"
#include "look/Assets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

namespace {

// Each bad folder must be refused both by check() and by write(). The refusal comes with a reason
// and an empty list of files.
TEST(ArtSheet, RefusesFoldersItCannotUse)
{
    QTemporaryDir temp;
    QFile file(temp.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDir(temp.path()).mkdir(QStringLiteral("locked"));
    // Read and execute for the owner only, so nothing can be created inside it.
    QFile::setPermissions(temp.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);

    struct Row {
        const char* name;
        QString folder;
    };
    std::vector<Row> rows = {
        {"empty", QString()},
        {"a file", temp.filePath(QStringLiteral("a-file"))},
        {"inside a missing folder", temp.filePath(QStringLiteral("missing/sheet"))},
        {"too long", QString(5000, QLatin1Char('a'))},
    };
    // Only non-root users get this row, since root is not stopped by missing write permission.
    if (::geteuid() != 0)
        rows.push_back({"a folder we may not write", temp.filePath(QStringLiteral("locked"))});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ArtSheet::check(row.folder).isEmpty());
        const ArtSheet::Result result = ArtSheet::write(row.folder);
        EXPECT_FALSE(result.problem.isEmpty());
        EXPECT_TRUE(result.files.isEmpty());
    }
    // A refused write must not create the missing parent folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("missing"))));
}

// The folder does not exist yet; check() accepts it because its parent does, and write() creates
// it.
TEST(ArtSheet, WritesEveryPicture)
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("sheet"));
    EXPECT_TRUE(ArtSheet::check(folder).isEmpty()) << "a new folder in an existing one is fine";
    const ArtSheet::Result result = ArtSheet::write(folder);
    ASSERT_TRUE(result.problem.isEmpty()) << result.problem.toStdString();

    std::vector<QString> expected;
    for (const Assets::Entry& entry : Assets::drawings()) {
        expected.push_back(QStringLiteral("drawings/") + entry.name + QStringLiteral("@1x.png"));
        expected.push_back(QStringLiteral("drawings/") + entry.name + QStringLiteral("@2x.png"));
    }
    // Two panels times seven day states gives fourteen tray pictures, all at 2x.
    for (const char* panel : {"light", "dark"}) {
        for (const char* day :
             {"none", "pet", "pet-stale", "sleepy", "sleepy-stale", "vampire", "vampire-stale"})
            expected.push_back(
                QStringLiteral("tray/%1-on-%2@2x.png").arg(QLatin1String(day), QLatin1String(panel)));
    }
    for (const char* logo :
         {"vostrelo-light-17@1x.png", "vostrelo-dark-17@2x.png", "vostrelo-dark-48@2x.png"})
        expected.push_back(QStringLiteral("logo/") + QLatin1String(logo));
    // Two pill kinds times five states gives ten pictures.
    for (const char* kind : {"normal", "prominent"}) {
        for (const char* state : {"normal", "hover", "pressed", "disabled", "focused"})
            expected.push_back(
                QStringLiteral("pills/%1-%2@2x.png").arg(QLatin1String(kind), QLatin1String(state)));
    }
    // Seven symbols at two scales gives fourteen pictures.
    for (const char* symbol : {"moon-stars", "sparkles", "bell", "app-window", "arrow-up-right",
                               "arrow-down-circle", "person-circle"}) {
        for (const char* scale : {"1x", "2x"})
            expected.push_back(
                QStringLiteral("symbols/%1@%2.png").arg(QLatin1String(symbol), QLatin1String(scale)));
    }
    // Each expected name must be listed in result.files and must also load from disk as a non-null
    // image.
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(result.files.contains(name));
        const QImage image(QDir(folder).filePath(name));
        EXPECT_FALSE(image.isNull());
    }
    // Fixes the pixel size of one 2x drawing, so a change in render scale or canvas size shows up
    // here.
    const QImage scene(QDir(folder).filePath(QStringLiteral("drawings/scene-pet@2x.png")));
    EXPECT_EQ(scene.size(), QSize(608, 344));
}

} // namespace
