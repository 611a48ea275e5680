/*
 * Tracks whether the desktop looks dark and emits darkChanged when that changes. The portal's
 * color-scheme setting wins when it states Dark or Light; otherwise the application palette
 * decides. update() recomputes the answer on a portal change and on palette or theme events seen
 * through the application-wide event filter.
 */
#include "ColorScheme.h"

#include "platform/PortalSetting.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

bool paletteIsDark()
{
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

ColorScheme::ColorScheme(QObject* parent)
    : QObject(parent)
    , m_portal(new PortalSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                 this))
    , m_dark(paletteIsDark())
{
    // Palette and theme events are delivered to the application object, so the filter has to sit
    // on qApp.
    qApp->installEventFilter(this);
    connect(m_portal, &PortalSetting::changed, this, &ColorScheme::update);
}

ColorScheme::Preference ColorScheme::preference(const QVariant& portalValue)
{
    const QVariant value = PortalSetting::unwrap(portalValue);
    // Only integer values count as a preference, and the portal value is unwrapped before it is
    // checked.
    if (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int)
        return Preference::None;
    const uint number = value.toUInt();
    // For example, 1 maps to Dark and 2 maps to Light. A 0, or any other number such as 7, maps to
    // None.
    return number == 1 ? Preference::Dark : number == 2 ? Preference::Light : Preference::None;
}

bool ColorScheme::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees every event of the program: compare the type first.
    if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) &&
        watched == qApp)
        update();
    return QObject::eventFilter(watched, event);
}

void ColorScheme::update()
{
    const Preference portal = preference(m_portal->value());
    const bool dark = portal == Preference::Dark    ? true
                      : portal == Preference::Light ? false
                                                    : paletteIsDark();
    // A repeat of the same answer emits nothing, so listeners only see real flips.
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged(dark);
}
