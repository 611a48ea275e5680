/*
 * Holds the panel's fixed colours as inline functions that build a new QColor from RGB fractions.
 * `mood` maps a stage name to its colour.
 */
#pragma once

#include <QColor>
#include <QString>

// The panel's fixed colours and the colour of each mood.
namespace Palette {

inline QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

inline QColor paper()
{
    return rgb(0.984, 0.969, 0.953);
}
inline QColor card()
{
    return QColor(Qt::white);
}
inline QColor ink()
{
    return rgb(0.18, 0.141, 0.22);
}
inline QColor muted()
{
    return rgb(0.42, 0.369, 0.455);
}
inline QColor hairline()
{
    return rgb(0.925, 0.894, 0.91);
}
inline QColor plum()
{
    return rgb(0.482, 0.384, 0.561);
}
inline QColor danger()
{
    return rgb(0.7, 0.22, 0.33);
}

// Only the exact strings "vampire" and "sleepy" match; every other stage gets the third colour.
inline QColor mood(const QString& stage)
{
    if (stage == QLatin1String("vampire"))
        return rgb(0.851, 0.408, 0.565);
    if (stage == QLatin1String("sleepy"))
        return rgb(0.851, 0.627, 0.255);
    return rgb(0.42, 0.659, 0.396);
}

} // namespace Palette
