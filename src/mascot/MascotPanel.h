#pragma once

#include <QPoint>
#include <QRegion>

#include <optional>

// The floating window the mascot lives in, as the controller drives it. It exists exactly while
// the mascot is shown; it keeps itself in the bottom-right corner of the primary screen.
class MascotPanel {
public:
    virtual ~MascotPanel() = default;

    // Only this part of the window (window coordinates) takes clicks; the rest lets them through
    // to the windows beneath.
    virtual void setInputRegion(const QRegion& region) = 0;
    // Where the pointer is, in window coordinates, when the desktop tells.
    virtual std::optional<QPoint> pointer() const = 0;
    // Takes the window off the screen at once. The panel is destroyed a moment later, as the
    // click that hid it may still be running inside it.
    virtual void retire() = 0;
};
