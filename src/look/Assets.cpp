/*
 * Maps a fixed list of drawing and movie names to files under one changeable root, and renders
 * drawings into images. `find` is the lookup the rest builds on: `path` only gives a file for a
 * listed name, and `available`, `naturalSize` and `image` all go through `path` before opening the
 * file with QSvgRenderer. `image` starts from `blank`, so a missing or unreadable file still
 * returns a transparent picture of the requested size. `setRoot` replaces the root, and later
 * `path` and `moviePath` calls use the new value.
 */
#include "Assets.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>

namespace Assets {

namespace {

// Fallback sizes in points, used by `naturalSize` when a drawing's file is missing or unreadable,
// or has an empty viewBox.
constexpr QSize sceneSize(304, 172);
constexpr QSize stillSize(450, 436);
constexpr QSize logoSize(120, 28);
constexpr QSize traySize(22, 22);

// `drawings` returns entries in this order; `find` stops at the first match, so each name should
// appear once.
constexpr std::array<Entry, 16> table{{
    {QLatin1String("scene-pet"), Kind::Scene, sceneSize},
    {QLatin1String("scene-sleepy"), Kind::Scene, sceneSize},
    {QLatin1String("scene-vampire"), Kind::Scene, sceneSize},
    {QLatin1String("pet"), Kind::Still, stillSize},
    {QLatin1String("zibb-sleepy"), Kind::Still, stillSize},
    {QLatin1String("zibb-vampire"), Kind::Still, stillSize},
    {QLatin1String("vostrelo-light"), Kind::Logo, logoSize},
    {QLatin1String("vostrelo-dark"), Kind::Logo, logoSize},
    {QLatin1String("tray-moon-ink"), Kind::Tray, traySize},
    {QLatin1String("tray-pet-ink"), Kind::Tray, traySize},
    {QLatin1String("tray-sleepy-ink"), Kind::Tray, traySize},
    {QLatin1String("tray-vampire-ink"), Kind::Tray, traySize},
    {QLatin1String("tray-moon-paper"), Kind::Tray, traySize},
    {QLatin1String("tray-pet-paper"), Kind::Tray, traySize},
    {QLatin1String("tray-sleepy-paper"), Kind::Tray, traySize},
    {QLatin1String("tray-vampire-paper"), Kind::Tray, traySize},
}};

// These names are also stills in `table`: `moviePath` gives their .webp file, while `path` gives
// their .svg one.
constexpr std::array<QLatin1String, 2> movieNames{
    QLatin1String("zibb-sleepy"),
    QLatin1String("zibb-vampire"),
};

// A function-local static exists from first use, so it does not depend on static initialisation
// order.
QString& currentRoot()
{
    static QString root = QStringLiteral(":/art");
    return root;
}

// Pixel sizes beyond this are a caller's mistake; refusing them keeps a bad size from asking for
// gigabytes.
constexpr int maxPixels = 8192;

// A zero, negative, NaN or infinite ratio becomes 1. Each side is clamped to 0..8192 pixels,
// rounded up, then raised to at least 1. Example: 304 x 172 at ratio 2 gives 608 x 344 pixels,
// still 304 x 172 points.
QImage blank(const QSizeF& size, qreal ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    const int w = int(std::ceil(std::clamp(size.width() * ratio, 0.0, double(maxPixels))));
    const int h = int(std::ceil(std::clamp(size.height() * ratio, 0.0, double(maxPixels))));
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

std::span<const Entry> drawings()
{
    return table;
}

std::span<const QLatin1String> movies()
{
    return movieNames;
}

std::optional<Entry> find(const QString& name)
{
    for (const Entry& entry : table) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

QString root()
{
    return currentRoot();
}

void setRoot(const QString& root)
{
    currentRoot() = root;
}

QString path(const QString& name)
{
    return find(name) ? currentRoot() + QLatin1Char('/') + name + QStringLiteral(".svg") : QString();
}

QString moviePath(const QString& name)
{
    for (const QLatin1String movie : movieNames) {
        if (movie == name)
            return currentRoot() + QLatin1Char('/') + name + QStringLiteral(".webp");
    }
    return QString();
}

bool available(const QString& name)
{
    const QString file = path(name);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    // A file that exists but does not parse as SVG counts as unavailable.
    return QSvgRenderer(file).isValid();
}

QSizeF naturalSize(const QString& name)
{
    const std::optional<Entry> entry = find(name);
    if (!entry)
        return {};
    const QString file = path(name);
    if (QFileInfo::exists(file)) {
        const QSvgRenderer renderer(file);
        const QRectF box = renderer.viewBoxF();
        // A zero-sized viewBox would give no aspect ratio, so the table size is used instead.
        if (renderer.isValid() && box.width() > 0 && box.height() > 0)
            return box.size();
    }
    return QSizeF(entry->size);
}

QImage image(const QString& name, const QSizeF& size, qreal devicePixelRatio)
{
    QImage picture = blank(size, devicePixelRatio);
    const QString file = path(name);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return picture;
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return picture;

    // The viewBox is fitted into the point size and centred. Example: a 450 x 436 still asked for
    // at 100 x 100 is drawn about 100 x 96.9, about 1.6 points below the top.
    const QSizeF area = picture.deviceIndependentSize();
    QSizeF drawn = renderer.viewBoxF().size();
    // A drawing without a viewBox fills the whole area.
    if (drawn.isEmpty())
        drawn = area;
    drawn.scale(area, Qt::KeepAspectRatio);
    const QRectF target(QPointF((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2),
                        drawn);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, target);
    return picture;
}

QPixmap pixmap(const QString& name, const QSizeF& size, qreal devicePixelRatio)
{
    return QPixmap::fromImage(image(name, size, devicePixelRatio));
}

} // namespace Assets
