/*
 * Parses the SVG once into a DOM, indexes every element that has an id, and records each one's own
 * transform and opacity. render() rewrites those attributes on the animated elements for one
 * instant and has QSvgRenderer draw the serialized document. load() must succeed before render()
 * or missing() give meaningful results. Each render rebuilds the attributes from the stored
 * originals, so poses never pile up across frames, even though the same document is edited in
 * place.
 */
#include "SvgPoser.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

void indexElements(const QDomElement& element, QHash<QString, QDomElement>* index)
{
    const QString id = element.attribute(QStringLiteral("id"));
    // Ids are indexed in document order and insert replaces, so a duplicated id keeps the last
    // element met.
    if (!id.isEmpty())
        index->insert(id, element);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        indexElements(child, index);
}

QString number(double v)
{
    // Fixed notation with four decimals avoids exponents and gives identical attribute text for
    // identical input.
    return QString::number(v, 'f', 4);
}

} // namespace

bool SvgPoser::load(const QByteArray& svg, QString* error)
{
    QString message;
    int line = 0;
    if (!m_document.setContent(svg, &message, &line)) {
        *error = QStringLiteral("The drawing is not well-formed XML (line %1): %2").arg(line).arg(message);
        return false;
    }
    m_elements.clear();
    m_originals.clear();
    indexElements(m_document.documentElement(), &m_elements);
    for (auto it = m_elements.cbegin(); it != m_elements.cend(); ++it) {
        bool ok = false;
        // An absent or unreadable opacity counts as 1.
        double opacity = it->attribute(QStringLiteral("opacity")).toDouble(&ok);
        m_originals.insert(it.key(), {it->attribute(QStringLiteral("transform")), ok ? opacity : 1.0});
    }
    return true;
}

QStringList SvgPoser::missing(const QStringList& elements) const
{
    QStringList absent;
    for (const QString& id : elements) {
        if (!m_elements.contains(id))
            absent.append(id);
    }
    return absent;
}

QImage SvgPoser::render(const Motion& motion, double t, QSize size) const
{
    for (const QString& id : motion.elements()) {
        // QDomElement is a shared handle, so setting attributes on it edits m_document itself,
        // even though render is const.
        QDomElement element = m_elements.value(id);
        if (element.isNull())
            continue;
        const Original original = m_originals.value(id);
        const Motion::Pose pose = motion.poseAt(id, t);
        // SVG applies the rightmost transform first: the element's own placement, then the pose about
        // its origin, then the pose's translation.
        const QString transform =
            QStringLiteral("translate(%1 %2) translate(%3 %4) rotate(%5) scale(%6 %7) "
                           "translate(%8 %9) %10")
                .arg(number(pose.translateX), number(pose.translateY), number(pose.originX),
                     number(pose.originY), number(pose.rotate), number(pose.scaleX), number(pose.scaleY),
                     number(-pose.originX), number(-pose.originY))
                .arg(original.transform);
        // trimmed() drops the trailing space left when the element had no transform of its own.
        element.setAttribute(QStringLiteral("transform"), transform.trimmed());
        // The pose's opacity scales the drawing's own opacity instead of replacing it.
        element.setAttribute(QStringLiteral("opacity"), number(original.opacity * pose.opacity));
    }
    return render(m_document.toByteArray(), size);
}

QImage SvgPoser::render(const QByteArray& svg, QSize size)
{
    QSvgRenderer renderer(svg);
    // An SVG the renderer rejects gives a null image, which callers report as a failure.
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill keeps the drawing's alpha for both the PNG and the WebP outputs.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

QSize SvgPoser::viewBoxSize(const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // The viewBox size in drawing units is rounded to whole pixels.
    return renderer.viewBoxF().size().toSize();
}
