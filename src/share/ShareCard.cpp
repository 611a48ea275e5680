/*
 * Draws the day's share card with QPainter on a fixed canvas measured in points, and renders it
 * into an opaque image. look() picks colours, mascot, headline and logo tone from the stage
 * string, and tiles() turns the moment's figures into tiles. paint() works back to front:
 * background, mascot, ledge, then the logo and date row, the headline, the story line, the footer,
 * and the tile row placed upward from the footer. render() sets the image's device pixel ratio so
 * that paint() keeps working in points. The fonts are loaded once, through function-local statics
 * shared by every card.
 */
#include "ShareCard.h"

#include "feed/Format.h"
#include "look/Assets.h"
#include "look/Brand.h"
#include "look/Palette.h"
#include "platform/Endpoints.h"
#include "share/CardText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Layout constants in canvas points; mascotFrame's bottom edge (236 + 274 = 510) is where the
// ledge begins.
constexpr double margin = 36;
constexpr QRectF mascotFrame(262, 236, 300, 274);
constexpr double subLineWidth = 250;
constexpr double tilePadding = 14;
constexpr double tileRadius = 16;
constexpr double tileGap = 10;
constexpr double tileMinWidth = 116;

// Empty when the resource cannot be registered (negative id) or yields no family; otherwise the
// first family it registers. Each call registers the file again, so callers keep the result in a
// static.
QString loadFamily(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QString() : families.constFirst();
}

// An empty family falls back to a sans-serif style hint, so the card still draws with the system's
// sans serif.
QFont cardFont(const QString& family, int pixels, QFont::Weight weight)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    else
        font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    // The card is a picture: the same glyph shapes at every size, whatever the desktop's settings.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont headlineFont()
{
    QFont font = cardFont(ShareCard::headingFamily(), 60, QFont::Black);
    // Absolute spacing in pixels: each glyph moves 1.6 closer to the next, tightening the headline
    // at size 60.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.6);
    return font;
}

// The product site's domain, as the footer prints it.
QString siteDomain()
{
    return Endpoints::production().accountDomain();
}

// Fonts and metrics shared by every tile, so all tiles in a row have one height. Each width grows
// with its longer text. With padding 14: a value advance of 90 and a label of 70 gives 90 + 28 =
// 118, while shorter texts are held at the minimum of 116.
struct TileMetrics {
    QFont valueFont = cardFont(ShareCard::headingFamily(), 28, QFont::Bold);
    QFont labelFont = cardFont(ShareCard::bodyFamily(), 13, QFont::Bold);
    QFontMetricsF value{valueFont};
    QFontMetricsF label{labelFont};

    double height() const { return tilePadding + value.height() + 4 + label.height() + tilePadding; }
    double width(const ShareCard::Tile& tile) const
    {
        return std::max(tileMinWidth,
                        std::max(value.horizontalAdvance(tile.value), label.horizontalAdvance(tile.label)) +
                            2 * tilePadding);
    }
};

} // namespace

ShareCard::ShareCard(ShareMoment moment)
    : m_moment(std::move(moment))
{}

QString ShareCard::headingFamily()
{
    // A function-local static, so the font is registered once per process and the initialisation
    // is thread-safe.
    static const QString family = loadFamily(QStringLiteral(":/share/fonts/Comfortaa-Bold.ttf"));
    return family;
}

QString ShareCard::bodyFamily()
{
    // Both files are one family in two weights.
    static const QString family = [] {
        const QString regular = loadFamily(QStringLiteral(":/share/fonts/Comfortaa-Regular.ttf"));
        return regular.isEmpty() ? headingFamily() : regular;
    }();
    return family;
}

