#pragma once

#include "feed/Activity.h"
#include "mascot/DesktopZibbModel.h"
#include "mascot/MascotPanel.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Browser;
class Defaults;
class Feed;

// Puts Zibb on the desktop when the day is not sunny: a floating window in the bottom-right corner
// of the primary screen, click-through except over the mascot, with a speech bubble and its
// replies. It follows every change of the day and of the "desktopZibbEnabled" default, and a nap
// keeps it away for an hour.
class DesktopZibb final : public QObject {
    Q_OBJECT
public:
    static const QString enabledKey;
    static constexpr Clock::Duration pointerInterval{80};
    static constexpr double napSeconds = 3600;

    // The callbacks the mascot's view calls, holding the controller weakly.
    struct Actions {
        std::function<void()> toggle;
        std::function<void()> share;
        std::function<void()> dashboard;
        std::function<void()> nap;
        std::function<void()> close;
    };

    // Builds the window of a shown mascot.
    using PanelFactory = std::function<std::unique_ptr<MascotPanel>(DesktopZibb&)>;
    // Opens the share window for a day and its mood; absent while nothing can share.
    using Share = std::function<void(const Activity&, const QString& stage)>;

    DesktopZibb(Feed& feed, Defaults& defaults, Clock& clock, Browser& browser, QUrl dashboard,
                PanelFactory panels, Share share = {}, QObject* parent = nullptr);
    ~DesktopZibb() override;

    Feed& feed() const { return m_feed; }
    DesktopZibbModel& model() { return m_model; }
    bool canShare() const { return bool(m_share); }
    Actions actions();

    // The window while the mascot is shown.
    MascotPanel* panel() const { return m_panel.get(); }
    bool shown() const { return m_panel != nullptr; }
    const std::optional<Clock::Instant>& snoozedUntil() const { return m_snoozedUntil; }

    // Shows or hides the mascot as the day, the default and a nap decide.
    void sync();
    void setTalking(bool on);
    // Hides the mascot for `seconds`, then looks again.
    void snooze(double seconds);

private:
    void show();
    void hide();
    void schedulePointer();
    void trackPointer();

    Feed& m_feed;
    Defaults& m_defaults;
    Clock& m_clock;
    Browser& m_browser;
    QUrl m_dashboard;
    PanelFactory m_panels;
    Share m_share;
    DesktopZibbModel m_model;
    std::unique_ptr<MascotPanel> m_panel;
    std::shared_ptr<Sleep> m_pointerSleep;
    std::shared_ptr<Sleep> m_napSleep;
    std::optional<Clock::Instant> m_snoozedUntil;
};
