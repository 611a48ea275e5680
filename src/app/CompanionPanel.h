#pragma once

#include <QFrame>

#include <functional>

class Account;
class AccountSection;
class Clock;
class Defaults;
class DevicesModel;
class Feed;
class MacSharing;
class Notifier;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QAbstractButton;
class QStackedWidget;
class SceneView;
class TimeBar;
class UpdateState;

// The panel behind the tray icon: the day as a scene with a mood, a headline and the time
// against the limit, or why there is no day.
class CompanionPanel final : public QFrame {
    Q_OBJECT
public:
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

Q_SIGNALS:
    void quitRequested();
    // The hero's Share button, shown while there is a day.
    void shareRequested();

private:
    void refresh();
    QFrame* divider();

    Feed& m_feed;
    QVBoxLayout* m_column;
    QLabel* m_dot;
    QLabel* m_connection;
    SceneView* m_scene;
    QLabel* m_chip;
    QAbstractButton* m_share;
    QLabel* m_headline;
    QStackedWidget* m_summary;
    QLabel* m_error;
    QLabel* m_timeValue;
    QLabel* m_timeLimit;
    QLabel* m_reportsNote;
    TimeBar* m_bar;
    QLabel* m_footer;
    AccountSection* m_account = nullptr;
    QWidget* m_devicesSection = nullptr;
    QWidget* m_pairingSection = nullptr;
};
