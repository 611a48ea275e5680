#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

struct WebPAnimEncoder;

// Collects frames of one size and encodes them as a looping animated WebP with alpha.
class AnimatedWebp {
public:
    AnimatedWebp(QSize size, int quality);
    ~AnimatedWebp();
    AnimatedWebp(const AnimatedWebp&) = delete;
    AnimatedWebp& operator=(const AnimatedWebp&) = delete;

    bool add(const QImage& frame, int timestampMs, QString* error);
    // Closes the animation at `endMs` (the display time of the last frame ends there).
    bool finish(int endMs, QByteArray* out, QString* error);

private:
    QSize m_size;
    int m_quality;
    WebPAnimEncoder* m_encoder = nullptr;
};
