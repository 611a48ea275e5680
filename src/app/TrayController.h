#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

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
// The panel exists only while it is open: it is built when the user opens it and dropped when it
// closes, so a program that idles in the tray holds none of its widgets, pictures or sections.
class TrayController final : public QObject {
    Q_OBJECT
public:
    // Builds a complete panel (its sections, rows and connections) each time one opens.
    using PanelFactory = std::function<std::unique_ptr<CompanionPanel>()>;

    TrayController(Feed& feed, PanelFactory panels, QObject* parent = nullptr);
    ~TrayController() override;

    void show();
    // The panel while it is open, else null.
    CompanionPanel* panel() const { return m_panel; }
    // Opens the panel, or closes it when it is open (a click on the icon).
    void togglePanel();
    // Whether the desktop shows our icon in a tray; without one the panel is the program's window.
    bool inTray() const { return m_tray != nullptr; }
    // Opens the panel (or brings it to the front): where there is no tray, a second start of the
    // program is the only way back to a closed window.
    void reveal() { openPanel(); }
    // Where the icon sits on screen, when the tray says (many Linux trays do not).
    std::optional<QRect> iconGeometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openPanel();
    void dropPanel();
    void placePanel();
    void refreshIcon();
    void setStartAtLogin(bool on);

    Feed& m_feed;
    PanelFactory m_panels;
    CompanionPanel* m_panel = nullptr;
    ColorScheme* m_scheme = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_startAtLogin = nullptr;
    QString m_shownAsset;
    double m_shownOpacity = -1;
};
