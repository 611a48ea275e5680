#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// Type sizes are given in points of the panel's design, one point per device-independent pixel.
// Qt counts font points at 72 per inch against a logical 96 dots per inch, so a design point is
// three quarters of a font point; a desktop set to larger fonts still scales the text up.
inline void setPanelTypeSize(QFont& font, double points)
{
    font.setPointSizeF(points * 72.0 / 96.0);
}

// A label of the panel: found by its object name in tests, in the panel's type size and colour.
inline QLabel* panelLabel(QWidget* parent, const char* name, double points, const QColor& colour,
                          bool bold = false)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    setPanelTypeSize(f, points);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    // A label inherits its parent's foreground role: inside a button (a section's header row) that
    // is the button's text colour, and the colour given here would be ignored.
    l->setForegroundRole(QPalette::WindowText);
    return l;
}
