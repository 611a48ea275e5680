/*
 * Builds one content widget holding a painted speech card with a message label, plus reply pills
 * two to a row beneath it. setOpen either jumps straight to the end state or renders the content
 * into a snapshot, hides the real content and animates a progress value. While the content is
 * hidden, paintEvent draws the snapshot scaled and faded about the tail. The animation's finished
 * handler drops the snapshot and shows or hides the real widgets. A pill click passes its
 * Peek::Action to the act callback.
 */
#include "ZibbBubble.h"

#include "look/MenuPill.h"
#include "look/Palette.h"
#include "look/PanelLabel.h"
#include "look/PlatformWords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double radius = 18;
constexpr int tail = 10;
constexpr int shadowReach = 8;

// The speech card: white, rounded, a hairline edge, a soft shadow and a tail towards Zibb.
class SpeechCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The insets leave room for the shadow at the sides, half of it at the top, and the tail
        // plus the shadow at the bottom; the card layout's margins in the constructor mirror them.
        const QRectF card =
            QRectF(rect()).adjusted(shadowReach, shadowReach / 2.0, -shadowReach, -(tail + shadowReach));
        QPainterPath shape;
        shape.addRoundedRect(card, radius, radius);
        QPainterPath point;
        // The tail sits 18 px right of centre; paintEvent uses the same offset for its scaling
        // anchor.
        const double cx = card.center().x() + 18;
        point.moveTo(cx - 11, card.bottom() - 1);
        point.quadTo(cx - 2, card.bottom() + tail * 0.6, cx + 4, card.bottom() + tail);
        point.quadTo(cx + 4, card.bottom() + 3, cx + 11, card.bottom() - 1);
        point.closeSubpath();
        shape = shape.united(point);

        // A soft shadow below and around, light from the top left.
        p.setPen(Qt::NoPen);
        // Each pass fills the shape plus a stroke i px wide on each side, shifted 3 px down, at
        // alpha 0.022. A point d px outside the card is covered by the passes with i ≥ d, so the
        // shadow is darkest at the edge (8 layers) and fades outward.
        for (int i = shadowReach; i >= 1; --i) {
            QColor shade = Palette::ink();
            shade.setAlphaF(0.022f);
            p.setBrush(shade);
            p.save();
            p.translate(0, 3);
            p.drawPath(
                QPainterPathStroker(QPen(Qt::black, 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin))
                    .createStroke(shape)
                    .united(shape));
            p.restore();
        }
        // The card's fill and hairline are drawn last, over the shadow.
        p.setBrush(Palette::card());
        QPen edge(Palette::hairline());
        edge.setWidthF(1);
        p.setPen(edge);
        p.drawPath(shape);
    }
};

} // namespace

ZibbBubble::ZibbBubble(std::function<void(Peek::Action)> act, QWidget* parent)
    : QWidget(parent)
    , m_act(std::move(act))
{
    setObjectName(QStringLiteral("zibbBubble"));
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* card = new SpeechCard(m_content);
    auto* cardLayout = new QVBoxLayout(card);
    // These margins are the card's painted insets plus 16 px of horizontal and 12 px of vertical
    // padding, so the text stays inside the drawn shape.
    cardLayout->setContentsMargins(shadowReach + 16, shadowReach / 2 + 12, shadowReach + 16,
                                   tail + shadowReach + 12);
    m_text = panelLabel(card, "zibbMessage", 13.5, Palette::ink());
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cardLayout->addWidget(m_text);
    column->addWidget(card);

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addLayout(m_rows);

    // The start and end values and the easing are replaced by setOpen each time; only the 260 ms
    // duration persists.
    m_transition.setDuration(260);
    m_transition.setStartValue(0.0);
    m_transition.setEndValue(1.0);
    connect(&m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { onProgress(v.toDouble()); });
    // Once the transition ends, the real content takes over from the snapshot: it is shown only if
    // open, and the whole bubble is hidden when closed.
    connect(&m_transition, &QVariantAnimation::finished, this, [this] {
        m_snapshot = QPixmap();
        m_content->setVisible(m_open);
        if (!m_open)
            hide();
        update();
    });
    m_content->hide();
    hide();
}

void ZibbBubble::setMessage(const QString& text)
{
    // The comparison is made on the text after PlatformWords::say, so repeating the same message
    // does nothing.
    const QString shown = PlatformWords::say(text);
    if (m_text->text() == shown)
        return;
    m_text->setText(shown);
    m_text->setAccessibleName(shown);
}

QString ZibbBubble::messageText() const
{
    return m_text->text();
}

