/*
 * Wraps a QMovie that is replaced only when the path changes. show either plays or holds frame
 * zero, and hold pauses on a chosen frame. Each change emits frameChanged so the owner can repaint
 * from frame().
 */
#include "LoopingMovie.h"

#include <QMovie>

LoopingMovie::LoopingMovie(QObject* parent)
    : QObject(parent)
{}

LoopingMovie::~LoopingMovie()
{
    clear();
}

bool LoopingMovie::show(const QString& path, bool playing)
{
    // The same path reuses the loaded decoder, so a paused movie resumes where it stopped instead
    // of decoding afresh.
    if (!m_movie || path != m_current) {
        clear();
        m_current = path;
        m_movie = std::make_unique<QMovie>(path);
        // Decoding a frame again is cheaper than holding a whole loop of 450-point frames.
        m_movie->setCacheMode(QMovie::CacheNone);
        connect(m_movie.get(), &QMovie::frameChanged, this, &LoopingMovie::frameChanged);
        if (!m_movie->isValid())
            return false;
    }
    if (!m_movie->isValid())
        return false;
    m_playing = playing;
    if (playing) {
        if (m_movie->state() == QMovie::Paused)
            m_movie->setPaused(false);
        else if (m_movie->state() == QMovie::NotRunning)
            m_movie->start();
    } else {
        if (m_movie->state() != QMovie::NotRunning)
            m_movie->stop();
        // Stopping alone can leave a later frame as current; the jump makes the held picture the
        // first frame.
        m_movie->jumpToFrame(0);
    }
    Q_EMIT frameChanged();
    return true;
}

void LoopingMovie::hold(int index)
{
    if (!valid())
        return;
    m_playing = false;
    m_movie->setPaused(true);
    m_movie->jumpToFrame(index);
    Q_EMIT frameChanged();
}

void LoopingMovie::clear()
{
    if (m_movie) {
        // Disconnecting first means the old decoder sends no further frameChanged into this
        // object.
        m_movie->disconnect(this);
        m_movie->stop();
        m_movie.reset();
    }
    m_current.clear();
    m_playing = false;
}

bool LoopingMovie::valid() const
{
    return m_movie && m_movie->isValid();
}

QPixmap LoopingMovie::frame() const
{
    return valid() ? m_movie->currentPixmap() : QPixmap();
}
