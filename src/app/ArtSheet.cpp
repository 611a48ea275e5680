/*
 * Renders the app's artwork into PNG files for inspection: drawings, tray icons on light and dark
 * panels, logos, menu pills in each state, row symbols and movie frames, the stills at 1x and 2x,
 * then one sheet.png that shows them all. write checks the folder with check, makes one subfolder
 * per group and runs the groups in a fixed order, which also sets the sheet's row order. A Writer
 * collects the saved names, the missing assets and the first problem; after a failed save every
 * later save does nothing, so the result names one problem.
 */
#include "ArtSheet.h"

#include "look/Assets.h"
#include "look/Brand.h"
#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/Symbol.h"
#include "look/TrayIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace ArtSheet {

namespace {

// Every still is rendered at each of these device pixel ratios and named @1x or @2x by
// scaleSuffix.
constexpr std::array<qreal, 2> scales{1, 2};
// Longest folder argument that check accepts.
constexpr int maxPathLength = 4096;

// Typical tray panels: a light desktop's bar and a dark one's.
const QColor lightPanel(0xf2, 0xf0, 0xf2);
const QColor darkPanel(0x24, 0x20, 0x28);

// Whole-number suffix: a scale of 2 gives "@2x.png".
QString scaleSuffix(qreal scale)
{
    return QStringLiteral("@%1x.png").arg(int(scale));
}

// Saves pictures under the output folder and keeps, for the sheet, each picture with its group,
// which is the first path segment of its name.
class Writer {
public:
    explicit Writer(QString folder)
        : m_dir(std::move(folder))
    {}

    void save(const QImage& image, const QString& name)
    {
        // After the first failure nothing more is written or collected.
        if (!m_result.problem.isEmpty())
            return;
        // The overview shows every picture once, at 2x where there are both.
        if (!name.endsWith(QLatin1String("@1x.png")))
            m_overview.push_back({name.section(QLatin1Char('/'), 0, 0), image});
        // On failure the full path goes into the problem, and the name stays out of files.
        if (!image.save(m_dir.filePath(name), "PNG")) {
            m_result.problem = QStringLiteral("Can't write ") + m_dir.filePath(name);
            return;
        }
        // Names are kept relative to the folder, as they were passed in.
        m_result.files << name;
    }

    Result& result() { return m_result; }

