#pragma once

#include <QColor>
#include <QWidget>

// The thin bar of today's time against the limit. Never fully empty: a 6-point stub stays visible.
class TimeBar final : public QWidget {
    Q_OBJECT
public:
    explicit TimeBar(QWidget* parent = nullptr);

    void setFraction(double fraction, const QColor& fill);
    double fraction() const { return m_fraction; }
    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QColor m_fill;
};
