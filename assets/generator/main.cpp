// vostrelo-artgen: turns the SVG artwork into the files the build ships.
//
//   vostrelo-artgen png   DRAWING.svg OUT.png WIDTH [HEIGHT] [--background COLOR]
//   vostrelo-artgen movie DRAWING.svg MOTION.json OUT.webp [--frames DIR]
//
// `movie` poses the drawing's named elements frame by frame as the motion file says, encodes a looping
// animated WebP with alpha and then plays the file back through QMovie, the way the program will, so a
// movie the program cannot show fails the build instead.
#include "AnimatedWebp.h"
#include "Motion.h"
#include "SvgPoser.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>
#include <optional>

namespace {

// Caps both image sides and the movie's viewBox, which bounds the memory one frame needs.
constexpr int kMaxSide = 4096;
// The lossy quality passed to libwebp for every movie frame.
constexpr int kMovieQuality = 82;

// Prints the message and returns exit status 1, so callers can write return fail(...).
int fail(const QString& message)
{
    std::fprintf(stderr, "vostrelo-artgen: %s\n", qPrintable(message));
    return 1;
}

int usage()
{
    return fail(
        QStringLiteral("usage: vostrelo-artgen png DRAWING.svg OUT.png WIDTH [HEIGHT] [--background COLOR]\n"
                       "       vostrelo-artgen movie DRAWING.svg MOTION.json OUT.webp [--frames DIR]"));
}

// Rejects non-numbers, zero, negative values and values over kMaxSide: "0" and "5000" both yield
// nullopt.
std::optional<int> side(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 1 || v > kMaxSide)
        return std::nullopt;
    return v;
}

std::optional<QByteArray> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Artwork files are small; anything larger is not ours.
    if (file.size() > 8 * 1024 * 1024) {
        *error = QStringLiteral("%1 is larger than 8 MiB").arg(path);
        return std::nullopt;
    }
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces path only on commit(), so a failed write
    // leaves any earlier output intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

int renderPng(const QStringList& args)
{
    QStringList rest = args;
    QColor background(Qt::transparent);
    // The option may appear anywhere; it and its value are removed before the positional arguments
    // are counted.
    if (const qsizetype at = rest.indexOf(QStringLiteral("--background")); at >= 0) {
        if (at + 1 >= rest.size())
            return usage();
        background = QColor::fromString(rest.at(at + 1));
        // Text QColor cannot parse is reported back as it was given.
        if (!background.isValid())
            return fail(QStringLiteral("%1 is not a colour").arg(rest.at(at + 1)));
        rest.remove(at, 2);
    }
    if (rest.size() < 3 || rest.size() > 4)
        return usage();
    const auto width = side(rest.at(2));
    // Without a height, the width is used twice, giving a square image.
    const auto height = rest.size() == 4 ? side(rest.at(3)) : width;
    if (!width || !height)
        return fail(QStringLiteral("sizes must be whole numbers from 1 to %1").arg(kMaxSide));

    QString error;
    const auto svg = readFile(rest.at(0), &error);
    if (!svg)
        return fail(error);
    QImage image = SvgPoser::render(*svg, QSize(*width, *height));
    if (image.isNull())
        return fail(QStringLiteral("%1 is not an SVG drawing Qt can render").arg(rest.at(0)));
    // A fully transparent background, the default, skips compositing so the PNG keeps its alpha.
    if (background.alpha() > 0) {
        QImage filled(image.size(), QImage::Format_ARGB32_Premultiplied);
        filled.fill(background);
        QPainter painter(&filled);
        // The drawing is blended over the solid fill with the painter's default source-over mode.
        painter.drawImage(0, 0, image);
        painter.end();
        image = filled;
    }
    QByteArray png;
    {
        // The inner scope closes the buffer before the PNG bytes are written out.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return fail(QStringLiteral("cannot encode %1").arg(rest.at(1)));
    }
    return writeFile(rest.at(1), png, &error) ? 0 : fail(error);
}

