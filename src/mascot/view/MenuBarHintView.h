#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class MenuPill;

// The note itself: the moon, the text (wrapping, never cut), and "OK".
class MenuBarHintView final : public QWidget {
    Q_OBJECT
public:
    MenuBarHintView(const QString& text, std::function<void()> close);

    QString text() const;
    MenuPill* okButton() const { return m_ok; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text = nullptr;
    MenuPill* m_ok = nullptr;
};
