#pragma once

#include <QObject>
#include <QPointer>

class Account;
class CompanionPanel;
class Feed;
class QMenu;
class QSystemTrayIcon;

// The moon in the tray and the panel behind it. Where the desktop has no tray, the panel opens as
// an ordinary window so the program stays usable.
class TrayController final : public QObject {
    Q_OBJECT
public:
    TrayController(Feed& feed, Account* account, const QString& accountDomain, QObject* parent = nullptr);
    ~TrayController() override;

    void show();
    CompanionPanel* panel() const { return m_panel; }

private:
    void togglePanel();
    void placePanel();

    CompanionPanel* m_panel;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
};
