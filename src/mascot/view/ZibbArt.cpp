/*
 * A widget that paints a pixmap fitted to its width and to a picture height, stretches it slightly
 * about its bottom centre by a breath value, and extends the picture's last pixel row down to the
 * bottom edge when the widget is taller than that height. Each setter stores its value and
 * schedules a repaint. A left click, or Space, Return or Enter, calls the tap callback when one is
 * set.
 */
#include "ZibbArt.h"

#include "mascot/Peek.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// How much taller (and half as much wider) Zibb is at the top of a breath.
constexpr double breathDepth = 0.014;

} // namespace

ZibbArt::ZibbArt(std::function<void()> tap, QWidget* parent)
    : QWidget(parent)
    , m_tap(std::move(tap))
{
    setObjectName(QStringLiteral("zibb"));
    setAccessibleName(Peek::accessibleName);
    setToolTip(Peek::accessibleName);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void ZibbArt::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    update();
}

void ZibbArt::setBreath(double breath)
{
    // qFuzzyCompare is unreliable near zero, so both sides are offset by 1; an unchanged breath
    // skips the repaint.
    if (qFuzzyCompare(1 + m_breath, 1 + breath))
        return;
    m_breath = breath;
    update();
}

void ZibbArt::setPictureHeight(double height)
{
    m_pictureHeight = height;
    update();
}

void ZibbArt::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = width();
    const double h = height();
    // A height of 0 or less means the full widget height, and a larger one is capped at it: 300
    // with h = 220 gives 220.
    const double pictureHeight = m_pictureHeight > 0 ? std::min(m_pictureHeight, h) : h;
    QSizeF drawn = m_picture.deviceIndependentSize();
    drawn.scale(QSizeF(w, pictureHeight), Qt::KeepAspectRatio);
    // Breathing grows from the bottom edge, where Zibb rises from the screen.
    const double sy = 1 + breathDepth * m_breath;
    const double sx = 1 + breathDepth / 2 * m_breath;
    // The scale is applied about the bottom centre (w/2, h), so the bottom edge stays put. Breath
    // 1 gives sy 1.014 and sx 1.007; x = 0 is the centre, so the target below is centred on it.
    painter.translate(w / 2, h);
    painter.scale(sx, sy);
    painter.translate(0, -h);
    const QRectF target(-drawn.width() / 2, pictureHeight - drawn.height(), drawn.width(), drawn.height());
    painter.drawPixmap(target, m_picture, QRectF(QPointF(0, 0), m_picture.size()));
    // The 0.5 slack skips the strip when it would be under half a pixel tall.
    if (h > pictureHeight + 0.5) {
        // The picture's last row of pixels, stretched: the body continues below the edge.
        const QRectF lastRow(0, m_picture.height() - 1, m_picture.width(), 1);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The strip starts half a pixel inside the picture and runs one pixel past h, so no gap
        // shows at either end.
        painter.drawPixmap(
            QRectF(target.left(), target.bottom() - 0.5, target.width(), h - target.bottom() + 1), m_picture,
            lastRow);
    }
}

void ZibbArt::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_tap) {
        m_tap();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZibbArt::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_tap) {
        m_tap();
        return;
    }
    QWidget::keyPressEvent(event);
}
