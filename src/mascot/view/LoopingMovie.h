#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <memory>

class QMovie;

// A looping animated picture with transparency (our animated WebP movies), played or held on its
// first frame. The view that shows it draws frame() itself, so the movie never takes clicks.
// Showing the file that is already loaded only changes play and pause.
class LoopingMovie final : public QObject {
    Q_OBJECT
public:
    explicit LoopingMovie(QObject* parent = nullptr);
    ~LoopingMovie() override;

    // Loads `path` unless it is the one loaded, then plays it or holds it on its first frame.
    // False when the file cannot be read; frame() is then empty.
    bool show(const QString& path, bool playing);
    // Pauses on frame `index` (the preview renders chosen frames).
    void hold(int index);
    // Stops and unloads.
    void clear();

    const QString& current() const { return m_current; }
    bool playing() const { return m_playing; }
    bool valid() const;
    QPixmap frame() const;
    // The decoder of the loaded file; a new one means the file was loaded again.
    const QMovie* movie() const { return m_movie.get(); }

Q_SIGNALS:
    void frameChanged();

private:
    QString m_current;
    bool m_playing = false;
    std::unique_ptr<QMovie> m_movie;
};
