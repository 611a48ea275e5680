#include "Symbol.h"

#include <QPainter>

#include <algorithm>

namespace Symbol {

void paint(QPainter& painter, const QRectF& box, Kind kind, const QColor& colour)
{
    // Placeholder until the symbols are drawn: a ring, so rows line up meanwhile.
    Q_UNUSED(kind);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4));
    painter.setBrush(Qt::NoBrush);
    const double side = std::min(box.width(), box.height()) * 0.8;
    painter.drawEllipse(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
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
