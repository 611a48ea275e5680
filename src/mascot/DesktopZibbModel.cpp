/*
 * Both setters emit their change signal only when the value differs, so repeating a value stays
 * quiet.
 */
#include "DesktopZibbModel.h"

void DesktopZibbModel::setTalking(bool talking)
{
    if (m_talking == talking)
        return;
    m_talking = talking;
    Q_EMIT talkingChanged(talking);
}

void DesktopZibbModel::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged(hovering);
}
