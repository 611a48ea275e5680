#pragma once

#include "share/view/ShareSymbol.h"

#include <QAbstractButton>

// One way to send the card: a leading symbol, the title, and a small arrow at the trailing end; the
// whole row is one button (focusable, pressed with Space, named for screen readers by its title).
class ShareRow final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;

    ShareRow(const QString& title, ShareSymbol::Kind symbol, QWidget* parent = nullptr);

    ShareSymbol::Kind symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ShareSymbol::Kind m_symbol;
    bool m_hover = false;
};
