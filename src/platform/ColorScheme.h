#pragma once

#include <QObject>
#include <QVariant>

class PortalSetting;

// Whether the desktop is dark, kept current while the program runs. The freedesktop settings
// portal's "color-scheme" answers when the desktop states a preference; otherwise the window
// colour of the application palette decides (the platform theme repaints it on a theme switch).
class ColorScheme final : public QObject {
    Q_OBJECT
public:
    // The portal's values of org.freedesktop.appearance color-scheme.
    enum class Preference { None = 0, Dark = 1, Light = 2 };

    explicit ColorScheme(QObject* parent = nullptr);

    bool dark() const { return m_dark; }

    // What a portal value means; anything out of range or of another type is no preference.
    static Preference preference(const QVariant& portalValue);

Q_SIGNALS:
    void darkChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    PortalSetting* m_portal;
    bool m_dark = false;
};
