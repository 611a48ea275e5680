/*
 * Wraps libwebp's animation encoder. The constructor sets up a looping encoder of one fixed size.
 * add() converts each Qt image to RGBA and passes it to the encoder with its start time. finish()
 * closes the last frame and assembles the file bytes. Calls must go constructor, then add() for
 * each frame with rising timestamps, then finish() once; if setup fails, m_encoder stays null and
 * every later call reports failure.
 */
#include "AnimatedWebp.h"

#include <webp/encode.h>
#include <webp/mux.h>

AnimatedWebp::AnimatedWebp(QSize size, int quality)
    : m_size(size)
    , m_quality(quality)
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        return;
    options.anim_params.loop_count = 0; // forever
    options.anim_params.bgcolor = 0x00000000;
    options.allow_mixed = 1;
    // Key frames only now and then: most frames change a small part of the drawing.
    options.kmin = 9;
    options.kmax = 17;
    // A null result leaves m_encoder null, which add() and finish() both check before use.
    m_encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
}

AnimatedWebp::~AnimatedWebp()
{
    if (m_encoder)
        WebPAnimEncoderDelete(m_encoder);
}

bool AnimatedWebp::add(const QImage& frame, int timestampMs, QString* error)
{
    // Every frame must match the canvas size given to WebPAnimEncoderNew; error must be non-null,
    // since every failure path writes to it.
    if (!m_encoder || frame.size() != m_size) {
        *error = QStringLiteral("The frame does not match the animation's size.");
        return false;
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        *error = QStringLiteral("libwebp rejected its own default settings.");
        return false;
    }
    config.lossless = 0;
    config.quality = float(m_quality);
    config.alpha_quality = 100;
    config.method = 4;
    config.thread_level = 0; // one thread: the same input always gives the same bytes

    // The conversion gives the byte order WebPPictureImportRGBA reads, whatever format the caller
    // rendered in.
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        *error = QStringLiteral("libwebp could not set up a picture.");
        return false;
    }
    picture.use_argb = 1;
    picture.width = rgba.width();
    picture.height = rgba.height();
    // bytesPerLine is passed as the stride, so rows with padding are read correctly.
    const bool imported = WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine()));
    const bool added = imported && WebPAnimEncoderAdd(m_encoder, &picture, timestampMs, &config);
    // The picture is freed whether or not the import or the add succeeded.
    WebPPictureFree(&picture);
    if (!added) {
        *error = QStringLiteral("libwebp could not add a frame: %1")
                     .arg(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder)));
        return false;
    }
    return true;
}

bool AnimatedWebp::finish(int endMs, QByteArray* out, QString* error)
{
    // A null frame marks the end of the animation at endMs, which sets how long the last frame
    // lasts: 24 frames of 40 ms closed at 960 ms give the last frame its full 40 ms.
    if (!m_encoder || !WebPAnimEncoderAdd(m_encoder, nullptr, endMs, nullptr)) {
        *error = QStringLiteral("libwebp could not close the animation.");
        return false;
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(m_encoder, &data)) {
        *error = QStringLiteral("libwebp could not assemble the animation: %1")
                     .arg(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder)));
        return false;
    }
    *out = QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    return true;
}
