#include "Symbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Symbol {

namespace {

// Every symbol is drawn on a 20 x 20 grid and scaled into its box, with the same 1.6-unit round
// stroke as the share rows' symbols, so symbols of both sets sit together in one row.
constexpr double grid = 20;
constexpr double stroke = 1.6;

// What one symbol draws: outlines, and the few parts too small to read as an outline (the stars
// beside the moon, the small sparkle), which are filled as well.
struct Drawing {
    QPainterPath lines;
    QPainterPath solid;
};

// A four-point star around `centre` with arms of length `arm`. `waist` (0 to 1) is how far the
// curves between the arms bow out from the centre: small gives a slim twinkle, larger a fuller one.
QPainterPath sparkle(QPointF centre, double arm, double waist)
{
    const double w = arm * waist;
    const double x = centre.x();
    const double y = centre.y();
    QPainterPath p;
    p.moveTo(x, y - arm);
    p.quadTo(x + w, y - w, x + arm, y);
    p.quadTo(x + w, y + w, x, y + arm);
    p.quadTo(x - w, y + w, x - arm, y);
    p.quadTo(x - w, y - w, x, y - arm);
    p.closeSubpath();
    return p;
}

Drawing draw(Kind kind)
{
    Drawing d;
    QPainterPath& p = d.lines;
    switch (kind) {
    case Kind::MoonStars: {
        // A crescent opening to the upper right, where the two stars sit.
        QPainterPath disc;
        disc.addEllipse(QPointF(8.6, 11.4), 6.6, 6.6);
        QPainterPath bite;
        bite.addEllipse(QPointF(12.6, 7.6), 5.6, 5.6);
        p = disc.subtracted(bite);
        d.solid.addPath(sparkle(QPointF(15.4, 3.4), 2.3, 0.18));
        d.solid.addPath(sparkle(QPointF(17.3, 9.6), 1.5, 0.18));
        break;
    }
    case Kind::Sparkles:
        p = sparkle(QPointF(8.4, 11.4), 6.8, 0.2);
        d.solid.addPath(sparkle(QPointF(15.6, 4.2), 2.6, 0.18));
        break;
    case Kind::Bell:
        // Shoulders, flaring sides and the rim as one outline; the knob on top, the clapper below.
        p.moveTo(3.2, 14.6);
        p.quadTo(5.2, 12.9, 5.2, 9.9);
        p.lineTo(5.2, 8.6);
        p.cubicTo(5.2, 5.8, 7.3, 3.8, 10, 3.8);
        p.cubicTo(12.7, 3.8, 14.8, 5.8, 14.8, 8.6);
        p.lineTo(14.8, 9.9);
        p.quadTo(14.8, 12.9, 16.8, 14.6);
        p.closeSubpath();
        p.moveTo(10, 2.2);
        p.lineTo(10, 3.8);
        p.moveTo(8.1, 16.8);
        p.quadTo(10, 18.6, 11.9, 16.8);
        break;
    case Kind::AppWindow:
        // A window with its title bar and the three buttons of a title bar in it.
        p.addRoundedRect(QRectF(2.5, 3.8, 15, 12.4), 2.2, 2.2);
        p.moveTo(2.5, 7.6);
        p.lineTo(17.5, 7.6);
        d.solid.addEllipse(QPointF(4.9, 5.7), 0.7, 0.7);
        d.solid.addEllipse(QPointF(7.1, 5.7), 0.7, 0.7);
        d.solid.addEllipse(QPointF(9.3, 5.7), 0.7, 0.7);
        break;
    case Kind::PersonCircle:
        // A head and shoulders inside a ring, the shoulders meeting the ring at its lower edge.
        p.addEllipse(QPointF(10, 10), 7.6, 7.6);
        p.addEllipse(QPointF(10, 8.1), 2.6, 2.6);
        p.moveTo(4.9, 15.5);
        p.cubicTo(6.2, 13.3, 8, 12.4, 10, 12.4);
        p.cubicTo(12, 12.4, 13.8, 13.3, 15.1, 15.5);
        break;
    case Kind::ArrowUpRight:
        p.moveTo(5, 15);
        p.lineTo(15, 5);
        p.moveTo(7.5, 5);
        p.lineTo(15, 5);
        p.lineTo(15, 12.5);
        break;
    case Kind::ArrowDownCircle:
        p.addEllipse(QPointF(10, 10), 7.6, 7.6);
        p.moveTo(10, 5.6);
        p.lineTo(10, 14);
        p.moveTo(6.9, 10.9);
        p.lineTo(10, 14);
        p.lineTo(13.1, 10.9);
        break;
    }
    return d;
}

} // namespace

void paint(QPainter& painter, const QRectF& box, Kind kind, const QColor& colour)
{
    const double side = std::min(box.width(), box.height());
    const Drawing d = draw(kind);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(d.lines);
    if (!d.solid.isEmpty()) {
        // A hairline around the filled parts keeps them from vanishing at 13 px.
        painter.setPen(QPen(colour, 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(colour);
        painter.drawPath(d.solid);
    }
    painter.restore();
}

} // namespace Symbol

SymbolView::SymbolView(Symbol::Kind kind, const QColor& colour, int size, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_colour(colour)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Symbol::paint(painter, QRectF(rect()), m_kind, m_colour);
}
