#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

// Zibb himself: a picture (a still or the movie's current frame) drawn at the top of the widget,
// scaled a little as he breathes. Our pictures end at Zibb's cut-off body, so when he rises above
// the screen edge the body is carried on down to the widget's bottom edge. A click or Space on him
// calls `tap`.
class ZibbArt final : public QWidget {
    Q_OBJECT
public:
    explicit ZibbArt(std::function<void()> tap, QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return m_picture; }
    // 0 at rest, 1 at the top of a breath.
    void setBreath(double breath);
    // The height the picture is drawn at; below it the body carries on.
    void setPictureHeight(double height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_tap;
    QPixmap m_picture;
    double m_breath = 0;
    double m_pictureHeight = 0;
};
