#pragma once

#include <QPushButton>

class QPainter;

// The small capsule button every panel section uses: 12-point text, 28 points high, 10 points of
// inset. The prominent one is white on ink; the normal one ink on paper with a hairline outline.
// Space, Enter and Return press it once it has focus; its accessible name is its title.
class MenuPill final : public QPushButton {
    Q_OBJECT
public:
    static constexpr int capsuleHeight = 28;
    static constexpr int inset = 10;
    static constexpr double typeSize = 12;

    enum class State { Normal, Hover, Pressed, Disabled, Focused };

    explicit MenuPill(const QString& title, bool prominent = false, QWidget* parent = nullptr);

    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws a pill into `rect` as it looks in `state`; the widget paints itself with it, and the
    // art sheet shows every state without a pointer or a focused window.
    static void paint(QPainter& painter, const QRectF& rect, const QString& title, const QFont& font,
                      bool prominent, State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool m_prominent;
};
