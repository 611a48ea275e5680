// The logo: the drawing at the asked height when it is there, the word "Vostrelo" when it is not.

#include "ArtRoot.h"

#include "look/Brand.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using test::ArtRoot;
using test::transparent;

TEST(Brand, FallsBackToTheWordWithoutTheDrawing)
{
    for (const bool onDark : {false, true}) {
        SCOPED_TRACE(onDark ? "on dark" : "on light");
        ArtRoot root;
        // The other variant is there; only the asked one is missing.
        root.draw(Brand::logoName(!onDark), QSize(200, 50));
        std::unique_ptr<QWidget> logo(Brand::logo(onDark, 17));
        auto* word = qobject_cast<QLabel*>(logo.get());
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(word->text(), QStringLiteral("Vostrelo"));
        EXPECT_EQ(logo->accessibleName(), QStringLiteral("Vostrelo"));
        EXPECT_EQ(logo->objectName(), QStringLiteral("logo"));
        EXPECT_FALSE(transparent(Brand::pixmap(onDark, 17, 2).toImage())) << "the word is drawn";
    }
}

TEST(Brand, ShowsTheDrawingAtTheAskedHeight)
{
    ArtRoot root;
    root.draw(QStringLiteral("vostrelo-light"), QSize(200, 50));
    root.draw(QStringLiteral("vostrelo-dark"), QSize(160, 40));
    EXPECT_EQ(Brand::logoName(false), QStringLiteral("vostrelo-light"));
    EXPECT_EQ(Brand::logoName(true), QStringLiteral("vostrelo-dark"));

    std::unique_ptr<QWidget> logo(Brand::logo(false, 17));
    EXPECT_EQ(qobject_cast<QLabel*>(logo.get()), nullptr);
    EXPECT_EQ(logo->size(), QSize(68, 17)) << "width follows the drawing's aspect";
    EXPECT_EQ(logo->accessibleName(), QStringLiteral("Vostrelo"));

    // Crisp: drawn with as many pixels as the screen has, at every common ratio.
    struct Row {
        qreal ratio;
        QSize pixels;
    };
    for (const Row& row : {Row{1, QSize(68, 17)}, Row{1.5, QSize(102, 26)}, Row{2, QSize(136, 34)}}) {
        SCOPED_TRACE(row.ratio);
        const QPixmap pixmap = Brand::pixmap(false, 17, row.ratio);
        EXPECT_EQ(pixmap.size(), row.pixels);
        EXPECT_EQ(pixmap.devicePixelRatio(), row.ratio);
    }
}

} // namespace
