#pragma once

#include "mascot/DesktopZibb.h"
#include "mascot/Peek.h"
#include "mascot/view/LoopingMovie.h"

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

class Feed;
class ReducedMotion;
class ZibbArt;
class ZibbBubble;

// The content of the mascot's window: Zibb rising from the bottom edge, drawn from the stage's
// looping movie or its still, lifting while the pointer is over it; a click opens a speech bubble
// with a sentence about today and the replies.
class PeekingZibb final : public QWidget {
    Q_OBJECT
public:
    PeekingZibb(Feed& feed, DesktopZibbModel& model, DesktopZibb::Actions actions, bool canShare,
                ReducedMotion& motion, QWidget* parent = nullptr);
    ~PeekingZibb() override;

    QSize sizeHint() const override { return Peek::panelSize; }

    // What is shown now, for tests and the preview.
    QString stage() const { return m_stage; }
    bool showsMovie() const;
    double rise() const { return m_rise; }
    double targetRise() const { return m_targetRise; }
    QString message() const;
    const LoopingMovie& movie() const { return m_movie; }
    bool breathing() const;
    // Ends running animations at their end values (the preview renders settled frames).
    void settle();
    // Holds the movie on frame `index` (the preview renders chosen frames).
    void seekMovie(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void updateRise();
    void placeArt();
    void onTalkingChanged(bool talking);
    void updateMotion();

    Feed& m_feed;
    DesktopZibbModel& m_model;
    DesktopZibb::Actions m_actions;
    bool m_canShare;
    ReducedMotion& m_motion;

    QString m_stage;
    LoopingMovie m_movie;
    ZibbArt* m_art = nullptr;
    ZibbBubble* m_bubble = nullptr;
    double m_rise = 0;
    double m_targetRise = 0;
    QVariantAnimation m_riseAnimation;
    QVariantAnimation m_breathAnimation;
};
