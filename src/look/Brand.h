#pragma once

#include <QPixmap>

class QWidget;

// The product logo: the drawing "vostrelo-light" (ink, for light backgrounds) or "vostrelo-dark"
// (paper, for dark ones) at a given height, or the word "Vostrelo" when the drawing is missing.
namespace Brand {

// The drawing's name for a background.
QString logoName(bool onDark);

// A widget showing the logo at `height` points, crisp at the window's pixel ratio. It is a QLabel
// with the text "Vostrelo" when the drawing is missing; either way its accessible name is
// "Vostrelo".
QWidget* logo(bool onDark, double height, QWidget* parent = nullptr);

// The logo as a picture at `height` points and `devicePixelRatio` (the share card and the art
// sheet); the word, drawn, when the drawing is missing.
QPixmap pixmap(bool onDark, double height, qreal devicePixelRatio);

} // namespace Brand
