#pragma once

#include <QImage>
#include <QLatin1String>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>
#include <span>

// The one place that turns the artwork's names ("scene-pet", "tray-moon-ink", "vostrelo-light")
// into pictures. Every view asks here; a missing or broken file gives an empty, transparent
// picture of the size asked for, never a crash and never a black box.
namespace Assets {

enum class Kind {
    // A panel hero scene, 304 x 172.
    Scene,
    // A mascot still with a transparent background, 450 x 436.
    Still,
    // The product logo; its width follows from its height.
    Logo,
    // A 22 x 22 tray glyph: "-ink" for light panels, "-paper" for dark ones.
    Tray,
};

struct Entry {
    QLatin1String name;
    Kind kind;
    // The drawing's own size in points (its viewBox); pictures keep this aspect ratio.
    QSize size;
};

// Every named drawing, scenes first.
std::span<const Entry> drawings();
// The looping movies (animated WebP), by name.
std::span<const QLatin1String> movies();

std::optional<Entry> find(const QString& name);

// Where the files are: ":/art" unless a test or the art sheet points elsewhere (a resource prefix
// or a folder).
QString root();
void setRoot(const QString& root);

// The file of a named drawing ("<root>/scene-pet.svg") or movie ("<root>/zibb-sleepy.webp");
// empty for a name that is not ours.
QString path(const QString& name);
QString moviePath(const QString& name);

// True when the drawing is there and is a readable SVG.
bool available(const QString& name);

// The drawing's size in points: its viewBox when it loads, else the size it is drawn for.
QSizeF naturalSize(const QString& name);

// The drawing fitted (aspect kept, centred) into `size` points, at `devicePixelRatio` pixels per
// point. Transparent where the drawing is empty or missing.
QImage image(const QString& name, const QSizeF& size, qreal devicePixelRatio);
QPixmap pixmap(const QString& name, const QSizeF& size, qreal devicePixelRatio);

} // namespace Assets
