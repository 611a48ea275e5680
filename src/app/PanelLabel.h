#pragma once

#include <QColor>
#include <QLabel>

// A label of the panel: found by its object name in tests, in the panel's type size and colour.
inline QLabel* panelLabel(QWidget* parent, const char* name, double points, const QColor& colour,
                          bool bold = false)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}
