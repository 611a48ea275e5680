#include "ZibbWindow.h"

#include "mascot/Peek.h"
#include "mascot/view/PeekingZibb.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#ifdef VOSTRELO_XCB_SHAPE
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

ZibbWindow::ZibbWindow(DesktopZibb& zibb, ReducedMotion& motion)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_zibb(zibb)
{
    setObjectName(QStringLiteral("desktopZibb"));
    setWindowTitle(QStringLiteral("Zibb"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(Peek::panelSize);
    m_view = new PeekingZibb(zibb.feed(), zibb.model(), zibb.actions(), zibb.canShare(), motion, this);
    m_view->setGeometry(rect());

    connect(&zibb.model(), &DesktopZibbModel::talkingChanged, this, &ZibbWindow::onTalkingChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ZibbWindow::followScreen);
    // A click in another program takes the activation away from us: that closes the bubble.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && m_zibb.model().talking())
            m_zibb.setTalking(false);
    });
    followScreen(QGuiApplication::primaryScreen());

    if (onWayland()) {
        static bool told = false;
        if (!told) {
            told = true;
            qInfo("vostrelo: this Wayland compositor decides where windows go; Zibb may not sit in "
                  "the bottom-right corner");
        }
    }
    show();
    // Mapping the window can reset its input shape on X11 (seen when the mascot comes back after
    // being hidden): set it again whenever the window is exposed.
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
}

ZibbWindow::~ZibbWindow()
{
    disconnect(m_screenConnection);
}

DesktopZibb::PanelFactory ZibbWindow::factory(ReducedMotion& motion)
{
    return [&motion](DesktopZibb& zibb) -> std::unique_ptr<MascotPanel> {
        return std::make_unique<ZibbWindow>(zibb, motion);
    };
}

QPoint ZibbWindow::corner(const QScreen* screen)
{
    // The full geometry, not the available one: Zibb sits over a bottom panel in the very corner.
    const QRect area = screen->geometry();
    return {area.x() + area.width() - Peek::panelSize.width(),
            area.y() + area.height() - Peek::panelSize.height()};
}

void ZibbWindow::place()
{
    if (m_screen)
        move(corner(m_screen));
}

void ZibbWindow::followScreen(QScreen* screen)
{
    disconnect(m_screenConnection);
    m_screen = screen;
    if (screen)
        m_screenConnection = connect(screen, &QScreen::geometryChanged, this, &ZibbWindow::place);
    place();
}

void ZibbWindow::setInputRegion(const QRegion& region)
{
    m_inputRegion = region;
    applyInputRegion();
}

void ZibbWindow::applyInputRegion()
{
    QWindow* window = windowHandle();
    if (!window || m_inputRegion.isEmpty())
        return;
#ifdef VOSTRELO_XCB_SHAPE
    // On X11 a window mask clips the drawing too; the input shape alone lets clicks through while
    // Zibb stays whole.
    if (onX11()) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return;
        xcb_connection_t* connection = x11->connection();
        const qreal ratio = window->devicePixelRatio();
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& r : m_inputRegion) {
            const QRect px(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                           QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
            rects.push_back({int16_t(px.x()), int16_t(px.y()), uint16_t(px.width()), uint16_t(px.height())});
        }
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             xcb_window_t(window->winId()), 0, 0, uint32_t(rects.size()), rects.data());
        xcb_flush(connection);
        return;
    }
#endif
    // Wayland takes a window's mask as its input region.
    if (onWayland())
        window->setMask(m_inputRegion);
}

std::optional<QPoint> ZibbWindow::pointer() const
{
    // Wayland does not tell a program where the pointer is outside its windows.
    if (onWayland() && !underMouse())
        return std::nullopt;
    return mapFromGlobal(QCursor::pos());
}

void ZibbWindow::retire()
{
    hide();
}

void ZibbWindow::onTalkingChanged(bool talking)
{
    QWindow* window = windowHandle();
    if (!window)
        return;
    // The window takes focus only while the bubble is open, so Escape reaches it and a click
    // elsewhere deactivates it.
    window->setFlag(Qt::WindowDoesNotAcceptFocus, !talking);
    if (talking) {
        raise();
        activateWindow();
    }
}

bool ZibbWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && m_zibb.model().talking())
        m_zibb.setTalking(false);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        m_zibb.model().talking()) {
        m_zibb.setTalking(false);
        return true;
    }
    return QWidget::event(event);
}

bool ZibbWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
        applyInputRegion();
    return QWidget::eventFilter(watched, event);
}

void ZibbWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    place();
    applyInputRegion();
}
