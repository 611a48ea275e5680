/*
 * Draws the share rows' line symbols as stroked paths. shape builds each kind's outline on a
 * 20-unit grid. paint fits a square of the box's shorter side, scales the grid into it and strokes
 * the path with a round-capped pen. The trailing arrow kind goes to the shared Symbol painter
 * instead.
 */
#include "ShareSymbol.h"

#include "look/Symbol.h"

#include <QPainter>
#include <QPainterPath>

namespace ShareSymbol {

namespace {

// Every symbol is drawn on a 20 x 20 grid and scaled into its box.
constexpr double grid = 20;

// The shaft runs from bottom up to top, then a chevron with arms 3.5 units out and down meets at
// the tip.
QPainterPath arrowUp(double x, double top, double bottom)
{
    QPainterPath p;
    p.moveTo(x, bottom);
    p.lineTo(x, top);
    p.moveTo(x - 3.5, top + 3.5);
    p.lineTo(x, top);
    p.lineTo(x + 3.5, top + 3.5);
    return p;
}

QPainterPath shape(Kind kind)
{
    QPainterPath p;
    switch (kind) {
    case Kind::Phone:
        p.addRoundedRect(QRectF(6.5, 2.5, 7, 15), 2, 2);
        p.moveTo(9, 15);
        p.lineTo(11, 15);
        // The waves on either side.
        p.moveTo(4, 7);
        p.quadTo(2.6, 10, 4, 13);
        p.moveTo(16, 7);
        p.quadTo(17.4, 10, 16, 13);
        // The control points sit at -0.4 and 20.4, off the grid. A quadratic only reaches halfway
        // to its control point, so these arcs peak at x 0.6 and 19.4.
        p.moveTo(1.6, 5.5);
        p.quadTo(-0.4, 10, 1.6, 14.5);
        p.moveTo(18.4, 5.5);
        p.quadTo(20.4, 10, 18.4, 14.5);
        break;
    case Kind::Download:
        p.moveTo(3, 11);
        p.lineTo(3, 16.5);
        p.lineTo(17, 16.5);
        p.lineTo(17, 11);
        p.moveTo(10, 2.5);
        p.lineTo(10, 12);
        p.moveTo(6.5, 8.5);
        p.lineTo(10, 12);
        p.lineTo(13.5, 8.5);
        break;
    case Kind::Camera:
        p.addRoundedRect(QRectF(2.5, 5.5, 15, 11), 2.5, 2.5);
        p.addEllipse(QPointF(10, 11), 3, 3);
        p.moveTo(7, 5.5);
        p.lineTo(8, 3.5);
        p.lineTo(12, 3.5);
        p.lineTo(13, 5.5);
        break;
    case Kind::Briefcase:
        p.addRoundedRect(QRectF(2.5, 6, 15, 10.5), 2, 2);
        p.moveTo(7.5, 6);
        p.lineTo(7.5, 4);
        p.lineTo(12.5, 4);
        p.lineTo(12.5, 6);
        p.moveTo(2.5, 10.5);
        p.lineTo(17.5, 10.5);
        break;
    case Kind::People:
        p.addEllipse(QPointF(7.5, 6.5), 2.8, 2.8);
        p.moveTo(2.5, 16.5);
        p.cubicTo(2.5, 11.5, 12.5, 11.5, 12.5, 16.5);
        p.addEllipse(QPointF(13.5, 6), 2.3, 2.3);
        p.moveTo(13.5, 11);
        p.cubicTo(16, 11, 17.8, 12.5, 17.8, 15.5);
        break;
    case Kind::Bubble:
        p.moveTo(5, 3.5);
        p.lineTo(15, 3.5);
        p.quadTo(17.5, 3.5, 17.5, 6);
        p.lineTo(17.5, 11);
        p.quadTo(17.5, 13.5, 15, 13.5);
        p.lineTo(8, 13.5);
        p.lineTo(4.5, 16.5);
        p.lineTo(4.5, 13.4);
        p.quadTo(2.5, 13, 2.5, 11);
        p.lineTo(2.5, 6);
        p.quadTo(2.5, 3.5, 5, 3.5);
        p.moveTo(6.5, 7);
        p.lineTo(13.5, 7);
        p.moveTo(6.5, 10);
        p.lineTo(11, 10);
        break;
    case Kind::ShareUp:
        p.moveTo(7, 8);
        p.lineTo(4.5, 8);
        p.lineTo(4.5, 17.5);
        p.lineTo(15.5, 17.5);
        p.lineTo(15.5, 8);
        p.lineTo(13, 8);
        // The box's top is left open between x 7 and 13 so the arrow from y 12 up to 2 rises
        // through the gap.
        p.addPath(arrowUp(10, 2, 12));
        break;
    case Kind::ArrowUpRight:
        // The panel's own arrow (see paint).
        break;
    }
    return p;
}

} // namespace

void paint(QPainter& painter, const QRectF& box, Kind kind, const QColor& colour)
{
    // The trailing arrow is the one the panel's rows use, so both read as the same "opens elsewhere".
    if (kind == Kind::ArrowUpRight) {
        Symbol::paint(painter, box, Symbol::Kind::ArrowUpRight, colour);
        return;
    }
    // Only the shorter side counts, so a non-square box gets an undistorted symbol centred along
    // its longer side. A 14 x 14 box scales the grid by 0.7.
    const double side = std::min(box.width(), box.height());
    // save and restore keep the transform, pen and brush from carrying over into the caller's
    // later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    // The pen is scaled with the transform, so in a 14-pixel box a 1.6-unit stroke comes out about
    // 1.1 pixels wide.
    QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape(kind));
    painter.restore();
}

} // namespace ShareSymbol