    // Every picture on one page, a row per folder, so a person sees the whole set at a glance.
    void saveOverview()
    {
        constexpr int gap = 12;
        constexpr int pageWidth = 1400;
        QList<QList<QImage>> rows;
        QString section;
        // Starting x at the page width forces a new row for the very first image.
        int x = pageWidth;
        for (const auto& [folder, image] : m_overview) {
            const QSize size = image.size();
            // A new group always starts a new row, so pictures from two folders never share a row;
            // within a group, a row wraps once the next image would pass 1400.
            if (folder != section || x + size.width() > pageWidth) {
                rows.append(QList<QImage>());
                x = gap;
                section = folder;
            }
            rows.last().append(image);
            x += size.width() + gap;
        }
        // First pass: the page height is the sum of each row's tallest image plus the gaps between
        // them.
        int height = gap;
        for (const QList<QImage>& row : rows) {
            int tallest = 0;
            for (const QImage& image : row)
                tallest = std::max(tallest, image.height());
            height += tallest + gap;
        }
        QImage page(pageWidth, height, QImage::Format_ARGB32_Premultiplied);
        page.fill(QColor(0xd8, 0xd4, 0xd8));
        QPainter painter(&page);
        int y = gap;
        for (const QList<QImage>& row : rows) {
            int left = gap;
            int tallest = 0;
            for (QImage image : row) {
                // Resetting the ratio to 1 makes drawImage place raw pixels, so a 2x picture
                // appears at twice its 1x size and shows its full detail.
                image.setDevicePixelRatio(1);
                painter.drawImage(left, y, image);
                left += image.width() + gap;
                tallest = std::max(tallest, image.height());
            }
            y += tallest + gap;
        }
        painter.end();
        // Cleared before saving, so the sheet itself becomes the only entry left afterwards.
        m_overview.clear();
        save(page, QStringLiteral("sheet.png"));
    }

private:
    QDir m_dir;
    Result m_result;
    std::vector<std::pair<QString, QImage>> m_overview;
};

// A picture on a solid background, with a margin: how it looks where it is used.
QImage onBackground(const QImage& picture, const QColor& background, int margin)
{
    // A 22×22 picture at ratio 2 (44×44 pixels) with a margin of 5 gives a 32×32 logical, 64×64
    // pixel image, with the picture drawn at (5,5).
    const qreal ratio = picture.devicePixelRatio();
    const QSizeF size = picture.deviceIndependentSize() + QSizeF(2 * margin, 2 * margin);
    QImage image(QSize(int(size.width() * ratio), int(size.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    painter.drawImage(QPointF(margin, margin), picture);
    return image;
}

// Repaints the picture at the given opacity onto a transparent copy of the same size and ratio, so
// a look's dimming shows in the saved file.
QImage fade(const QImage& picture, double opacity)
{
    QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
    faded.setDevicePixelRatio(picture.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), picture);
    return faded;
}

// A drawing whose asset isn't available is listed in missing but is still rendered at both scales
// with whatever Assets::image returns.
void drawings(Writer& out)
{
    for (const Assets::Entry& entry : Assets::drawings()) {
        const QString name = entry.name;
        if (!Assets::available(name))
            out.result().missing << name;
        const QSizeF size = Assets::naturalSize(name);
        for (const qreal scale : scales)
            out.save(Assets::image(name, size, scale),
                     QStringLiteral("drawings/") + name + scaleSuffix(scale));
    }
}

void trayIcons(Writer& out)
{
    const std::array<std::optional<QString>, 4> stages{std::nullopt, QStringLiteral("pet"),
                                                       QStringLiteral("sleepy"), QStringLiteral("vampire")};
    for (const bool dark : {false, true}) {
        for (const std::optional<QString>& stage : stages) {
            for (const bool stale : {false, true}) {
                if (!stage && stale)
                    continue; // without a day the moon is always dimmed
                const TrayIcon::Look look = TrayIcon::choose(stage, stale, dark);
                const QString name = QStringLiteral("tray/") + stage.value_or(QStringLiteral("none")) +
                                     (stale ? QStringLiteral("-stale") : QString()) +
                                     (dark ? QStringLiteral("-on-dark") : QStringLiteral("-on-light"));
                for (const qreal scale : scales) {
                    // The icon is drawn at a 22×22 logical size and faded before it goes onto the
                    // panel colour with a margin of 5.
                    const QImage glyph = fade(Assets::image(look.asset, QSizeF(22, 22), scale), look.opacity);
                    out.save(onBackground(glyph, dark ? darkPanel : lightPanel, 5),
                             name + scaleSuffix(scale));
                }
            }
        }
    }
}

// Two backgrounds, two heights and two scales give eight files; the light logo sits on paper and
// the dark one on ink.
void logos(Writer& out)
{
    for (const bool onDark : {false, true}) {
        for (const double height : {17.0, 48.0}) {
            for (const qreal scale : scales) {
                const QImage logo = Brand::pixmap(onDark, height, scale).toImage();
                out.save(onBackground(logo, onDark ? Palette::ink() : Palette::paper(), 8),
                         QStringLiteral("logo/") + Brand::logoName(onDark) + QLatin1Char('-') +
                             QString::number(int(height)) + scaleSuffix(scale));
            }
        }
    }
}

void pills(Writer& out)
{
    struct State {
        MenuPill::State state;
        const char* name;
    };
    const std::array<State, 5> states{{{MenuPill::State::Normal, "normal"},
                                       {MenuPill::State::Hover, "hover"},
                                       {MenuPill::State::Pressed, "pressed"},
                                       {MenuPill::State::Disabled, "disabled"},
                                       {MenuPill::State::Focused, "focused"}}};
    // All pills share the panel type size; only the weight and the title differ between plain and
    // prominent.
    QFont font;
    setPanelTypeSize(font, MenuPill::typeSize);
    for (const bool prominent : {false, true}) {
        QFont f = font;
        f.setWeight(prominent ? QFont::DemiBold : QFont::Medium);
        const QString title =
            prominent ? QStringLiteral("Sign in with vostrelo.app") : QStringLiteral("15 more minutes");
        // The width fits the title plus the pill's inset on both sides and two more units.
        const double width = QFontMetricsF(f).horizontalAdvance(title) + 2 * MenuPill::inset + 2;
        for (const State& state : states) {
            for (const qreal scale : scales) {
                // Used as the canvas that MenuPill::paint draws on for each state and scale.
                QImage pill = Assets::image(QString(), QSizeF(width, MenuPill::capsuleHeight), scale);
                QPainter painter(&pill);
                MenuPill::paint(painter, QRectF(0, 0, width, MenuPill::capsuleHeight), title, f, prominent,
                                state.state);
                painter.end();
                out.save(onBackground(pill, Palette::paper(), 8),
                         QStringLiteral("pills/") +
                             (prominent ? QStringLiteral("prominent-") : QStringLiteral("normal-")) +
                             QLatin1String(state.name) + scaleSuffix(scale));
            }
        }
    }
}

// Each row symbol at the sizes rows use it, in the colours rows give it, on the panel's paper.
void symbols(Writer& out)
{
    const std::array<std::pair<Symbol::Kind, const char*>, 7> kinds{{
        {Symbol::Kind::MoonStars, "moon-stars"},
        {Symbol::Kind::Sparkles, "sparkles"},
        {Symbol::Kind::Bell, "bell"},
        {Symbol::Kind::AppWindow, "app-window"},
        {Symbol::Kind::ArrowUpRight, "arrow-up-right"},
        {Symbol::Kind::ArrowDownCircle, "arrow-down-circle"},
        {Symbol::Kind::PersonCircle, "person-circle"},
    }};
    // One colour pass is 6 + (13+6) + (14+6) + (16+6) + (20+6) = 93 wide. The picture is twice
    // that, 186, for the plum and ink passes, and 20 + 12 = 32 tall.
    constexpr std::array<int, 4> sizes{13, 14, 16, 20};
    constexpr int gap = 6;
    int width = gap;
    for (const int size : sizes)
        width += size + gap;
    const QSizeF picture(2 * width, 20 + 2 * gap);
    for (const auto& [kind, name] : kinds) {
        for (const qreal scale : scales) {
            QImage image = Assets::image(QString(), picture, scale);
            image.fill(Palette::paper());
            QPainter painter(&image);
            double x = gap;
            for (const QColor& colour : {Palette::plum(), Palette::ink()}) {
                for (const int size : sizes) {
                    // Each size is centred in a band 20 units tall: a 13-unit symbol sits at y = 6
                    // + 3.5 = 9.5.
                    Symbol::paint(painter, QRectF(x, gap + (20 - size) / 2.0, size, size), kind, colour);
                    x += size + gap;
                }
            }
            painter.end();
            out.save(image, QStringLiteral("symbols/") + QLatin1String(name) + scaleSuffix(scale));
        }
    }
}

void movies(Writer& out)
{
    // A movie that can't be read, or that reports no frames, is listed as missing under its .webp
    // name.
    for (const QLatin1String movie : Assets::movies()) {
        QImageReader reader(Assets::moviePath(movie));
        const int count = reader.imageCount();
        if (!reader.canRead() || count <= 0) {
            out.result().missing << movie + QStringLiteral(".webp");
            continue;
        }
        // The first frame and the middle of the loop.
        for (int frame = 0; frame < count; ++frame) {
            const QImage image = reader.read();
            // A frame that fails to decode ends this movie without a message.
            if (image.isNull())
                break;
            if (frame == 0 || frame == count / 2)
                out.save(image, QStringLiteral("movies/%1-frame%2.png").arg(movie).arg(frame));
        }
    }
}

} // namespace

// Returns an empty string when the folder can be written into or created; otherwise it returns one
// sentence for the user.
QString check(const QString& folder)
{
    if (folder.isEmpty() || folder.size() > maxPathLength)
        return QStringLiteral("--render-art needs a folder to write into");
    const QFileInfo info(folder);
    if (info.exists()) {
        if (!info.isDir())
            return folder + QStringLiteral(" is not a folder");
        if (!info.isWritable())
            return QStringLiteral("Can't write into ") + folder;
        return QString();
    }
    // Only one missing level is allowed: the parent must already exist and be writable.
    const QFileInfo parent(info.absolutePath());
    if (!parent.isDir())
        return QStringLiteral("No folder ") + parent.filePath() + QStringLiteral(" to make ") +
               info.fileName() + QStringLiteral(" in");
    if (!parent.isWritable())
        return QStringLiteral("Can't write into ") + parent.filePath();
    return QString();
}

// The Writer is made first, so a refused folder still comes back through its Result.
Result write(const QString& folder)
{
    Writer out(folder);
    if (const QString problem = check(folder); !problem.isEmpty()) {
        out.result().problem = problem;
        return out.result();
    }
    QDir dir(folder);
    // All group folders are made before any drawing, so a failure here leaves no pictures written.
    for (const char* sub : {"drawings", "tray", "logo", "pills", "symbols", "movies"}) {
        if (!dir.mkpath(QLatin1String(sub))) {
            out.result().problem = QStringLiteral("Can't make folders in ") + folder;
            return out.result();
        }
    }
    drawings(out);
    trayIcons(out);
    logos(out);
    pills(out);
    symbols(out);
    movies(out);
    // Runs last, so the sheet holds everything the groups saved.
    out.saveOverview();
    return out.result();
}

} // namespace ArtSheet
