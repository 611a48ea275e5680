#pragma once

#include "mascot/Peek.h"

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

// Zibb's speech bubble with the reply buttons under it. It grows out of Zibb's head (scale and
// fade) when it opens and shrinks back when it closes.
class ZibbBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int bubbleWidth = 340;

    explicit ZibbBubble(std::function<void(Peek::Action)> act, QWidget* parent = nullptr);

    void setMessage(const QString& text);
    QString messageText() const;
    void setReplies(const std::vector<Peek::Reply>& replies);

    // Opens or closes; `animated` false jumps to the end.
    void setOpen(bool open, bool animated);
    bool isOpen() const { return m_open; }
    // Ends a running transition.
    void finishTransition();

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onProgress(double progress);

    std::function<void(Peek::Action)> m_act;
    QWidget* m_content = nullptr;
    QLabel* m_text = nullptr;
    QVBoxLayout* m_rows = nullptr;
    std::vector<Peek::Reply> m_replies;
    bool m_open = false;
    double m_progress = 0;
    QPixmap m_snapshot;
    QVariantAnimation m_transition;
};
