#include "MenuBarHint.h"

#include "mascot/view/MenuBarHintView.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

MenuBarHint::MenuBarHint(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{}

MenuBarHint::~MenuBarHint()
{
    close();
}

QPoint MenuBarHint::position(const QRect& available, const std::optional<QRect>& tray)
{
    const int w = noteSize.width();
    const int h = noteSize.height();
    QPoint at(available.x() + available.width() - w - 16, available.y() + 6);
    if (tray && tray->isValid() && !tray->isEmpty()) {
        // Centred on the icon, on the side of it that faces the middle of the screen.
        const int middle = tray->x() + tray->width() / 2;
        const bool atTop = tray->y() + tray->height() / 2 < available.y() + available.height() / 2;
        at.setX(middle - w / 2);
        at.setY(atTop ? tray->y() + tray->height() + 6 : tray->y() - h - 6);
    }
    at.setX(
        std::clamp(at.x(), available.x(), std::max(available.x(), available.x() + available.width() - w)));
    at.setY(
        std::clamp(at.y(), available.y(), std::max(available.y(), available.y() + available.height() - h)));
    return at;
}

void MenuBarHint::show(const QString& text, const std::optional<QRect>& tray)
{
    close();

    auto* note = new MenuBarHintView(text, [self = QPointer<MenuBarHint>(this)] {
        if (self)
            self->close();
    });
    m_note = note;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (tray && tray->isValid()) {
        if (QScreen* at = QGuiApplication::screenAt(tray->center()))
            screen = at;
    }
    if (screen)
        note->move(position(screen->availableGeometry(), tray));
    note->show();

    auto timer = m_clock.startSleep(lifetime);
    m_timer = timer;
    connect(timer.get(), &Sleep::finished, this, [this, timer, shown = QPointer<MenuBarHintView>(note)] {
        // Only the note this timer was started for; a replaced or closed one is gone already.
        if (timer->wasCancelled() || !shown || shown != m_note)
            return;
        close();
    });
}

void MenuBarHint::close()
{
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
    if (MenuBarHintView* note = m_note) {
        m_note = nullptr;
        note->hide();
        // The OK click that closes the note is still running inside it.
        note->deleteLater();
    }
}
