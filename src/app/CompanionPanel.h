#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class Account;
class AccountSection;
class Clock;
class Defaults;
class DevicesModel;
class Feed;
class MacSharing;
class PanelSummary;
class Notifier;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QAbstractButton;
class QLayout;
class QScrollArea;
class SceneView;
class UpdateState;

// The panel behind the tray icon: the day as a scene with a mood, a headline and the time
// against the limit, or why there is no day; below it the settings. It keeps one size and scrolls
// as sections open; Escape closes it, Tab walks it top to bottom and Enter presses a button.
class CompanionPanel final : public QFrame {
    Q_OBJECT
public:
    static constexpr QSize panelSize{340, 640};
    // The column inside the panel's 16-point padding.
    static constexpr int columnWidth = 340 - 2 * 16;

    // Without an account the panel has no account section (the day then always comes from the
    // local service).
    CompanionPanel(Feed& feed, Account* account, const QString& accountDomain, QWidget* parent = nullptr);

    // The connected tools (the mismatch card under the summary, the section after the account)
    // and phone pairing; either may be absent.
    void addSections(DevicesModel* devices, Clock& clock, MacSharing* sharing);

    // The plain rows of the settings list: the switch that lets Zibb onto the desktop and the
    // reminders (after the connected tools), the dashboard link and the version with its update
    // check (after pairing). `notifier` is the feed's; it and `updates` outlive the panel.
    void addSettingsRows(Defaults& defaults, Notifier& notifier, UpdateState& updates,
                         std::function<void()> openDashboard);

    // Opens a collapsible section by name (one of sectionNames()) and scrolls it into view; false
    // when the panel has no such section (signed out, the connected IDEs are not there).
    bool openSection(const QString& name);
    static QStringList sectionNames();

Q_SIGNALS:
    void quitRequested();
    // The hero's Share button, shown while there is a day.
    void shareRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class OverlayScrollBar;

    void refresh();
    void refreshSignedIn();
    QFrame* divider();
    void scrollToShow(QWidget* widget);
    void keepFollowedInView();
    void stopFollowing();
    template <typename Section> void followOpening(Section* section, void (Section::*openChanged)(bool))
    {
        connect(section, openChanged, this, [this, section](bool open) {
            if (open)
                scrollToShow(section);
            else if (m_following == section)
                stopFollowing();
        });
    }
    QList<QWidget*> focusChain() const;
    void collectFocusChain(QWidget* widget, QList<QWidget*>& chain) const;
    void collectFocusChain(QLayout* layout, QList<QWidget*>& chain) const;

    Feed& m_feed;
    Account* m_accountModel;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QPointer<QWidget> m_following;
    OverlayScrollBar* m_scrollBar;
    QVBoxLayout* m_column;
    QLabel* m_dot;
    QLabel* m_connection;
    SceneView* m_scene;
    QLabel* m_chip;
    PanelSummary* m_summary;
    QAbstractButton* m_share;
    QLabel* m_footer;
    AccountSection* m_account = nullptr;
    QWidget* m_devicesDivider = nullptr;
    QWidget* m_devicesSection = nullptr;
    QWidget* m_pairingSection = nullptr;
};