ShareCard::Look ShareCard::look(const QString& stage)
{
    const QColor white(Qt::white);
    if (stage == QLatin1String("vampire")) {
        return {Palette::rgb(0.141, 0.110, 0.220),
                QStringLiteral("zibb-vampire"),
                QStringLiteral("The vampire\nalmost got me."),
                white,
                Palette::rgb(0.804, 0.733, 0.855),
                true,
                QColor::fromRgbF(1, 1, 1, 0.08f)};
    }
    const QColor secondary = Palette::rgb(0.369, 0.310, 0.400);
    const QColor tile = QColor::fromRgbF(1, 1, 1, 0.85f);
    if (stage == QLatin1String("sleepy")) {
        return {Palette::rgb(0.918, 0.882, 0.937),
                QStringLiteral("zibb-sleepy"),
                QStringLiteral("Landed it.\nLogging off."),
                Palette::ink(),
                secondary,
                false,
                tile};
    }
    return {Palette::rgb(0.969, 0.875, 0.894),
            QStringLiteral("pet"),
            QStringLiteral("Shipped.\nLogging off."),
            Palette::ink(),
            secondary,
            false,
            tile};
}

std::vector<ShareCard::Tile> ShareCard::tiles() const
{
    std::vector<Tile> out;
    // The time tile always comes first and the fang tile always comes last, so a card has two
    // tiles, or three when the token count is known.
    out.push_back({Format::duration(m_moment.minutes), QStringLiteral("with AI today"), false});
    if (m_moment.tokens)
        out.push_back(
            {CardText::compact(Format::truncatedInteger(*m_moment.tokens)), QStringLiteral("tokens"), false});
    if (m_moment.stage == QLatin1String("vampire"))
        out.push_back({QStringLiteral("Fangs out"), QStringLiteral("past my limit"), true});
    else
        out.push_back({QStringLiteral("No fangs"), QStringLiteral("stayed human"), true});
    return out;
}

