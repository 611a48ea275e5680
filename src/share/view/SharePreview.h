#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The card at 0.8 of its size (432 x 540) with rounded corners and a soft shadow.
class SharePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize previewSize{432, 540};

    explicit SharePreview(QWidget* parent = nullptr);

    // The rendered card and its headline (for the accessible name).
    void setCard(const QImage& card, const QString& headline);
    QSize sizeHint() const override { return previewSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_card;
    QPixmap m_scaled;
};
