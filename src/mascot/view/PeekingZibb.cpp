/*
 * Lays out the mascot window: a ZibbArt child resting on the bottom edge and a ZibbBubble above
 * it. Feed changes pick the stage's movie or still and the bubble's text and replies. Hover and
 * talk changes recompute the art's offset, tweened unless motion is reduced or the widget is
 * hidden. Breathing and the movie run only while motion is allowed, and a click or Escape while
 * talking goes to the close action.
 */
#include "PeekingZibb.h"

#include "feed/Feed.h"
#include "look/Assets.h"
#include "mascot/view/ReducedMotion.h"
#include "mascot/view/ZibbArt.h"
#include "mascot/view/ZibbBubble.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>
#include <numbers>

namespace {

// Where the art rests: its frame stands on the window's bottom edge.
constexpr double artLeft = (Peek::panelSize.width() - Peek::artSize.width()) / 2;
// artLeft is (480 - 450) / 2 = 15 and artTop is 570 - 435.9375 = 134.0625, so bubbleBottom is
// int(134.0625) + 6 = 140.
constexpr double artTop = Peek::panelSize.height() - Peek::artSize.height();
// The bubble's tail ends just above the art's frame.
constexpr int bubbleBottom = int(artTop) + 6;
// Half a breath cycle; the loop below spans two of these.
constexpr int breathMs = 2600;

} // namespace

PeekingZibb::PeekingZibb(Feed& feed, DesktopZibbModel& model, DesktopZibb::Actions actions, bool canShare,
                         ReducedMotion& motion, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_canShare(canShare)
    , m_motion(motion)
{
    setObjectName(QStringLiteral("peekingZibb"));
    resize(Peek::panelSize);

    m_art = new ZibbArt(
        [this] {
            if (m_actions.toggle)
                m_actions.toggle();
        },
        this);
    m_bubble = new ZibbBubble(
        [this](Peek::Action action) {
            // Maps each reply to its action; anything other than Share, Dashboard or Nap falls
            // through to close, and an unset action is ignored.
            const auto& call = action == Peek::Action::Share       ? m_actions.share
                               : action == Peek::Action::Dashboard ? m_actions.dashboard
                               : action == Peek::Action::Nap       ? m_actions.nap
                                                                   : m_actions.close;
            if (call)
                call();
        },
        this);

    // A spring that settles quickly with a small overshoot.
    m_riseAnimation.setDuration(380);
    m_riseAnimation.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(&m_riseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_rise = v.toDouble();
        placeArt();
    });

    // Breathing in and out, slowly, for as long as Zibb is on the desktop.
    m_breathAnimation.setDuration(2 * breathMs);
    m_breathAnimation.setStartValue(0.0);
    m_breathAnimation.setEndValue(1.0);
    m_breathAnimation.setLoopCount(-1);
    connect(&m_breathAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The cosine turns progress 0..1 into a breath of 0 at both ends and 1 halfway, so each
        // 5200 ms loop breathes once with no jump at the wrap.
        m_art->setBreath((1 - std::cos(2 * std::numbers::pi * v.toDouble())) / 2);
    });

    connect(&m_movie, &LoopingMovie::frameChanged, this, [this] { m_art->setPicture(m_movie.frame()); });
    connect(&m_feed, &Feed::changed, this, &PeekingZibb::refresh);
    connect(&m_model, &DesktopZibbModel::hoveringChanged, this, &PeekingZibb::updateRise);
    connect(&m_model, &DesktopZibbModel::talkingChanged, this, &PeekingZibb::onTalkingChanged);
    connect(&m_motion, &ReducedMotion::reducedChanged, this, &PeekingZibb::updateMotion);

    refresh();
    // Starts the art exactly at its target with no tween, whatever path refresh took.
    m_rise = m_targetRise;
    placeArt();
    updateMotion();
    // A model that is already talking opens the bubble now, since talkingChanged will not fire for
    // it.
    if (m_model.talking())
        onTalkingChanged(true);
}

PeekingZibb::~PeekingZibb()
{
    // Nothing keeps running once the mascot leaves the desktop.
    m_breathAnimation.stop();
    m_riseAnimation.stop();
    m_movie.clear();
}

bool PeekingZibb::showsMovie() const
{
    return m_movie.valid();
}

QString PeekingZibb::message() const
{
    return m_bubble->messageText();
}

bool PeekingZibb::breathing() const
{
    return m_breathAnimation.state() == QAbstractAnimation::Running;
}

