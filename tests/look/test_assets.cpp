// The asset resolver: every name of the artwork maps to one file; present drawings render at the
// asked pixel ratio, missing or broken ones render empty and transparent, never black.

#include "ArtRoot.h"

#include "look/Assets.h"
#include "look/SceneView.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using test::ArtRoot;
using test::transparent;

// Checks the full set of artwork names against a fixed list, then checks how a name becomes a path
// under the built-in root, which is in force because no ArtRoot is alive in this test.
TEST(Assets, NamesOfTheArtwork)
{
    // A std::set makes the comparison independent of the order drawings() returns, though a name
    // listed twice would collapse into one entry here.
    std::set<QString> names;
    for (const Assets::Entry& entry : Assets::drawings())
        names.insert(entry.name);
    const std::set<QString> expected = {
        QStringLiteral("scene-pet"),         QStringLiteral("scene-sleepy"),
        QStringLiteral("scene-vampire"),     QStringLiteral("pet"),
        QStringLiteral("zibb-sleepy"),       QStringLiteral("zibb-vampire"),
        QStringLiteral("vostrelo-light"),    QStringLiteral("vostrelo-dark"),
        QStringLiteral("tray-moon-ink"),     QStringLiteral("tray-pet-ink"),
        QStringLiteral("tray-sleepy-ink"),   QStringLiteral("tray-vampire-ink"),
        QStringLiteral("tray-moon-paper"),   QStringLiteral("tray-pet-paper"),
        QStringLiteral("tray-sleepy-paper"), QStringLiteral("tray-vampire-paper"),
    };
    EXPECT_EQ(names, expected);
    // Movie paths use the .webp extension under the ":/art" root, while the drawing path below
    // uses .svg under the same root.
    EXPECT_EQ(Assets::moviePath(QStringLiteral("zibb-sleepy")), QStringLiteral(":/art/zibb-sleepy.webp"));
    EXPECT_EQ(Assets::moviePath(QStringLiteral("zibb-vampire")), QStringLiteral(":/art/zibb-vampire.webp"));
    EXPECT_EQ(Assets::path(QStringLiteral("scene-pet")), QStringLiteral(":/art/scene-pet.svg"));
}

TEST(Assets, EveryNamePresentAndMissing)
{
    // Each entry is checked twice: once with every drawing written into a temporary root, and once
    // with an empty root where its file is missing.
    for (const Assets::Entry& entry : Assets::drawings()) {
        const QString name = entry.name;
        SCOPED_TRACE(name.toStdString());
        // Entries carry an integer QSize, but Assets::image takes a logical QSizeF.
        const QSizeF size(entry.size);
        {
            // Each ArtRoot lives in its own block, so its destructor points the root back at
            // ":/art" before the next block points it at a fresh folder.
            ArtRoot root;
            root.drawAll();
            // The resolved path is the current root, a slash, the name and ".svg".
            EXPECT_EQ(Assets::path(name), root.path() + QLatin1Char('/') + name + QStringLiteral(".svg"));
            EXPECT_TRUE(Assets::available(name));
            // Asked at ratio 2, the image has twice the logical size in pixels, e.g. an entry of
            // 200x50 gives 400x100.
            const QImage image = Assets::image(name, size, 2);
            EXPECT_EQ(image.size(), entry.size * 2) << "drawn at the pixel ratio, not scaled up";
            EXPECT_EQ(image.devicePixelRatio(), 2);
            // The centre pixel must be the plum fill written by ArtRoot::draw, whose rect covers
            // the whole viewBox.
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0x7b, 0x62, 0x8f));
        }
        {
            ArtRoot empty;
            EXPECT_FALSE(Assets::available(name));
            const QImage image = Assets::image(name, size, 2);
            // Even with no file, the image has the full pixel size, so layouts that use it keep
            // their space.
            EXPECT_EQ(image.size(), entry.size * 2) << "a missing drawing keeps its place";
            EXPECT_TRUE(image.hasAlphaChannel());
            EXPECT_TRUE(transparent(image)) << "empty, not a black box";
            // With the file missing, naturalSize falls back to the size listed in the entry.
            EXPECT_EQ(Assets::naturalSize(name), size);
        }
    }
}

