#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>

class Account;
class ColorScheme;
class CompanionPanel;
class Feed;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The moon in the tray and the panel behind it. The moon carries the mood's mark, reads on light
// and dark panels, dims while there is no current day, and its tool tip gives the time against
// the limit. Where the desktop has no tray, the panel opens as an ordinary window so the program
// stays usable.
class TrayController final : public QObject {
    Q_OBJECT
public:
    TrayController(Feed& feed, Account* account, const QString& accountDomain, QObject* parent = nullptr);
    ~TrayController() override;

    void show();
    CompanionPanel* panel() const { return m_panel; }
    // Where the icon sits on screen, when the tray says (many Linux trays do not).
    std::optional<QRect> iconGeometry() const;

private:
    void togglePanel();
    void placePanel();
    void refreshIcon();
    void setStartAtLogin(bool on);

    Feed& m_feed;
    CompanionPanel* m_panel;
    ColorScheme* m_scheme = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_startAtLogin = nullptr;
    QString m_shownAsset;
    double m_shownOpacity = -1;
};
