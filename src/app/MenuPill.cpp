/*
 * Gives the capsule button its look from the palette: a fixed height, a 12-point font and one of
 * two style sheets chosen by `prominent`, with colours taken as names for the sheet.
 */
#include "MenuPill.h"

#include "app/Palette.h"

MenuPill::MenuPill(const QString& title, bool prominent, QWidget* parent)
    : QPushButton(title, parent)
{
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPointSizeF(12);
    setFont(f);
    const QString ink = Palette::ink().name();
    const QString paper = Palette::paper().name();
    const QString hairline = Palette::hairline().name();
    const QString muted = Palette::muted().name();
    // The 14px radius is half the fixed height of 28, so the ends are full semicircles; when
    // disabled, the prominent pill turns its background muted and the normal one its text.
    setStyleSheet(
        prominent
            ? QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 14px;"
                             " padding: 0 10px; } QPushButton:disabled { background: %2; }")
                  .arg(ink, muted)
            : QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                             " border-radius: 14px; padding: 0 10px; } QPushButton:disabled { color: %4; }")
                  .arg(ink, paper, hairline, muted));
}
