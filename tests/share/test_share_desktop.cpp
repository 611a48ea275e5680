/*
 * Tests ShareDesktop, which hands a finished card to the desktop over D-Bus and falls back to a
 * local opener when no service answers. The fixture needs a private session bus. FakeBus registers
 * fake services on it, RecordingBrowser captures web pages, and the lambda given to ShareDesktop
 * records each URL opened locally instead of launching anything. Calls complete later, so each
 * test waits with test::waitUntil for a fake to record a call, and it calls test::settle before
 * checking that the local opener stayed unused. The last test uses a connection that never
 * connected and expects every fallback without waiting.
 */
#include "FakeDesktopServices.h"
#include "Wait.h"

#include "share/ShareDesktop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ShareDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails when there is no session bus or the fakes could not use it.
        if (!QDBusConnection::sessionBus().isConnected() || !fakes.connected())
            GTEST_SKIP() << "needs a private session bus: run the tests under dbus-run-session";
        // A few bytes under a card-style name are enough, because these tests only check where the
        // path is sent.
        card = folder.path() + QStringLiteral("/Vostrelo-2025-12-05-1842.png");
        QFile f(card);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }

    FakeBus fakes;
    RecordingBrowser browser;
    std::vector<QUrl> openedLocally;
    // browser and fakes are declared above desktop, so both are constructed before it. The lambda
    // records each locally opened URL and reports success.
    ShareDesktop desktop{browser, QDBusConnection::sessionBus(), [this](const QUrl& url) {
                             openedLocally.push_back(url);
                             return true;
                         }};
    QTemporaryDir folder;
    QString card;
};

} // namespace

TEST_F(ShareDesktopTest, RevealSelectsTheFileInTheFileManager)
{
    FakeFileManager manager;
    // The fake is registered under the FileManager1 name and path. reveal must ask it to show the
    // card's file URL and must not also open anything locally.
    ASSERT_TRUE(fakes.offer(QStringLiteral("org.freedesktop.FileManager1"),
                            QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    desktop.reveal(card);
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.empty(); }));
    EXPECT_EQ(manager.shown.front(), QStringList{QUrl::fromLocalFile(card).toString()});
    test::settle();
    EXPECT_TRUE(openedLocally.empty());
}

TEST_F(ShareDesktopTest, WithoutAFileManagerRevealOpensTheFolder)
{
    // With no file manager registered, reveal falls back to opening the card's parent folder, not
    // the file.
    desktop.reveal(card);
    ASSERT_TRUE(test::waitUntil([&] { return !openedLocally.empty(); }));
    EXPECT_EQ(openedLocally.front(), QUrl::fromLocalFile(folder.path()));
}

TEST_F(ShareDesktopTest, SendsToTheFirstReachablePairedPhone)
{
    FakeKdeConnectDaemon daemon;
    // Two devices are reported, but only the first one, a1b2c3, has a share object registered, so
    // a successful send shows that the first one was picked.
    daemon.reachablePaired = {QStringLiteral("a1b2c3"), QStringLiteral("d4e5f6")};
    FakeKdeConnectShare share;
    ASSERT_TRUE(
        fakes.offer(QStringLiteral("org.kde.kdeconnect"), QStringLiteral("/modules/kdeconnect"), &daemon));
    ASSERT_TRUE(fakes.offer(QStringLiteral("org.kde.kdeconnect"),
                            QStringLiteral("/modules/kdeconnect/devices/a1b2c3/share"), &share));
    std::optional<bool> sent;
    desktop.sendToPhone(card, [&](bool ok) { sent = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }));
    EXPECT_TRUE(*sent);
    EXPECT_EQ(share.urls, QStringList{QUrl::fromLocalFile(card).toString()});
    ASSERT_EQ(daemon.asked.size(), 1u);
    // The daemon is queried exactly once, with the pair (true, true) as its arguments.
    EXPECT_EQ(daemon.asked.front(), std::make_pair(true, true));
}

TEST_F(ShareDesktopTest, WithoutKdeConnectGsConnectSendsToItsFirstConnectedPairedPhone)
{
    // The manager's object listing uses these nested map types, and Qt D-Bus can only marshal them
    // after registration.
    qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
    qDBusRegisterMetaType<ManagedObjects>();
    FakeGsConnectManager manager;
    // Only ccc_phone has both flags set, and only its action object is offered, so the send
    // succeeds only if the two devices that each lack one flag are skipped.
    manager.addDevice(QStringLiteral("aaa_asleep"), false, true);
    manager.addDevice(QStringLiteral("bbb_stranger"), true, false);
    manager.addDevice(QStringLiteral("ccc_phone"), true, true);
    FakeGsConnectActions phone;
    ASSERT_TRUE(fakes.offer(QStringLiteral("org.gnome.Shell.Extensions.GSConnect"),
                            QStringLiteral("/org/gnome/Shell/Extensions/GSConnect"), &manager));
    ASSERT_TRUE(fakes.offer(QStringLiteral("org.gnome.Shell.Extensions.GSConnect"),
                            QStringLiteral("/org/gnome/Shell/Extensions/GSConnect/Device/ccc_phone"),
                            &phone));
    std::optional<bool> sent;
    desktop.sendToPhone(card, [&](bool ok) { sent = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }));
    EXPECT_TRUE(*sent);
    EXPECT_EQ(phone.action, QStringLiteral("shareFile"));
    EXPECT_EQ(phone.uri, QUrl::fromLocalFile(card).toString());
    // The file is shared without asking the phone to open it on arrival.
    EXPECT_FALSE(phone.openWhenReceived);
}

