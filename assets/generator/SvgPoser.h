#pragma once

#include "Motion.h"

#include <QDomDocument>
#include <QHash>
#include <QImage>
#include <QSize>

// Renders frames of an SVG drawing after moving its named elements into the pose of an instant. The pose
// is written into a copy of the document (a transform and an opacity on each element), so the SVG source
// stays the single description of what the character looks like.
class SvgPoser {
public:
    bool load(const QByteArray& svg, QString* error);
    QStringList missing(const QStringList& elements) const;

    QImage render(const Motion& motion, double t, QSize size) const;
    static QImage render(const QByteArray& svg, QSize size);
    // The drawing's own size in its units, empty when the SVG cannot be read.
    static QSize viewBoxSize(const QByteArray& svg);

private:
    struct Original {
        QString transform;
        double opacity = 1;
    };
    QDomDocument m_document;
    QHash<QString, QDomElement> m_elements;
    QHash<QString, Original> m_originals;
};
