#pragma once

#include <QAbstractButton>

// The small on/off switch of a settings row: a plum track with the knob on the right when on, a
// hairline track with the knob on the left when off. Space toggles it once it has focus; its
// accessible name is the title of its row.
class Switch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {34, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
