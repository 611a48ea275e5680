// The desktop's colour scheme: the settings portal's answer and its change signal on a real
// (private) session bus, the palette when no portal answers, and the portal's values.

#include "Wait.h"
#include "platform/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The standard desktop portal name and object path. The test claims them on its own connection.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The part of org.freedesktop.portal.Settings the program reads, from its own bus connection.
class SettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The value Read answers: per the preference table, 1 is dark, 2 light and 0 no preference.
    uint scheme = 0;

public Q_SLOTS:
    // Any other group or key gets an empty string, double-wrapped like the real value.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class ColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipped without a bus, and also when a real portal owns the name, since the fake could
        // not claim it.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a D-Bus session bus (the test command starts one with dbus-run-session)";
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService))
            GTEST_SKIP() << "a real desktop portal owns the name on this bus; run under dbus-run-session";
        // Starts from a light palette so the palette's answer is light until the portal speaks.
        QGuiApplication::setPalette(lightPalette());
    }

    void TearDown() override
    {
        // Releases the object, the name and the named connection, so the next test can connect
        // under the same name again.
        if (portalBus) {
            portalBus->unregisterObject(portalPath);
            portalBus->unregisterService(portalService);
            QDBusConnection::disconnectFromBus(portalBus->name());
        }
        QGuiApplication::setPalette(lightPalette());
    }

    static QPalette lightPalette() { return QPalette(QColor(0xee, 0xee, 0xee)); }

    // Uses a separate named connection, so the portal is a peer distinct from the one the code
    // under test uses. The object is registered before the name is claimed.
    void startPortal(uint scheme)
    {
        portal.scheme = scheme;
        portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")));
        ASSERT_TRUE(portalBus->isConnected());
        ASSERT_TRUE(portalBus->registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus->registerService(portalService));
    }

    // A SettingChanged signal carries group, key and the value wrapped once, unlike Read's double
    // wrap.
    void announce(uint scheme)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            portalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        ASSERT_TRUE(portalBus->send(signal));
    }

    SettingsPortal portal;
    std::unique_ptr<QDBusConnection> portalBus;
};

TEST_F(ColorSchemeTest, FollowsThePortalAndItsChanges)
{
    startPortal(1);
    ColorScheme scheme;
    // The portal's answer arrives asynchronously, so the light palette decides at first.
    EXPECT_FALSE(scheme.dark()) << "the light palette answers until the portal does";
    ASSERT_TRUE(test::waitUntil([&] { return scheme.dark(); }));

    QSignalSpy changed(&scheme, &ColorScheme::darkChanged);
    // 2 is light, and exactly one change should be emitted, carrying false.
    announce(2);
    ASSERT_TRUE(test::waitUntil([&] { return !scheme.dark(); }));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());

    // A preference beats the palette; no preference hands the choice back to it.
    QGuiApplication::setPalette(QPalette(QColor(0x22, 0x22, 0x22)));
    test::settle();
    EXPECT_FALSE(scheme.dark());
    // 0 means no preference, so the now dark palette decides.
    announce(0);
    ASSERT_TRUE(test::waitUntil([&] { return scheme.dark(); }));
}

TEST_F(ColorSchemeTest, WithoutAPortalThePaletteDecides)
{
    ColorScheme scheme;
    EXPECT_FALSE(scheme.dark());
    QSignalSpy changed(&scheme, &ColorScheme::darkChanged);
    QGuiApplication::setPalette(QPalette(QColor(0x22, 0x22, 0x22)));
    ASSERT_TRUE(test::waitUntil([&] { return scheme.dark(); }));
    QGuiApplication::setPalette(lightPalette());
    ASSERT_TRUE(test::waitUntil([&] { return !scheme.dark(); }));
    // One emission per flip, dark then light.
    EXPECT_EQ(changed.count(), 2);
}

TEST(ColorSchemePreference, PortalValues)
{
    using P = ColorScheme::Preference;
    struct Row {
        const char* name;
        QVariant value;
        P expected;
    };
    // Only unsigned 1 and 2 map to a preference. Other numbers, strings and empty variants give
    // None, and nested D-Bus variants are unwrapped before reading.
    const std::vector<Row> rows = {
        {"dark", QVariant(uint(1)), P::Dark},
        {"light", QVariant(uint(2)), P::Light},
        {"no preference", QVariant(uint(0)), P::None},
        {"out of range", QVariant(uint(7)), P::None},
        {"wrapped twice, as Read answers",
         QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1))))), P::Dark},
        {"a string", QVariant(QStringLiteral("1")), P::None},
        {"nothing", QVariant(), P::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColorScheme::preference(row.value), row.expected);
    }
}

} // namespace

#include "test_color_scheme.moc"
