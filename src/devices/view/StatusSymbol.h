#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The small line symbols of the connected IDEs, drawn as paths so they stay crisp at any scale,
// and the small progress indicator that turns while an operation runs.
class StatusSymbol final : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        Devices,     // a laptop with a phone beside it: the section's mark
        Check,       // a plain check mark: connected
        CheckCircle, // a check in a ring: a connection that succeeded
        Warning,     // an exclamation mark in a triangle: a key that reports elsewhere
        Progress,    // an arc that turns while shown
    };

    StatusSymbol(Kind kind, const QColor& colour, int side, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Kind m_kind;
    QColor m_colour;
    int m_side;
    // Only the progress indicator has one, and it runs only while the indicator is visible, so a
    // panel at rest wakes nobody.
    QVariantAnimation* m_turn = nullptr;
};
