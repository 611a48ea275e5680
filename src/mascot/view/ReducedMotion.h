#pragma once

#include "platform/PortalSetting.h"

#include <QObject>

// Whether the desktop asks for less motion: GNOME's "enable-animations", read through the
// freedesktop settings portal and followed while the program runs. Motion stays on when nothing
// answers.
class ReducedMotion final : public QObject {
    Q_OBJECT
public:
    explicit ReducedMotion(QObject* parent = nullptr);

    bool reduced() const { return m_reduced; }
    // Tests and the preview set it by hand.
    void setReduced(bool reduced);

Q_SIGNALS:
    void reducedChanged(bool reduced);

private:
    PortalSetting m_animations;
    bool m_reduced = false;
};