TEST(Assets, BrokenOrUnknownDrawingsAreEmpty)
{
    // One row per bad input: the display name for the trace, the asset name asked for and the
    // file's bytes.
    struct Row {
        const char* name;
        QString asset;
        QByteArray bytes;
    };
    // The first three rows write bad bytes under real names; the last two use a name outside the
    // list and an empty name.
    const std::vector<Row> rows = {
        {"not an SVG", QStringLiteral("scene-pet"), QByteArray("\x89PNG\r\n\x1a\n garbage")},
        {"truncated SVG", QStringLiteral("pet"),
         QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0")},
        {"empty file", QStringLiteral("tray-moon-ink"), QByteArray()},
        {"not one of our names", QStringLiteral("../secret"), QByteArray()},
        {"no name", QString(), QByteArray()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ArtRoot root;
        // A file is written only for names that Assets::find accepts, so the unknown and empty
        // names are tested with no file at all.
        if (!row.asset.isEmpty() && Assets::find(row.asset))
            root.write(row.asset + QStringLiteral(".svg"), row.bytes);
        EXPECT_FALSE(Assets::available(row.asset));
        // At ratio 1 the logical size 40x30 is also the pixel size.
        const QImage image = Assets::image(row.asset, QSizeF(40, 30), 1);
        EXPECT_EQ(image.size(), QSize(40, 30));
        EXPECT_TRUE(transparent(image));
    }
    // A name outside the list resolves to an empty path rather than one joined to the root.
    EXPECT_TRUE(Assets::path(QStringLiteral("../secret")).isEmpty());
    // A drawing name is not a movie, so moviePath has nothing for it.
    EXPECT_TRUE(Assets::moviePath(QStringLiteral("scene-pet")).isEmpty());
}

TEST(Assets, FractionalPixelRatiosAndAspect)
{
    ArtRoot root;
    // A 4:1 drawing, so fitting into other shapes shows whether the aspect is kept.
    root.draw(QStringLiteral("vostrelo-light"), QSize(200, 50));
    EXPECT_EQ(Assets::naturalSize(QStringLiteral("vostrelo-light")), QSizeF(200, 50));
    const QImage image = Assets::image(QStringLiteral("vostrelo-light"), QSizeF(68, 17), 1.5);
    // 68x17 at ratio 1.5 is 102x25.5 pixels; the height comes out as 26.
    EXPECT_EQ(image.size(), QSize(102, 26));
    EXPECT_EQ(image.devicePixelRatio(), 1.5);

    // Fitted, not stretched: a wide drawing in a square leaves bands above and below.
    const QImage square = Assets::image(QStringLiteral("vostrelo-light"), QSizeF(40, 40), 1);
    // Fitting 4:1 into 40x40 gives a 40x10 picture centred between rows 15 and 25, so row 2 is in
    // the empty band and row 20 is inside the drawing.
    EXPECT_EQ(qAlpha(square.pixel(20, 2)), 0);
    EXPECT_EQ(qAlpha(square.pixel(20, 20)), 255);

    // Nonsense sizes and ratios give a small empty picture instead of a huge one.
    EXPECT_LE(Assets::image(QStringLiteral("pet"), QSizeF(1e9, 1e9), 1).width(), 8192);
    // A NaN ratio gives a picture whose pixel size equals the logical 10x10, as at ratio 1.
    EXPECT_EQ(Assets::image(QStringLiteral("pet"), QSizeF(10, 10), std::nan("")).size(), QSize(10, 10));
}

TEST(Assets, SceneWithoutItsDrawingPaintsNothing)
{
    // An empty root, so the scene's drawing is missing.
    ArtRoot empty;
    SceneView scene;
    scene.setScene(QStringLiteral("scene-vampire"));
    // The target starts fully transparent, so any pixel the scene paints would show up as alpha.
    QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, without DrawWindowBackground, so a widget background is not
    // painted and only the scene's own painting counts.
    scene.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(transparent(image));
    // The accessible name is set even when the drawing is missing.
    EXPECT_EQ(scene.accessibleName(), QStringLiteral("Zibb with tiny vampire fangs, coding under the stars"));
}

TEST(Assets, SceneShowsItsDrawingWithRoundCorners)
{
    ArtRoot root;
    root.drawAll();
    SceneView scene;
    scene.setScene(QStringLiteral("scene-sleepy"));
    EXPECT_EQ(scene.accessibleName(), QStringLiteral("Sleepy Zibb at twilight"));
    QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    scene.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // A point inside the scene shows the plum fill, while the pixel at the top-left corner stays
    // transparent.
    EXPECT_EQ(image.pixelColor(152, 86), QColor(0x7b, 0x62, 0x8f));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corners are rounded off";
}

// The artwork built into the program keeps the names and sizes the views are laid out for.
TEST(Assets, BuiltInArtwork)
{
    // ASSERT stops the test if the root was left pointing elsewhere, because every check below
    // expects the built-in resources.
    ASSERT_EQ(Assets::root(), QStringLiteral(":/art"));
    for (const Assets::Entry& entry : Assets::drawings()) {
        const QString name = entry.name;
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(Assets::available(name));
        // Drawings of Kind::Logo are not held to the listed natural size; every other kind must
        // match it.
        if (entry.kind != Assets::Kind::Logo) {
            EXPECT_EQ(Assets::naturalSize(name), QSizeF(entry.size));
        }
        // Each built-in drawing must paint something at its listed size.
        EXPECT_FALSE(transparent(Assets::image(name, QSizeF(entry.size), 1)));
    }
    // Each movie must be readable, animated with more than one frame, and have an alpha channel in
    // its first frame.
    for (const QLatin1String movie : Assets::movies()) {
        SCOPED_TRACE(std::string(movie.data(), movie.size()));
        QImageReader reader(Assets::moviePath(movie));
        EXPECT_TRUE(reader.canRead()) << reader.errorString().toStdString();
        EXPECT_TRUE(reader.supportsAnimation());
        EXPECT_GT(reader.imageCount(), 1);
        const QImage first = reader.read();
        EXPECT_TRUE(first.hasAlphaChannel()) << "the mascot floats over the desktop";
    }
}

} // namespace
