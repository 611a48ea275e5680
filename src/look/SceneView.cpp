#include "SceneView.h"

#include "look/Assets.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double cornerRadius = 14;

} // namespace

SceneView::SceneView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scene"));
    setFixedSize(sceneSize);
    setAccessibleName(description(m_scene));
}

QString SceneView::description(const QString& scene)
{
    if (scene == QLatin1String("scene-vampire"))
        return QStringLiteral("Zibb with tiny vampire fangs, coding under the stars");
    if (scene == QLatin1String("scene-sleepy"))
        return QStringLiteral("Sleepy Zibb at twilight");
    return QStringLiteral("Happy Zibb in a sunny meadow");
}

void SceneView::setScene(const QString& name)
{
    if (m_scene == name)
        return;
    m_scene = name;
    m_picture = QPixmap();
    setAccessibleName(description(name));
    update();
}

void SceneView::paintEvent(QPaintEvent*)
{
    // Rendered once per scene and pixel ratio: the panel repaints far more often than the mood
    // changes, and an SVG render costs milliseconds.
    const qreal ratio = devicePixelRatioF();
    if (m_picture.isNull() || m_picture.devicePixelRatio() != ratio) {
        QImage image = Assets::image(m_scene, QSizeF(width(), height()), ratio);
        // Round the corners in the picture itself: a clip path would leave them jagged.
        QPainterPath whole;
        whole.addRect(QRectF(0, 0, width(), height()));
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, width(), height()), cornerRadius, cornerRadius);
        QPainter mask(&image);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        mask.fillPath(whole.subtracted(rounded), Qt::black);
        mask.end();
        m_picture = QPixmap::fromImage(std::move(image));
    }
    QPainter(this).drawPixmap(QPointF(0, 0), m_picture);
}
