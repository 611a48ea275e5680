/*
 * Paints Zibb's scene with QPainter and keeps an accessible name that describes it. setScene
 * stores the scene name and repaints only when it changes. paintEvent picks one of three looks
 * from the name: scene-vampire, scene-sleepy, or, for any other name, the sunny default. Each look
 * is painted in the same order inside a rounded clip: the sky gradient, the sun or the moon with
 * stars, the hill, then the creature with its eyes, mouth and, for vampire, fangs. Every
 * coordinate is fixed for the 304 by 172 size the constructor pins.
 */
#include "SceneView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

SceneView::SceneView(QWidget* parent)
    : QWidget(parent)
{
    // All drawing assumes exactly this size; the hill's right and bottom edges are drawn at 304
    // and 172.
    setFixedSize(304, 172);
    // This matches the default scene-pet, so the name is right before any call to setScene.
    setAccessibleName(QStringLiteral("Happy Zibb in a sunny meadow"));
}

void SceneView::setScene(const QString& name)
{
    // An unchanged name skips both the name update and the repaint.
    if (m_scene == name)
        return;
    m_scene = name;
    if (name == QLatin1String("scene-vampire"))
        setAccessibleName(QStringLiteral("Zibb with tiny vampire fangs, coding under the stars"));
    else if (name == QLatin1String("scene-sleepy"))
        setAccessibleName(QStringLiteral("Sleepy Zibb at twilight"));
    else
        setAccessibleName(QStringLiteral("Happy Zibb in a sunny meadow"));
    update();
}

void SceneView::paintEvent(QPaintEvent*)
{
    const bool vampire = m_scene == QLatin1String("scene-vampire");
    const bool sleepy = m_scene == QLatin1String("scene-sleepy");

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 14, 14);
    // Clipping to a rounded rectangle of radius 14 rounds the corners of everything painted after
    // it.
    p.setClipPath(clip);

    // Sky.
    QLinearGradient sky(0, 0, 0, height());
    if (vampire) {
        sky.setColorAt(0, QColor(0x1f, 0x1a, 0x3a));
        sky.setColorAt(1, QColor(0x4a, 0x2f, 0x5e));
    } else if (sleepy) {
        sky.setColorAt(0, QColor(0x6c, 0x5b, 0x9a));
        sky.setColorAt(1, QColor(0xf2, 0xa6, 0x6b));
    } else {
        sky.setColorAt(0, QColor(0x8f, 0xd3, 0xf4));
        sky.setColorAt(1, QColor(0xe8, 0xf6, 0xff));
    }
    p.fillRect(rect(), sky);

    // Sun, setting sun or moon with stars.
    p.setPen(Qt::NoPen);
    if (vampire) {
        p.setBrush(QColor(0xf4, 0xee, 0xd0));
        p.drawEllipse(QPointF(250, 38), 18, 18);
        // A second disc in the colour at the top of the vampire sky, shifted up and to the right,
        // covers part of the first and leaves a crescent.
        p.setBrush(QColor(0x1f, 0x1a, 0x3a));
        p.drawEllipse(QPointF(258, 32), 16, 16);
        p.setBrush(QColor(255, 255, 255, 200));
        // The stars are five semi-transparent white dots at fixed points.
        for (const QPointF& s :
             {QPointF(30, 24), QPointF(80, 46), QPointF(140, 18), QPointF(200, 56), QPointF(282, 80)})
            p.drawEllipse(s, 1.6, 1.6);
    } else if (sleepy) {
        p.setBrush(QColor(0xff, 0xc8, 0x7a));
        p.drawEllipse(QPointF(240, 118), 30, 30);
    } else {
        p.setBrush(QColor(0xff, 0xd8, 0x4d));
        p.drawEllipse(QPointF(252, 36), 20, 20);
    }

    // Meadow.
    p.setBrush(vampire  ? QColor(0x2c, 0x3b, 0x34)
               : sleepy ? QColor(0x7d, 0x8f, 0x52)
                        : QColor(0x8c, 0xc8, 0x6a));
    QPainterPath hill;
    hill.moveTo(0, 132);
    // The top edge of the hill runs from y 132 at the left to 124 at the right; the path then
    // closes along the bottom edge, so the fill reaches the base of the widget.
    hill.cubicTo(90, 112, 200, 150, 304, 124);
    hill.lineTo(304, 172);
    hill.lineTo(0, 172);
    hill.closeSubpath();
    p.drawPath(hill);

    // Zibb: a round little creature sitting on the hill.
    const QPointF c(118, 112);
    p.setBrush(vampire ? QColor(0xb9, 0xa7, 0xd6) : QColor(0xff, 0xf1, 0xd6));
    p.setPen(QPen(QColor(0x2e, 0x24, 0x38), 2));
    p.drawEllipse(c, 34, 30);
    p.setBrush(QColor(0x2e, 0x24, 0x38));
    // Sleepy eyes are short lines drawn with the 2-wide outline pen, followed by "z z" above and
    // to the right in a white text pen.
    if (sleepy) {
        p.drawLine(QPointF(c.x() - 15, c.y() - 6), QPointF(c.x() - 6, c.y() - 6));
        p.drawLine(QPointF(c.x() + 6, c.y() - 6), QPointF(c.x() + 15, c.y() - 6));
        p.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
        p.setFont(QFont(p.font().family(), 10, QFont::Bold));
        p.drawText(QPointF(c.x() + 30, c.y() - 30), QStringLiteral("z z"));
    } else {
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x() - 11, c.y() - 6), 3.5, 4.5);
        p.drawEllipse(QPointF(c.x() + 11, c.y() - 6), 3.5, 4.5);
    }
    // The pen is reset because both branches leave it changed: sleepy with the white text pen, the
    // others with no pen.
    p.setPen(QPen(QColor(0x2e, 0x24, 0x38), 2));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree; the 140° sweep from 200° to 340° traces the
    // bottom of the small rectangle, a smile.
    p.drawArc(QRectF(c.x() - 8, c.y() - 2, 16, 10), 200 * 16, 140 * 16);
    if (vampire) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (double dx : {-4.0, 4.0}) {
            QPainterPath fang;
            // Each fang is a triangle 5 wide and 6 tall, hanging from c.y() + 7, 4 to either side
            // of the centre.
            fang.moveTo(c.x() + dx - 2.5, c.y() + 7);
            fang.lineTo(c.x() + dx + 2.5, c.y() + 7);
            fang.lineTo(c.x() + dx, c.y() + 13);
            fang.closeSubpath();
            p.drawPath(fang);
        }
    }
}
