/*
 * Paints small line icons of several kinds in one colour on a fixed square whose side scales every
 * coordinate. The widget ignores the mouse, so clicks reach whatever holds it. Only the Progress
 * kind creates an animation that turns an arc, and that animation runs only while the widget is
 * shown.
 */
#include "StatusSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

StatusSymbol::StatusSymbol(Kind kind, const QColor& colour, int side, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_colour(colour)
    , m_side(side)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kind == Kind::Progress) {
        // The angle runs from 0 to 360 over 900 ms, looping forever (a loop count of -1), and
        // every new value repaints.
        m_turn = new QVariantAnimation(this);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(900);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
}

void StatusSymbol::showEvent(QShowEvent* event)
{
    // The animation starts on show and stops on hide, so a hidden spinner does not keep
    // repainting.
    if (m_turn)
        m_turn->start();
    QWidget::showEvent(event);
}

void StatusSymbol::hideEvent(QHideEvent* event)
{
    if (m_turn)
        m_turn->stop();
    QWidget::hideEvent(event);
}

void StatusSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = m_side;
    // The stroke is side/11 but never under 1.2: side 12 gives 1.09, raised to 1.2, and side 14
    // gives about 1.27.
    QPen pen(m_colour, std::max(1.2, s / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (m_kind) {
    case Kind::Devices: {
        // Laptop: a screen over a wider base; the phone stands in front of its right corner.
        const QRectF screen(s * 0.08, s * 0.2, s * 0.62, s * 0.42);
        p.drawRoundedRect(screen, s * 0.05, s * 0.05);
        p.drawLine(QPointF(s * 0.0 + pen.widthF(), s * 0.74), QPointF(s * 0.6, s * 0.74));
        const QRectF phone(s * 0.66, s * 0.36, s * 0.28, s * 0.48);
        // The phone is filled with the window colour so it covers the laptop lines behind it.
        p.setBrush(palette().color(QPalette::Window));
        p.drawRoundedRect(phone, s * 0.06, s * 0.06);
        p.setBrush(Qt::NoBrush);
        p.drawPoint(QPointF(phone.center().x(), phone.bottom() - s * 0.09));
        break;
    }
    case Kind::Check: {
        QPainterPath path;
        path.moveTo(s * 0.18, s * 0.54);
        path.lineTo(s * 0.42, s * 0.76);
        path.lineTo(s * 0.82, s * 0.26);
        p.drawPath(path);
        break;
    }
    case Kind::CheckCircle: {
        const double w = pen.widthF();
        // The circle is inset by the pen width so the stroke fits inside the square.
        p.drawEllipse(QRectF(w, w, s - 2 * w, s - 2 * w));
        QPainterPath path;
        path.moveTo(s * 0.3, s * 0.52);
        path.lineTo(s * 0.45, s * 0.66);
        path.lineTo(s * 0.7, s * 0.36);
        p.drawPath(path);
        break;
    }
    case Kind::Warning: {
        const double w = pen.widthF();
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, w + s * 0.04);
        triangle.lineTo(s - w, s * 0.9);
        triangle.lineTo(w, s * 0.9);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.6));
        p.drawPoint(QPointF(s * 0.5, s * 0.75));
        break;
    }
    case Kind::Progress: {
        const double w = pen.widthF();
        const QRectF ring(w, w, s - 2 * w, s - 2 * w);
        QColor faint = m_colour;
        faint.setAlphaF(0.25f);
        // A faint full ring at 25% alpha sits under the moving arc.
        p.setPen(QPen(faint, w));
        p.drawEllipse(ring);
        p.setPen(pen);
        const double angle = m_turn ? m_turn->currentValue().toDouble() : 0.0;
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from 3 o'clock. The start
        // of 90 − angle puts the 100° arc at 12 o'clock when angle is 0 and moves it clockwise as
        // the angle grows; at an angle of 90 it starts at 3 o'clock.
        p.drawArc(ring, int((90 - angle) * 16), 100 * 16);
        break;
    }
    }
}
