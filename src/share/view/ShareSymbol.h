#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small line symbols of the share rows, drawn as paths so they stay crisp at any scale and
// follow the text colour.
namespace ShareSymbol {

enum class Kind {
    Phone,        // a phone sending waves: to the phone
    Download,     // an arrow into a tray: save
    Camera,       // Instagram
    Briefcase,    // LinkedIn
    People,       // Facebook
    Bubble,       // X
    ShareUp,      // an arrow out of a box: more
    ArrowUpRight, // the trailing mark of every row
};

// Draws `kind` centred in `box` (a square works best) with strokes in `colour`.
void paint(QPainter& painter, const QRectF& box, Kind kind, const QColor& colour);

} // namespace ShareSymbol
