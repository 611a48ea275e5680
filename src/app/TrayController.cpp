#include "TrayController.h"

#include "app/CompanionPanel.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

TrayController::TrayController(Feed& feed, Account* account, const QString& accountDomain, QObject* parent)
    : QObject(parent)
    , m_panel(new CompanionPanel(feed, account, accountDomain))
{
    connect(m_panel, &CompanionPanel::quitRequested, qApp, &QCoreApplication::quit);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        m_panel->setWindowTitle(QStringLiteral("Vostrelo"));
        return;
    }
    // A popup closes itself when the user clicks elsewhere, as a menu-bar panel does.
    m_panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

    m_menu = new QMenu;
    m_menu->addAction(QStringLiteral("Open Vostrelo"), this, [this] { togglePanel(); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);

    // The icon follows the panel's text colour so it reads on light and dark trays alike.
    const bool darkTray = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    m_tray = new QSystemTrayIcon(
        QIcon(darkTray ? QStringLiteral(":/moon-light.svg") : QStringLiteral(":/moon.svg")), this);
    m_tray->setToolTip(QStringLiteral("Vostrelo"));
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
        m_panel->show();
}

void TrayController::togglePanel()
{
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    m_panel->adjustSize();
    placePanel();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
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
