#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

// The small line symbols of the panel's rows, drawn as paths so they stay crisp at any scale and
// take the colour they are given.
namespace Symbol {

enum class Kind {
    MoonStars,       // the night pass
    Sparkles,        // Zibb on the desktop
    Bell,            // reminders
    AppWindow,       // the dashboard
    ArrowUpRight,    // a row that opens something outside the panel
    ArrowDownCircle, // updates
    PersonCircle,    // the account
};

// Draws `kind` centred in `box` (a square works best) with strokes in `colour`.
void paint(QPainter& painter, const QRectF& box, Kind kind, const QColor& colour);

} // namespace Symbol

// One symbol as a widget: a fixed square, for a row's leading column.
class SymbolView final : public QWidget {
public:
    SymbolView(Symbol::Kind kind, const QColor& colour, int size, QWidget* parent = nullptr);

    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol::Kind m_kind;
    QColor m_colour;
};