void PeekingZibb::refresh()
{
    // The art is reloaded only when the stage changes; text and replies are rebuilt on every feed
    // change.
    const QString stage = m_feed.desktopStage();
    if (stage != m_stage) {
        m_stage = stage;
        const std::optional<QString> movie = Peek::movie(stage);
        // The movie plays unless motion is reduced; with no movie, or a file that fails to load,
        // the still is used.
        if (movie && m_movie.show(Assets::moviePath(*movie), !m_motion.reduced())) {
            m_art->setPicture(m_movie.frame());
        } else {
            // A missing movie means the still; a missing still draws nothing.
            m_movie.clear();
            // Prefers the top-level window's native ratio once it exists, so the still is rendered
            // for that screen.
            const qreal ratio =
                window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : devicePixelRatioF();
            m_art->setPicture(Assets::pixmap(Peek::still(stage), Peek::artSize, ratio));
        }
    }
    m_bubble->setMessage(Peek::message(m_feed.activity(), m_feed.source(), m_feed.zibb()));
    m_bubble->setReplies(Peek::replies(m_feed.activity().has_value(), m_canShare));
    // New text or replies can change the bubble's height, so an open bubble is placed again:
    // bottom at bubbleBottom, top never above y 4.
    if (m_bubble->isOpen()) {
        const int h = m_bubble->heightForWidth(ZibbBubble::bubbleWidth);
        m_bubble->setGeometry((width() - ZibbBubble::bubbleWidth) / 2, std::max(4, bubbleBottom - h),
                              ZibbBubble::bubbleWidth, h);
    }
    updateRise();
}

void PeekingZibb::updateRise()
{
    const double target = Peek::rise(m_stage, showsMovie(), m_model.hovering() || m_model.talking());
    // An unchanged target returns early, so repeated signals do not restart a running tween.
    if (qFuzzyCompare(target, m_targetRise))
        return;
    m_targetRise = target;
    m_riseAnimation.stop();
    // With motion reduced, or before the widget is shown, the art jumps straight to the target.
    if (m_motion.reduced() || !isVisible()) {
        m_rise = target;
        placeArt();
        return;
    }
    // Starting from the current offset lets a new target take over mid-tween without a jump.
    m_riseAnimation.setStartValue(m_rise);
    m_riseAnimation.setEndValue(target);
    m_riseAnimation.start();
}

void PeekingZibb::placeArt()
{
    const double top = artTop + m_rise;
    // Reaches the window's bottom edge even while Zibb is lifted above it.
    const double height = std::max(Peek::artSize.height(), Peek::panelSize.height() - top);
    m_art->setPictureHeight(Peek::artSize.height());
    m_art->setGeometry(QRectF(artLeft, top, Peek::artSize.width(), height).toAlignedRect());
}

void PeekingZibb::onTalkingChanged(bool talking)
{
    if (talking) {
        const int h = m_bubble->heightForWidth(ZibbBubble::bubbleWidth);
        m_bubble->setGeometry((width() - ZibbBubble::bubbleWidth) / 2, std::max(4, bubbleBottom - h),
                              ZibbBubble::bubbleWidth, h);
    }
    // The bubble animates open or shut only when visible and motion is allowed; raise keeps it
    // above the art.
    m_bubble->setOpen(talking, isVisible() && !m_motion.reduced());
    m_bubble->raise();
    updateRise();
}

void PeekingZibb::updateMotion()
{
    const bool motion = !m_motion.reduced();
    // Showing the loaded path again only toggles play, as show keeps the same decoder.
    if (m_movie.valid())
        m_movie.show(m_movie.current(), motion);
    if (motion) {
        if (m_breathAnimation.state() != QAbstractAnimation::Running)
            m_breathAnimation.start();
    } else {
        m_breathAnimation.stop();
        // Resetting breath to 0 leaves no half-breath pose once the loop stops.
        m_art->setBreath(0);
    }
}

void PeekingZibb::settle()
{
    if (m_riseAnimation.state() == QAbstractAnimation::Running)
        m_riseAnimation.setCurrentTime(m_riseAnimation.duration());
    m_rise = m_targetRise;
    placeArt();
    m_bubble->finishTransition();
}

void PeekingZibb::seekMovie(int index)
{
    m_movie.hold(index);
}

void PeekingZibb::mousePressEvent(QMouseEvent* event)
{
    // While the bubble is open the whole window takes clicks; one beside Zibb and his bubble is a
    // click elsewhere.
    if (m_model.talking() && m_actions.close) {
        m_actions.close();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PeekingZibb::keyPressEvent(QKeyEvent* event)
{
    // Escape closes only while talking and with a close action; otherwise the key goes to QWidget.
    if (event->key() == Qt::Key_Escape && m_model.talking() && m_actions.close) {
        m_actions.close();
        return;
    }
    QWidget::keyPressEvent(event);
}