void ShareCard::paint(QPainter& painter) const
{
    const Look style = look(m_moment.stage);
    // Bitmaps are fetched at the device's resolution, never below 1; a painter without a device
    // uses 1.
    const qreal ratio = std::max<qreal>(1, painter.device() ? painter.device()->devicePixelRatioF() : 1);
    // Paired with restore() at the end, so the caller's painter state comes back unchanged.
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);

    // 1. The background.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(canvas)), style.background);

    // 2. Zibb, fitted into its frame in the lower right; a missing drawing leaves the frame empty.
    painter.drawImage(mascotFrame, Assets::image(style.mascot, mascotFrame.size(), ratio));

    // Zibb's art is cut flat where it rises from the screen's edge; a ledge of a deeper tone starts
    // exactly there, so Zibb peeks over it instead of ending in mid-air. The tiles and footer sit on it.
    QColor ledge = style.background;
    // The ledge is lighter on the dark vampire background and slightly darker on the light ones.
    ledge = m_moment.stage == QLatin1String("vampire") ? ledge.lighter(125) : ledge.darker(106);
    // The rectangle starts half a point above the frame's bottom (509.5) so it overlaps the
    // mascot's flat cut edge, then runs to the canvas bottom.
    painter.fillRect(
        QRectF(0, mascotFrame.bottom() - 0.5, canvas.width(), canvas.height() - mascotFrame.bottom() + 0.5),
        ledge);

    // 3. The column, in front.
    double y = margin;
    const double right = canvas.width() - margin;

    // Top row: the logo and the date.
    const QPixmap logo = Brand::pixmap(style.darkLogo, 24, ratio);
    // The logo is 24 points tall at the top margin; the date is right-aligned in the same 24-point
    // band.
    painter.drawPixmap(QPointF(margin, y), logo);
    const QFont dateFont = cardFont(bodyFamily(), 14, QFont::Bold);
    painter.setFont(dateFont);
    painter.setPen(style.secondary);
    painter.drawText(QRectF(margin, y, right - margin, 24), Qt::AlignRight | Qt::AlignVCenter,
                     CardText::abbreviatedDate(m_moment.date));
    // The headline starts 72 points below that band: 36 + 24 + 72 = 132.
    y += 24 + 72;

    // The headline, two tight lines.
    const QFont heading = headlineFont();
    const QFontMetricsF headingMetrics(heading);
    painter.setFont(heading);
    painter.setPen(style.primary);
    const double lineHeight = 62;
    for (const QString& line : style.headline.split(QLatin1Char('\n'))) {
        // Each line is drawn at its baseline (top + ascent). Lines are a fixed 62 apart, whatever
        // the font's own height.
        painter.drawText(QPointF(margin - 2, y + headingMetrics.ascent()), line);
        y += lineHeight;
    }
    // Puts y 14 points below the last line's full font box. For two lines starting at 132, y
    // reaches 256 after the loop, then 256 + height − 62 + 14.
    y += headingMetrics.height() - lineHeight + 14;

    // The story line.
    const QFont story = cardFont(headingFamily(), 17, QFont::Bold);
    painter.setFont(story);
    painter.setPen(style.secondary);
    // The story line wraps within 250 points of width.
    const QRectF storyBox(margin, y, subLineWidth, 200);
    const QRectF storyUsed =
        QFontMetricsF(story).boundingRect(storyBox, Qt::TextWordWrap, m_moment.subline());
    painter.drawText(storyBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_moment.subline());
    Q_UNUSED(storyUsed);

    // The footer, on the bottom margin.
    const QFont footFont = cardFont(bodyFamily(), 13, QFont::Bold);
    const QFontMetricsF footMetrics(footFont);
    // The baseline is lifted by the descent, so descenders end exactly on the bottom margin.
    const double footBaseline = canvas.height() - margin - footMetrics.descent();
    painter.setFont(footFont);
    painter.setPen(style.secondary);
    painter.drawText(QPointF(margin, footBaseline), QStringLiteral("Ship good things. Then log off."));
    const QString domain = siteDomain();
    // The domain is right-aligned by starting it its own advance before the right margin.
    painter.drawText(QPointF(right - footMetrics.horizontalAdvance(domain), footBaseline), domain);

    // The tiles, above the footer.
    const TileMetrics metrics;
    // The tile row ends 22 points above the top of the footer text (baseline − ascent).
    const double tileTop = footBaseline - footMetrics.ascent() - 22 - metrics.height();
    double x = margin;
    // Tiles run left to right, each starting tileGap after the previous one's right edge.
    for (const Tile& tile : tiles()) {
        const QRectF box(x, tileTop, metrics.width(tile), metrics.height());
        QPainterPath shape;
        shape.addRoundedRect(box, tileRadius, tileRadius);
        painter.fillPath(shape, tile.dark ? Palette::rgb(0.851, 0.408, 0.565) : style.lightTile);
        const QColor text = tile.dark ? QColor(Qt::white) : style.primary;
        painter.setPen(text);
        painter.setFont(metrics.valueFont);
        // The value's baseline sits one padding plus its ascent below the tile's top; the label's
        // sits one padding plus its descent above the bottom.
        painter.drawText(QPointF(box.left() + tilePadding, box.top() + tilePadding + metrics.value.ascent()),
                         tile.value);
        QColor labelColour = text;
        // Labels are slightly faded against their value's colour: 0.9 on dark tiles, 0.7 on light
        // ones.
        labelColour.setAlphaF(tile.dark ? 0.9f : 0.7f);
        painter.setPen(labelColour);
        painter.setFont(metrics.labelFont);
        painter.drawText(
            QPointF(box.left() + tilePadding, box.bottom() - tilePadding - metrics.label.descent()),
            tile.label);
        x = box.right() + tileGap;
    }
    painter.restore();
}

QImage ShareCard::render(qreal scale) const
{
    // The size is rounded to whole pixels: scale 2 gives 1080 × 1350, and scale 1.5 gives 810 ×
    // 1013 (1012.5 rounds up).
    QImage image(QSize(qRound(canvas.width() * scale), qRound(canvas.height() * scale)),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    // Prefilling with the background covers any pixel paint() leaves untouched, such as the extra
    // rounded row.
    image.fill(look(m_moment.stage).background);
    QPainter painter(&image);
    paint(painter);
    // Ends painting before the return value is built; the painter's destructor would otherwise run
    // only after the image had been returned.
    painter.end();
    return image;
}