// Plays the file back through QMovie, as the program will, and checks the loop, the frame rate (read from
// the image reader: QMovie's own delay subtracts its decoding time) and that every frame keeps its
// transparency.
bool verifyMovie(const QString& path, const Motion& motion, QString* error)
{
    // The movie and the reader open the file separately: the movie decodes frames as the program
    // would, and the reader reports the loop count and each frame's delay.
    QMovie movie(path);
    if (!movie.isValid()) {
        *error = QStringLiteral("QMovie cannot read %1; is the WebP image plugin (qt6-image-formats-plugins) "
                                "installed?")
                     .arg(path);
        return false;
    }
    QImageReader reader(path);
    // A QImageReader loop count of -1 means endless looping, which is what AnimatedWebp's
    // loop_count of 0 is compared against here.
    if (movie.frameCount() != motion.frameCount() || reader.imageCount() != motion.frameCount() ||
        reader.loopCount() != -1) {
        *error = QStringLiteral("%1 plays %2 frames (loop count %3); expected %4 frames looping forever")
                     .arg(path)
                     .arg(reader.imageCount())
                     .arg(reader.loopCount())
                     .arg(motion.frameCount());
        return false;
    }
    // The reader and the movie advance together one frame per pass, so the delay checked below
    // belongs to frame i.
    for (int i = 0; i < motion.frameCount(); ++i) {
        if (reader.read().isNull() || !movie.jumpToNextFrame()) {
            *error =
                QStringLiteral("frame %1 of %2 does not decode: %3").arg(i).arg(path, reader.errorString());
            return false;
        }
        const QImage frame = movie.currentImage();
        // Only pixel (0, 0) is tested, so the check expects the drawing to leave its top-left
        // corner transparent.
        if (!frame.hasAlphaChannel() || qAlpha(frame.pixel(0, 0)) != 0) {
            *error = QStringLiteral("frame %1 of %2 lost its transparency").arg(i).arg(path);
            return false;
        }
        if (reader.nextImageDelay() != motion.frameMs) {
            *error = QStringLiteral("frame %1 of %2 lasts %3 ms instead of %4 ms")
                         .arg(i)
                         .arg(path)
                         .arg(reader.nextImageDelay())
                         .arg(motion.frameMs);
            return false;
        }
    }
    return true;
}

int renderMovie(const QStringList& args)
{
    QStringList rest = args;
    QString framesDir;
    if (const qsizetype at = rest.indexOf(QStringLiteral("--frames")); at >= 0) {
        if (at + 1 >= rest.size())
            return usage();
        framesDir = rest.at(at + 1);
        rest.remove(at, 2);
    }
    if (rest.size() != 3)
        return usage();
    const QString& drawingPath = rest.at(0);
    const QString& motionPath = rest.at(1);
    const QString& outPath = rest.at(2);

    QString error;
    const auto svg = readFile(drawingPath, &error);
    // The motion file is read only when the drawing was read, so error holds whichever read failed
    // first.
    const auto motionJson = svg ? readFile(motionPath, &error) : std::nullopt;
    if (!motionJson)
        return fail(error);
    const auto motion = Motion::parse(*motionJson, &error);
    if (!motion)
        return fail(motionPath + QStringLiteral(": ") + error);
    SvgPoser poser;
    if (!poser.load(*svg, &error))
        return fail(drawingPath + QStringLiteral(": ") + error);
    // Every id the motion animates must exist in the drawing, and all missing ones are named in
    // one message.
    if (const QStringList absent = poser.missing(motion->elements()); !absent.isEmpty())
        return fail(QStringLiteral("%1 has no element with the id %2").arg(drawingPath, absent.join(u", ")));
    // Frames are rendered at the viewBox size, one pixel per drawing unit.
    const QSize size = SvgPoser::viewBoxSize(*svg);
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return fail(
            QStringLiteral("%1 needs a viewBox of at most %2 units a side").arg(drawingPath).arg(kMaxSide));
    if (!framesDir.isEmpty() && !QDir().mkpath(framesDir))
        return fail(QStringLiteral("cannot create %1").arg(framesDir));

    AnimatedWebp encoder(size, kMovieQuality);
    const int frames = motion->frameCount();
    for (int i = 0; i < frames; ++i) {
        // t = i / frames stays in [0, 1): with 24 frames the last samples 23/24, so the loop
        // closes without repeating frame 0.
        const QImage frame = poser.render(*motion, double(i) / frames, size);
        if (frame.isNull())
            return fail(QStringLiteral("frame %1 of %2 does not render").arg(i).arg(drawingPath));
        if (!framesDir.isEmpty())
            frame.save(QStringLiteral("%1/frame-%2.png").arg(framesDir).arg(i, 3, 10, QLatin1Char('0')));
        // Each timestamp is the frame's start, so frame i begins at i * frameMs.
        if (!encoder.add(frame, i * motion->frameMs, &error))
            return fail(error);
    }
    QByteArray webp;
    // frames * frameMs equals durationMs, so the last frame ends exactly when the loop does.
    if (!encoder.finish(frames * motion->frameMs, &webp, &error) || !writeFile(outPath, webp, &error))
        return fail(error);
    if (!verifyMovie(outPath, *motion, &error)) {
        // A file that fails playback is deleted, so no unplayable movie is left at outPath.
        QFile::remove(outPath);
        return fail(error);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Build machines have no display; the drawing needs no window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // mid(1) drops the program name; the first remaining word picks the command.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == u"png")
        return renderPng(args);
    if (command == u"movie")
        return renderMovie(args);
    return usage();
}
