/*
 * Shows the rendered share card at preview size, clipped to rounded corners over a drop shadow.
 * setCard keeps the full-size image and drops the cached pixmap, and paintEvent rebuilds that
 * pixmap only when it is missing or was made for another device pixel ratio.
 */
#include "SharePreview.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal radius = 20;
}

SharePreview::SharePreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("preview"));
    setFixedSize(previewSize);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.12f));
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

void SharePreview::setCard(const QImage& card, const QString& headline)
{
    m_card = card;
    // Without this reset, a new card at an unchanged ratio would never be rescaled and the old
    // picture would stay on screen.
    m_scaled = QPixmap();
    QString name = headline;
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setAccessibleName(QStringLiteral("Share card preview: ") + name);
    update();
}

void SharePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    // Scaled once per pixel ratio, never on every paint.
    if (!m_card.isNull() && (m_scaled.isNull() || m_scaled.devicePixelRatio() != ratio)) {
        // At ratio 2 the card is scaled to 864 x 1080 pixels, which the ratio tag turns back into
        // 432 x 540 logical ones.
        m_scaled = QPixmap::fromImage(
            m_card.scaled(previewSize * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.setClipPath(shape);
    if (m_scaled.isNull())
        painter.fillPath(shape, QColor(0, 0, 0, 16));
    else
        painter.drawPixmap(QPointF(0, 0), m_scaled);
}