TEST_F(ShareDesktopTest, NoPhoneMeansNotSent)
{
    struct Row {
        const char* name;
        std::optional<QStringList> devices;
    };
    // Each case must end in a callback with false: no daemon at all, a daemon with an empty device
    // list, and a device id that is not a single object-path element.
    const std::vector<Row> rows{
        {"no phone bridge on the bus", std::nullopt},
        {"no reachable paired phone", QStringList{}},
        {"a device id that is no path element", QStringList{QStringLiteral("../../evil")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeBus bus;
        FakeKdeConnectDaemon daemon;
        if (row.devices) {
            daemon.reachablePaired = *row.devices;
            ASSERT_TRUE(bus.offer(QStringLiteral("org.kde.kdeconnect"), QStringLiteral("/modules/kdeconnect"),
                                  &daemon));
        }
        std::optional<bool> sent;
        desktop.sendToPhone(card, [&](bool ok) { sent = ok; });
        ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }));
        EXPECT_FALSE(*sent);
    }
}

TEST_F(ShareDesktopTest, MoreAsksThePortalToChooseAnApplication)
{
    FakeOpenUri portal;
    ASSERT_TRUE(fakes.offer(QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    desktop.openWith(card);
    ASSERT_TRUE(test::waitUntil([&] { return !portal.options.empty(); }));
    EXPECT_TRUE(portal.gotFile);
    // The portal is called with ask set to true, so it offers the user a choice of application.
    EXPECT_EQ(portal.options.front().value(QStringLiteral("ask")), QVariant(true));
    test::settle();
    EXPECT_TRUE(openedLocally.empty());
}

TEST_F(ShareDesktopTest, WithoutThePortalMoreOpensTheFileItself)
{
    desktop.openWith(card);
    ASSERT_TRUE(test::waitUntil([&] { return !openedLocally.empty(); }));
    // Without the portal the file itself, not its folder, goes to the local opener.
    EXPECT_EQ(openedLocally.front(), QUrl::fromLocalFile(card));
}

TEST_F(ShareDesktopTest, PagesOpenOnlyOnTheWeb)
{
    // Only the https page reaches the browser. The file URL and the unparsable string are dropped
    // without a call.
    desktop.openPage(QUrl(QStringLiteral("https://www.linkedin.com/feed/")));
    desktop.openPage(QUrl(QStringLiteral("file:///etc/passwd")));
    desktop.openPage(QUrl(QStringLiteral("not a url")));
    EXPECT_EQ(browser.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://www.linkedin.com/feed/"))});
}

TEST(ShareLinks, XPostCarriesTextThenUrlPercentEncoded)
{
    // The intent carries the fixed text first and then the site address, each as a percent-encoded
    // query value.
    const QUrl url = ShareDesktop::xPost(QUrl(QStringLiteral("https://vostrelo.app")));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://x.com/intent/tweet?text=Shipped%20good%20things.%20Then%20logged%20off."
                             "&url=https://vostrelo.app"));
    // A site address with its own query stays inside the one value.
    EXPECT_EQ(ShareDesktop::xPost(QUrl(QStringLiteral("https://vostrelo.app/?a=1&b=2")))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://x.com/intent/tweet?text=Shipped%20good%20things.%20Then%20logged%20off."
                             "&url=https://vostrelo.app/?a%3D1%26b%3D2"));
}

TEST(ShareDesktopWithoutABus, EveryCallFallsBackAtOnce)
{
    RecordingBrowser browser;
    std::vector<QUrl> opened;
    // A named connection that was never opened stands for a desktop with no bus.
    ShareDesktop desktop(browser, QDBusConnection(QStringLiteral("never-connected")), [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    desktop.reveal(QStringLiteral("/home/someone/Pictures/Vostrelo/card.png"));
    desktop.openWith(QStringLiteral("/proc/self/status"));
    std::optional<bool> sent;
    desktop.sendToPhone(QStringLiteral("/proc/self/status"), [&](bool ok) { sent = ok; });
    // Fallbacks arrive in call order: reveal opens the parent folder, openWith opens the file
    // itself, and sendToPhone has no fallback and reports false.
    EXPECT_EQ(opened,
              (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/someone/Pictures/Vostrelo")),
                                 QUrl::fromLocalFile(QStringLiteral("/proc/self/status"))}));
    EXPECT_EQ(sent, false);
}
