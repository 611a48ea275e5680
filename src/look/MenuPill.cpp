/*
 * Draws the capsule button and adds Enter and Return as keys that press it. The static `paint`
 * draws one pill for a given state, with colours blended from Palette. `paintEvent` works out that
 * state from the widget's enabled, down, focus and hover flags, then calls `paint`. Font weight
 * follows prominence, both in the constructor and in `setProminent`.
 */
#include "MenuPill.h"

#include "look/Palette.h"
#include "look/PanelLabel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Blends each RGB channel in a straight line: t = 0 gives `a`, t = 1 gives `b`, and t = 0.35 goes
// 35% of the way. Alpha is not blended, so the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

MenuPill::MenuPill(const QString& title, bool prominent, QWidget* parent)
    : QPushButton(title, parent)
    , m_prominent(prominent)
{
    setFixedHeight(capsuleHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Outside a dialog Enter means nothing to a push button; here it presses the pill.
    setAutoDefault(false);
    // The weight must match what `setProminent` chooses, so a pill looks the same whichever way it
    // got its prominence.
    QFont f = font();
    setPanelTypeSize(f, typeSize);
    f.setWeight(prominent ? QFont::DemiBold : QFont::Medium);
    setFont(f);
}

void MenuPill::setProminent(bool prominent)
{
    if (m_prominent == prominent)
        return;
    m_prominent = prominent;
    QFont f = font();
    f.setWeight(prominent ? QFont::DemiBold : QFont::Medium);
    setFont(f);
    // A new weight changes the text width, so the layout must ask for the size hint again.
    updateGeometry();
    update();
}

QSize MenuPill::sizeHint() const
{
    const int width = fontMetrics().horizontalAdvance(text());
    // Text advance, plus the inset on each side, plus 2 spare points: a 40-point title gives a
    // 62-point pill.
    return {width + 2 * inset + 2, capsuleHeight};
}

void MenuPill::paint(QPainter& painter, const QRectF& rect, const QString& title, const QFont& font,
                     bool prominent, State state)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Inset by half a point so the hairline lands on whole pixels at every scale.
    const QRectF capsule = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends full semicircles.
    const double radius = capsule.height() / 2;

    QColor fill;
    QColor text;
    // The outline stays transparent for every prominent state, which draws with no pen below.
    QColor outline = Qt::transparent;
    if (prominent) {
        text = Qt::white;
        switch (state) {
        case State::Hover:
            fill = mix(Palette::ink(), Palette::plum(), 0.35);
            break;
        case State::Pressed:
            fill = mix(Palette::ink(), Qt::black, 0.25);
            break;
        case State::Disabled:
            fill = mix(Palette::muted(), Palette::paper(), 0.35);
            text.setAlphaF(0.85f);
            break;
        // Normal and Focused both fall here; focus shows only as the ring drawn further down.
        default:
            fill = Palette::ink();
        }
    } else {
        text = Palette::ink();
        outline = Palette::hairline();
        switch (state) {
        case State::Hover:
            fill = mix(Palette::paper(), Palette::hairline(), 0.7);
            outline = mix(Palette::hairline(), Palette::muted(), 0.25);
            break;
        case State::Pressed:
            fill = mix(Palette::hairline(), Palette::muted(), 0.15);
            outline = mix(Palette::hairline(), Palette::muted(), 0.3);
            break;
        case State::Disabled:
            fill = Palette::paper();
            text = Palette::muted();
            text.setAlphaF(0.6f);
            break;
        // Normal and Focused share the plain paper fill, and the disabled case keeps the hairline
        // outline.
        default:
            fill = Palette::paper();
        }
    }

    // A zero-alpha outline means the capsule gets no stroke at all.
    painter.setPen(outline.alpha() ? QPen(outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);

    if (state == State::Focused) {
        // A ring inside the bounds, so a focused pill needs no more room than a plain one: plum
        // on paper, a light plum inside the dark capsule.
        const QRectF ring =
            prominent ? capsule.adjusted(2.5, 2.5, -2.5, -2.5) : capsule.adjusted(1, 1, -1, -1);
        QPen pen(prominent ? mix(Palette::plum(), Qt::white, 0.55) : Palette::plum(), prominent ? 1.5 : 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }

    painter.setFont(font);
    painter.setPen(text);
    const QRectF label = rect.adjusted(inset, 0, -inset, 0);
    // The title is cut with an ellipsis only when it is wider than the label area plus one point.
    const QString shown =
        QFontMetricsF(font).elidedText(title, Qt::ElideRight, label.width() + 1, Qt::TextSingleLine);
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

void MenuPill::paintEvent(QPaintEvent*)
{
    // The order sets priority: disabled, then pressed, then focused, then hover. Focus counts only
    // after keyboard navigation in this window, so a mouse click leaves no ring.
    State state = State::Normal;
    if (!isEnabled())
        state = State::Disabled;
    else if (isDown())
        state = State::Pressed;
    else if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
        state = State::Focused;
    else if (underMouse())
        state = State::Hover;
    QPainter painter(this);
    paint(painter, QRectF(rect()), text(), font(), m_prominent, state);
}

void MenuPill::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is ignored so that holding the key does not press again. Accepting the event
    // keeps it from reaching the parent.
    if (isEnter(event)) {
        if (!event->isAutoRepeat())
            setDown(true);
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void MenuPill::keyReleaseEvent(QKeyEvent* event)
{
    if (isEnter(event)) {
        event->accept();
        // The pill clicks only if it is still down from a press. A release with no matching press
        // does nothing.
        if (!event->isAutoRepeat() && isDown()) {
            setDown(false);
            click();
        }
        return;
    }
    QPushButton::keyReleaseEvent(event);
}
