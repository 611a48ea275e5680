/*
 * Paints one share row by hand: a rounded box whose fill follows the pressed and hovered state, a
 * focus outline, the row's symbol, its title and a trailing arrow. The enter and leave handlers
 * keep m_hover in step and repaint the row.
 */
#include "ShareRow.h"

#include "look/Palette.h"
#include "look/PanelLabel.h"

#include <QPainter>
#include <QPainterPath>

ShareRow::ShareRow(const QString& title, ShareSymbol::Kind symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    setPanelTypeSize(f, 14);
    f.setWeight(QFont::DemiBold);
    setFont(f);
}

QSize ShareRow::sizeHint() const
{
    return {280, rowHeight};
}

void ShareRow::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShareRow::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ShareRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline lands on whole pixels instead of blurring
    // across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    QColor fill = Palette::card();
    // Pressed wins over hover, so a held row stays hairline-coloured while the pointer is over it.
    if (isDown())
        fill = Palette::hairline();
    else if (m_hover)
        fill = Palette::paper().darker(102);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(hasFocus() ? Palette::plum() : Palette::hairline(), hasFocus() ? 2 : 1));
    painter.drawPath(shape);

    const QColor ink = isEnabled() ? Palette::ink() : Palette::muted();
    ShareSymbol::paint(painter, QRectF(14, (height() - 20) / 2.0, 20, 20), m_symbol, Palette::plum());
    painter.setPen(ink);
    painter.setFont(font());
    // The text starts at 46, past the 20-wide symbol at 14, and stops 40 short of the right edge,
    // clear of the arrow drawn at width minus 30.
    painter.drawText(QRectF(46, 0, width() - 46 - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    ShareSymbol::paint(painter, QRectF(width() - 30, (height() - 14) / 2.0, 14, 14),
                       ShareSymbol::Kind::ArrowUpRight, Palette::muted());
}
