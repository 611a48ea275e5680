#pragma once

#include "mascot/DesktopZibb.h"
#include "mascot/MascotPanel.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

class PeekingZibb;
class QScreen;
class ReducedMotion;

// The mascot's own window: frameless, transparent, above other windows, without a taskbar entry
// and without taking focus until the bubble opens. It sits in the bottom-right corner of the
// primary screen and follows screen changes. Only its input region takes clicks.
class ZibbWindow final : public QWidget, public MascotPanel {
    Q_OBJECT
public:
    ZibbWindow(DesktopZibb& zibb, ReducedMotion& motion);
    ~ZibbWindow() override;

    // The factory the controller is built with.
    static DesktopZibb::PanelFactory factory(ReducedMotion& motion);

    void setInputRegion(const QRegion& region) override;
    std::optional<QPoint> pointer() const override;
    void retire() override;

    const QRegion& inputRegion() const { return m_inputRegion; }
    PeekingZibb* view() const { return m_view; }
    // Where the window belongs on `screen`: its bottom-right corner, over any panel there.
    static QPoint corner(const QScreen* screen);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    void followScreen(QScreen* screen);
    void applyInputRegion();
    void onTalkingChanged(bool talking);

    DesktopZibb& m_zibb;
    PeekingZibb* m_view = nullptr;
    QRegion m_inputRegion;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_screenConnection;
};
