/*
 * Checks the share card through what it gives back: render() must give a 1080×1350 opaque image
 * whose background depends on the stage, and tiles() and headline() must give text by stage and by
 * whether a token count is known. Rendering must also finish with token totals that are no whole
 * number, and with the asset root pointed at an empty folder. moment() builds a fixed input so
 * every render can be repeated exactly. distinctColours() tells plain background from drawn
 * content, and ArtRootScope and LocaleScope put the global state they change back on scope exit.
 */
#include "ShareFixtures.h"

#include "look/Assets.h"
#include "share/ShareCard.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sharetest;

// Lets gtest show a Tile in a failure message as {value, label} or {value, label, dark} instead of
// raw bytes.
void PrintTo(const ShareCard::Tile& tile, std::ostream* out)
{
    *out << '{' << tile.value.toStdString() << ", " << tile.label.toStdString()
         << (tile.dark ? ", dark}" : "}");
}

namespace {

// The date is a fixed UTC instant, so output never depends on the machine's clock; nullopt for
// tokens stands for a count the card must not show.
ShareMoment moment(const QString& stage, std::optional<double> tokens = 1250000.0, double minutes = 95.5)
{
    ShareMoment m;
    m.stage = stage;
    m.minutes = minutes;
    m.tokens = tokens;
    m.date = QDateTime(QDate(2025, 12, 5), QTime(18, 42), QTimeZone::utc());
    return m;
}

// Points the asset resolver elsewhere for one scope.
class ArtRootScope {
public:
    // Keeps the current root before replacing it, so the destructor restores it even when an
    // assertion ends the test early.
    explicit ArtRootScope(const QString& root)
        : m_old(Assets::root())
    {
        Assets::setRoot(root);
    }
    ~ArtRootScope() { Assets::setRoot(m_old); }

private:
    QString m_old;
};

// Samples every third pixel in each direction, both edges included, and counts the different RGB
// values. For example, a 200×200 area gives 67×67 = 4489 samples. A count of 1 means plain
// background.
int distinctColours(const QImage& image, const QRect& area)
{
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        for (int x = area.left(); x <= area.right(); x += 3)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

} // namespace

TEST(ShareCard, EveryStageRendersAtFeedSizeWithItsBackground)
{
    struct Row {
        const char* stage;
        QColor background;
    };
    // Each background is compared as an exact RGB value at a pixel that the layout leaves
    // untouched.
    const std::vector<Row> rows{
        {"pet", QColor::fromRgbF(0.969f, 0.875f, 0.894f)},
        {"sleepy", QColor::fromRgbF(0.918f, 0.882f, 0.937f)},
        {"vampire", QColor::fromRgbF(0.141f, 0.110f, 0.220f)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        const QImage image = ShareCard(moment(QString::fromLatin1(row.stage))).render();
        // ASSERT rather than EXPECT, so the pixel reads below never go outside a wrongly sized
        // image.
        ASSERT_EQ(image.size(), QSize(1080, 1350));
        EXPECT_FALSE(image.hasAlphaChannel());
        // The top-right corner stays clear of the column and of Zibb.
        EXPECT_EQ(QColor(image.pixel(1070, 300)).rgb(), row.background.rgb());
        // Zibb stands in the lower right; the headline has ink on it.
        EXPECT_GT(distinctColours(image, QRect(620, 560, 400, 400)), 20);
        EXPECT_GT(distinctColours(image, QRect(72, 260, 600, 220)), 10);
    }
}

TEST(ShareCard, UnknownStagesLookExactlyLikePet)
{
    const QImage pet = ShareCard(moment(QStringLiteral("pet"))).render();
    // Stage matching is exact and case-sensitive: the empty string, an unknown name and wrong-case
    // spellings of real stages all render pixel for pixel like pet.
    for (const char* stage : {"", "werewolf", "Vampire", "SLEEPY"}) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(ShareCard(moment(QString::fromLatin1(stage))).render(), pet);
    }
    // Guards against a pass in which every stage would render alike.
    EXPECT_NE(ShareCard(moment(QStringLiteral("sleepy"))).render(), pet);
}

TEST(ShareCard, TilesShowTheTimeTheTokensWhenKnownAndTheFangs)
{
    const LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    using Tiles = std::vector<ShareCard::Tile>;
    // 95.5 minutes shows as 1h 36m, so the half minute rounds up. 1,250,000 tokens shows as 1.3M
    // under the US locale set above.
    EXPECT_EQ(ShareCard(moment(QStringLiteral("pet"))).tiles(), (Tiles{{"1h 36m", "with AI today", false},
                                                                       {"1.3M", "tokens", false},
                                                                       {"No fangs", "stayed human", true}}));
    // With no token count the tokens tile is left out, not shown empty, and 45 minutes shows
    // without an hours part.
    EXPECT_EQ(ShareCard(moment(QStringLiteral("vampire"), std::nullopt, 45)).tiles(),
              (Tiles{{"45m", "with AI today", false}, {"Fangs out", "past my limit", true}}));
    // Two tiles leave the place of the third one empty.
    const QImage two = ShareCard(moment(QStringLiteral("pet"), std::nullopt)).render();
    const QImage three = ShareCard(moment(QStringLiteral("pet"))).render();
    EXPECT_EQ(two.size(), QSize(1080, 1350));
    EXPECT_NE(two, three);
}

TEST(ShareCard, TokenTotalsBeyondAnyWholeNumberStillRender)
{
    const LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // NaN, huge values of either sign and infinity have no whole-number form. The card must still
    // give three tiles with a non-empty token value and a full-size image.
    for (double total :
         {std::numeric_limits<double>::quiet_NaN(), 1e30, -1e30, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(total);
        const ShareCard card(moment(QStringLiteral("pet"), total));
        const std::vector<ShareCard::Tile> tiles = card.tiles();
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_FALSE(tiles[1].value.isEmpty());
        EXPECT_EQ(card.render().size(), QSize(1080, 1350));
    }
    // NaN in particular is shown as 0.
    EXPECT_EQ(
        ShareCard(moment(QStringLiteral("pet"), std::numeric_limits<double>::quiet_NaN())).tiles()[1].value,
        QStringLiteral("0"));
}

TEST(ShareCard, MissingArtworkStillGivesAWholeCard)
{
    // This reference render is taken before the scope below moves the asset root.
    const QImage withArt = ShareCard(moment(QStringLiteral("sleepy"))).render();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const ArtRootScope scope(empty.path());
    const QImage without = ShareCard(moment(QStringLiteral("sleepy"))).render();
    ASSERT_EQ(without.size(), QSize(1080, 1350));
    EXPECT_NE(without, withArt);
    // Where Zibb stood there is only the background now.
    EXPECT_EQ(distinctColours(without, QRect(760, 600, 200, 200)), 1);
    // The word stands in for the logo.
    EXPECT_GT(distinctColours(without, QRect(72, 72, 200, 48)), 2);
}

TEST(ShareCard, HeadlinesByStage)
{
    EXPECT_EQ(ShareCard(moment(QStringLiteral("vampire"))).headline(),
              QStringLiteral("The vampire\nalmost got me."));
    EXPECT_EQ(ShareCard(moment(QStringLiteral("sleepy"))).headline(),
              QStringLiteral("Landed it.\nLogging off."));
    // Any stage other than vampire and sleepy gets the pet headline, and the line break is part of
    // the text.
    EXPECT_EQ(ShareCard(moment(QStringLiteral("x"))).headline(), QStringLiteral("Shipped.\nLogging off."));
}
