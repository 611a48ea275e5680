#pragma once

#include <QObject>

// What the mascot's view shows beyond the day: whether the bubble is open and whether the pointer
// is over the mascot.
class DesktopZibbModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool talking READ talking WRITE setTalking NOTIFY talkingChanged)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY hoveringChanged)
public:
    using QObject::QObject;

    bool talking() const { return m_talking; }
    bool hovering() const { return m_hovering; }
    void setTalking(bool talking);
    void setHovering(bool hovering);

Q_SIGNALS:
    void talkingChanged(bool talking);
    void hoveringChanged(bool hovering);

private:
    bool m_talking = false;
    bool m_hovering = false;
};
