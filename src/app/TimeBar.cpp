/*
 * Draws a rounded track in the hairline colour and, over it, a rounded fill covering the clamped
 * fraction of the width.
 */
#include "TimeBar.h"

#include "look/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

TimeBar::TimeBar(QWidget* parent)
    : QWidget(parent)
    , m_fill(Palette::mood(QString()))
{
    setFixedHeight(6);
    setFraction(0, m_fill);
}

void TimeBar::setFraction(double fraction, const QColor& fill)
{
    // Non-finite fractions become 0 and others are clamped to 0..1, so 1.4 draws a full bar.
    m_fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    m_fill = fill;
    update();
}

void TimeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double r = height() / 2.0;
    p.setBrush(Palette::hairline());
    p.drawRoundedRect(rect(), r, r);
    // The fill is at least 6 wide, which with a 6-high bar and a radius of 3 makes the stub a
    // circle.
    const double filled = std::max(width() * m_fraction, 6.0);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(0, 0, filled, height()), r, r);
}
