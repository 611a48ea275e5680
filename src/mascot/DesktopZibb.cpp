/*
 * Decides when the desktop mascot window exists and drives it while it does. sync() is the one
 * gate, rerun on settings changes, feed changes and the end of a snooze: the window shows only
 * while enabled, not snoozed and while the feed's desktop stage is not "pet". While shown, a
 * self-rescheduling pointer poll updates hovering, and the talking state sets the window's input
 * region. actions() hands the view callbacks that do nothing once this object is destroyed.
 */
#include "DesktopZibb.h"

#include "feed/Feed.h"
#include "mascot/Peek.h"
#include "platform/Browser.h"
#include "platform/Defaults.h"
#include "platform/FreedMemory.h"

#include <QCoreApplication>

const QString DesktopZibb::enabledKey = QStringLiteral("desktopZibbEnabled");

DesktopZibb::DesktopZibb(Feed& feed, Defaults& defaults, Clock& clock, Browser& browser, QUrl dashboard,
                         PanelFactory panels, Share share, QObject* parent)
    : QObject(parent)
    , m_feed(feed)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_browser(browser)
    , m_dashboard(std::move(dashboard))
    , m_panels(std::move(panels))
    , m_share(std::move(share))
{
    m_defaults.registerDefaults({{enabledKey, true}});
    connect(&m_defaults, &Defaults::changed, this, &DesktopZibb::sync);
    // Feed signals come after the new value is in place.
    connect(&m_feed, &Feed::changed, this, &DesktopZibb::sync);
    // Runs once at construction, so a window appears at start when the conditions already hold.
    sync();
}

DesktopZibb::~DesktopZibb()
{
    if (m_napSleep)
        m_napSleep->cancel();
    if (m_pointerSleep)
        m_pointerSleep->cancel();
    // The destructor deletes the panel at once, unlike hide(), which defers the deletion.
    m_panel.reset();
}

void DesktopZibb::sync()
{
    const bool enabled = m_defaults.boolean(enabledKey);
    // A snooze ends strictly after its deadline on the monotonic clock, so the nap timer's sync,
    // firing at or after the deadline, normally finds it over.
    const bool snoozed = m_snoozedUntil && *m_snoozedUntil > m_clock.monotonicNow();
    if (enabled && !snoozed && m_feed.desktopStage() != QLatin1String("pet")) {
        if (!m_panel)
            show();
    } else if (m_panel) {
        hide();
    }
}

void DesktopZibb::show()
{
    m_panel = m_panels(*this);
    // The factory may return null; m_panel then stays empty, no poll starts, and the next sync
    // tries again.
    if (!m_panel)
        return;
    m_panel->setInputRegion(Peek::inputRegion(m_model.talking()));
    schedulePointer();
}

void DesktopZibb::hide()
{
    setTalking(false);
    if (m_pointerSleep) {
        m_pointerSleep->cancel();
        m_pointerSleep.reset();
    }
    if (m_panel) {
        // Deletion waits for the event loop so the panel is not destroyed while a call from it,
        // such as the nap action that leads here, is still on the stack.
        m_panel->retire();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [doomed = m_panel.release()] {
                delete doomed;
                // The window's movie frames and pictures are not needed until he comes back.
                FreedMemory::giveBack();
            },
            Qt::QueuedConnection);
    }
    // Cleared so a window that comes back does not start lifted.
    m_model.setHovering(false);
}

void DesktopZibb::schedulePointer()
{
    auto sleep = m_clock.startSleep(pointerInterval);
    // Only the latest sleep counts: after hide() and show() a new chain starts, and a finished
    // sleep from the old one fails the identity check and stops.
    m_pointerSleep = sleep;
    connect(sleep.get(), &Sleep::finished, this, [this, sleep] {
        // A cancelled poll belongs to a window that is gone.
        if (sleep->wasCancelled() || m_pointerSleep != sleep || !m_panel)
            return;
        trackPointer();
        schedulePointer();
    });
}

void DesktopZibb::trackPointer()
{
    if (!m_panel)
        return;
    // Which clicks the window takes is settled by its input region; the poll only tells the view
    // to lift the mascot while the pointer is over it.
    const std::optional<QPoint> pointer = m_panel->pointer();
    m_model.setHovering(pointer && Peek::hotZone().contains(*pointer));
}

void DesktopZibb::setTalking(bool on)
{
    m_model.setTalking(on);
    if (m_panel)
        m_panel->setInputRegion(Peek::inputRegion(on));
}

void DesktopZibb::snooze(double seconds)
{
    const Clock::Duration length = Clock::seconds(seconds);
    // For example, 600 seconds sets the deadline 600 s ahead, hides the window and replaces any
    // earlier nap timer, whose cancellation makes its handler return.
    m_snoozedUntil = m_clock.monotonicNow() + length;
    hide();
    if (m_napSleep)
        m_napSleep->cancel();
    auto sleep = m_clock.startSleep(length);
    m_napSleep = sleep;
    connect(sleep.get(), &Sleep::finished, this, [this, sleep] {
        if (sleep->wasCancelled())
            return;
        // Only the current nap timer is forgotten, so a newer one started meanwhile stays.
        if (m_napSleep == sleep)
            m_napSleep.reset();
        sync();
    });
}

DesktopZibb::Actions DesktopZibb::actions()
{
    // The callbacks may outlive this object, so each checks the guarded pointer first.
    const QPointer<DesktopZibb> self(this);
    Actions a;
    a.toggle = [self] {
        if (self)
            self->setTalking(!self->m_model.talking());
    };
    a.share = [self] {
        if (!self)
            return;
        self->setTalking(false);
        // Sharing needs both a current activity in the feed and a share function from the
        // constructor.
        if (self->m_feed.activity() && self->m_share)
            self->m_share(*self->m_feed.activity(), self->m_feed.zibb());
    };
    a.dashboard = [self] {
        if (!self)
            return;
        self->setTalking(false);
        self->m_browser.open(self->m_dashboard);
    };
    a.nap = [self] {
        if (self)
            self->snooze(napSeconds);
    };
    a.close = [self] {
        if (self)
            self->setTalking(false);
    };
    return a;
}
