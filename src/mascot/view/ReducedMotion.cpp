/*
 * Follows the portal's animation setting and turns "off" into reduced motion, signalling only on
 * real changes.
 */
#include "ReducedMotion.h"

ReducedMotion::ReducedMotion(QObject* parent)
    : QObject(parent)
    , m_animations(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"))
{
    connect(&m_animations, &PortalSetting::changed, this, [this](const QVariant& value) {
        // Values that are not booleans leave the state as it was.
        if (value.typeId() == QMetaType::Bool)
            setReduced(!value.toBool());
    });
}

void ReducedMotion::setReduced(bool reduced)
{
    if (m_reduced == reduced)
        return;
    m_reduced = reduced;
    Q_EMIT reducedChanged(reduced);
}
