#include "TrayController.h"

#include "app/CompanionPanel.h"
#include "app/CompanionTexts.h"
#include "feed/Feed.h"
#include "look/PlatformWords.h"
#include "look/TrayIcon.h"
#include "platform/Autostart.h"
#include "platform/ColorScheme.h"
#include "platform/FreedMemory.h"
#include "platform/RunningCopies.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

#include <utility>

TrayController::TrayController(Feed& feed, PanelFactory panels, QObject* parent)
    : QObject(parent)
    , m_feed(feed)
    , m_panels(std::move(panels))
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;

    m_menu = new QMenu;
    m_menu->addAction(QStringLiteral("Open Vostrelo"), this, [this] { togglePanel(); });
    m_startAtLogin = m_menu->addAction(QStringLiteral("Start at login"));
    m_startAtLogin->setCheckable(true);
    connect(m_startAtLogin, &QAction::triggered, this, &TrayController::setStartAtLogin);
    // The entry can change behind our back (a desktop's startup settings): read it each time.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_startAtLogin->setChecked(Autostart::forThisUser(RunningCopies::thisExecutable()).enabled());
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);

    m_scheme = new ColorScheme(this);
    m_tray = new QSystemTrayIcon(this);
    refreshIcon();
    connect(m_scheme, &ColorScheme::darkChanged, this, &TrayController::refreshIcon);
    connect(&m_feed, &Feed::changed, this, &TrayController::refreshIcon);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
}

TrayController::~TrayController()
{
    delete m_panel;
    delete m_menu;
}

void TrayController::show()
{
    if (m_tray)
        m_tray->show();
    else
        openPanel();
}

void TrayController::togglePanel()
{
    if (m_panel && m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    openPanel();
}

void TrayController::openPanel()
{
    if (!m_panel) {
        std::unique_ptr<CompanionPanel> panel = m_panels();
        if (!panel)
            return;
        m_panel = panel.release();
        connect(m_panel, &CompanionPanel::quitRequested, qApp, &QCoreApplication::quit);
        if (m_tray) {
            // A popup closes itself when the user clicks elsewhere, as a menu-bar panel does.
            m_panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        } else {
            m_panel->setWindowTitle(QStringLiteral("Vostrelo"));
        }
        m_panel->installEventFilter(this);
    }
    if (m_tray)
        placePanel();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

bool TrayController::eventFilter(QObject* watched, QEvent* event)
{
    // Closed by the user, by a click elsewhere or by the icon: the panel goes. A desktop that
    // minimises the window hides it on its own (a spontaneous hide); that panel stays.
    if (watched == m_panel && event->type() == QEvent::Hide && !event->spontaneous())
        dropPanel();
    return QObject::eventFilter(watched, event);
}

void TrayController::dropPanel()
{
    CompanionPanel* doomed = std::exchange(m_panel, nullptr);
    doomed->removeEventFilter(this);
    // The hide may come from inside the panel (Escape, a button's click): delete it once that
    // has returned, then give its memory back.
    QMetaObject::invokeMethod(
        this,
        [doomed] {
            delete doomed;
            FreedMemory::giveBack();
        },
        Qt::QueuedConnection);
}

void TrayController::placePanel()
{
    // Under (or above) the icon when the tray tells us where it is, else near the pointer.
    const QRect icon = m_tray ? m_tray->geometry() : QRect();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize size = m_panel->size();
    int x = anchor.x() - size.width() / 2;
    int y = anchor.y() < area.center().y() ? (icon.isValid() ? icon.bottom() : anchor.y()) + 6
                                           : (icon.isValid() ? icon.top() : anchor.y()) - size.height() - 6;
    x = std::clamp(x, area.left() + 6, std::max(area.left() + 6, area.right() - size.width() - 6));
    y = std::clamp(y, area.top() + 6, std::max(area.top() + 6, area.bottom() - size.height() - 6));
    m_panel->move(x, y);
}

void TrayController::setStartAtLogin(bool on)
{
    const Autostart autostart = Autostart::forThisUser(RunningCopies::thisExecutable());
    const std::optional<QString> problem = autostart.setEnabled(on);
    m_startAtLogin->setChecked(autostart.enabled());
    if (!problem)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vostrelo"), *problem, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TrayController::refreshIcon()
{
    const auto& activity = m_feed.activity();
    const bool stale = CompanionTexts::stale(m_feed);
    const TrayIcon::Look look = TrayIcon::choose(
        activity ? std::optional<QString>(m_feed.zibb()) : std::nullopt, stale, m_scheme->dark());
    // Trays re-read the whole icon on every change; send it only when it differs.
    if (look.asset != m_shownAsset || look.opacity != m_shownOpacity) {
        m_tray->setIcon(TrayIcon::icon(look));
        m_shownAsset = look.asset;
        m_shownOpacity = look.opacity;
    }
    const std::optional<TrayIcon::Day> day =
        activity ? std::optional<TrayIcon::Day>(TrayIcon::Day{activity->minutes, activity->limit})
                 : std::nullopt;
    // Every poll refreshes the day; the tip changes far less often, and each change is a message
    // on the bus that wakes the tray.
    const QString tip =
        TrayIcon::tooltip(CompanionTexts::moodName(m_feed), day, PlatformWords::say(m_feed.error()));
    if (tip != m_tray->toolTip())
        m_tray->setToolTip(tip);
}

std::optional<QRect> TrayController::iconGeometry() const
{
    if (!m_tray)
        return std::nullopt;
    const QRect geometry = m_tray->geometry();
    if (!geometry.isValid() || geometry.isEmpty())
        return std::nullopt;
    return geometry;
}