void ZibbBubble::setReplies(const std::vector<Peek::Reply>& replies)
{
    // Only title, prominence and action are compared; an equal list keeps the existing pill
    // widgets.
    const bool same =
        replies.size() == m_replies.size() &&
        std::equal(replies.begin(), replies.end(), m_replies.begin(), [](const auto& a, const auto& b) {
            return a.title == b.title && a.prominent == b.prominent && a.action == b.action;
        });
    if (same)
        return;
    m_replies = replies;
    // Each row item is a layout; the pills inside it are deleted with their layout items.
    while (QLayoutItem* row = m_rows->takeAt(0)) {
        if (QLayout* l = row->layout()) {
            while (QLayoutItem* item = l->takeAt(0)) {
                delete item->widget();
                delete item;
            }
        }
        delete row;
    }
    // Two to a row: the bubble stays narrow enough to sit above Zibb's head.
    QHBoxLayout* row = nullptr;
    QWidget* previous = nullptr;
    // With three replies, row 0 holds stretch, pill 0, pill 1, stretch, and row 1 holds stretch,
    // pill 2, stretch, so a lone pill is centred.
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (i % 2 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(6);
            row->addStretch(1);
            m_rows->addLayout(row);
        }
        const Peek::Reply& reply = replies[i];
        auto* pill = new MenuPill(reply.title, reply.prominent, m_content);
        static const char* const names[] = {"replyShare", "replyDashboard", "replyNap", "replyClose"};
        // The action's integer value indexes this four-entry table, so each action must map to
        // 0–3.
        pill->setObjectName(QLatin1String(names[int(reply.action)]));
        const Peek::Action action = reply.action;
        connect(pill, &QPushButton::clicked, this, [this, action] {
            if (m_act)
                m_act(action);
        });
        row->addWidget(pill);
        if (i % 2 == 1 || i + 1 == replies.size())
            row->addStretch(1);
        // Tab order follows the order of the replies.
        if (previous)
            setTabOrder(previous, pill);
        previous = pill;
    }
    // Activating now lets heightForWidth account for the new rows straight away.
    if (m_content->layout())
        m_content->layout()->activate();
}

int ZibbBubble::heightForWidth(int width) const
{
    return m_content->layout()->totalHeightForWidth(width);
}

void ZibbBubble::setOpen(bool open, bool animated)
{
    // A repeat of the current state returns early only when nothing is animating; during a
    // transition the call still goes ahead.
    if (open == m_open && m_transition.state() != QAbstractAnimation::Running)
        return;
    m_open = open;
    if (!animated) {
        m_transition.stop();
        m_snapshot = QPixmap();
        m_progress = open ? 1 : 0;
        m_content->setGeometry(rect());
        m_content->setVisible(open);
        setVisible(open);
        return;
    }
    // The content is drawn as one picture while it grows or shrinks, then shown as itself.
    m_content->setGeometry(rect());
    // The content is shown briefly so it can be rendered into the snapshot, then hidden again.
    m_content->setVisible(true);
    // Drawn without a background: the bubble floats over the desktop.
    const qreal ratio = devicePixelRatioF();
    m_snapshot = QPixmap(m_content->size() * ratio);
    m_snapshot.setDevicePixelRatio(ratio);
    // The transparent fill at the device pixel ratio keeps the snapshot sharp and free of any
    // background.
    m_snapshot.fill(Qt::transparent);
    m_content->render(&m_snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
    m_content->hide();
    show();
    raise();
    // Reversing mid-transition continues from the current progress instead of jumping to an end.
    const double from = m_transition.state() == QAbstractAnimation::Running ? m_progress : (open ? 0.0 : 1.0);
    m_transition.stop();
    m_transition.setStartValue(from);
    m_transition.setEndValue(open ? 1.0 : 0.0);
    // OutBack overshoots past 1 when opening, which paintEvent allows for up to 1.2.
    m_transition.setEasingCurve(open ? QEasingCurve(QEasingCurve::OutBack)
                                     : QEasingCurve(QEasingCurve::InCubic));
    m_transition.start();
}

void ZibbBubble::finishTransition()
{
    // Jumping to the full duration ends the animation, so its finished handler runs immediately.
    if (m_transition.state() == QAbstractAnimation::Running)
        m_transition.setCurrentTime(m_transition.duration());
}

void ZibbBubble::onProgress(double progress)
{
    m_progress = progress;
    update();
}

void ZibbBubble::paintEvent(QPaintEvent*)
{
    // Painting happens only while the snapshot stands in for the hidden content.
    if (m_snapshot.isNull() || m_content->isVisible())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Opacity is capped at 1. The scale runs from 0.6 at t = 0 to 1.0 at t = 1, and reaches 1.04
    // at an overshoot of t = 1.1.
    const double t = std::clamp(m_progress, 0.0, 1.2);
    p.setOpacity(std::clamp(t, 0.0, 1.0));
    // Grows from the tail, above Zibb's head, from 0.6 of its size.
    const double scale = 0.6 + 0.4 * t;
    // Item 0 is the card, so the anchor is the bottom of the card, 18 px right of centre, where
    // the tail is drawn.
    const QPointF anchor(width() / 2.0 + 18, m_content->layout()->itemAt(0)->geometry().bottom());
    p.translate(anchor);
    p.scale(scale, scale);
    p.translate(-anchor);
    p.drawPixmap(QPointF(0, 0), m_snapshot);
}
