#pragma once

#include <QPushButton>

// The small capsule button every panel section uses: 12-point text, 28 points high. The prominent
// one is white on ink; the normal one ink on paper with a hairline outline.
class MenuPill final : public QPushButton {
    Q_OBJECT
public:
    explicit MenuPill(const QString& title, bool prominent = false, QWidget* parent = nullptr);
};
