/*
 * Paints the settings-row switch as a checkable button: a rounded track, plum when checked and
 * hairline when not and half transparent while disabled, with a white knob inset at the checked or
 * unchecked end and a plum ring around the widget while it has focus.
 */
#include "Switch.h"

#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

Switch::Switch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the track's height gives fully round ends; at the 34 x 20 size hint the track is 32 x
    // 18 at (1, 1), so the radius is 9.
    const qreal radius = track.height() / 2;

    QColor fill = isChecked() ? Palette::plum() : Palette::hairline();
    if (!isEnabled())
        fill.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // The knob keeps 2 px clear of the track on every side: at 18 px of track it is 14 px wide, at
    // x = 33 - 2 - 14 = 17 when checked and at x = 3 when not.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor(Qt::white));
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::plum(), 1.5));
        // Insetting by half the 1.5 pen keeps the ring inside the widget, and the larger radius
        // follows the track's curve one pixel outward.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 1, radius + 1);
    }
}
