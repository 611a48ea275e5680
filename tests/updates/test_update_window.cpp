// The update window driven by a real updater against the loopback feed: what it says in each phase,
// what its buttons and link do, and that it comes and goes with the updater. With VOSTRELO_SHOTS set
// to a folder it also writes a picture of every phase there.

#include "UpdatesHarness.h"
#include "updates/view/UpdateWindow.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

using Phase = Updates::Phase;

class UpdateWindowTest : public test::UpdatesHarness {
protected:
    void SetUp() override
    {
        // Fixes the default locale before the window is built, so the sizes the window formats and
        // the size the download test formats with QLocale() follow the same English rules on any
        // machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UpdatesHarness::SetUp();
        // The updater has to exist before the window, because the window is constructed on it.
        make();
        // The window takes the harness's updater and browser fake, so the link test can read what
        // was opened from browser.opened.
        window = std::make_unique<UpdateWindow>(*updates, browser);
        // Started only after the window exists, so no phase change happens before the window can
        // react to it.
        updates->start();
    }

    void TearDown() override
    {
        // The window was built on the harness's updater and browser, so it is destroyed before the
        // harness tears those down.
        window.reset();
        UpdatesHarness::TearDown();
    }

    QPushButton* button(const char* name) const
    {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }
    // False both when no child has this name and when it is hidden; isVisible also stays false
    // while the window itself is hidden.
    bool shows(const char* name) const
    {
        auto* w = window->findChild<QWidget*>(QLatin1String(name));
        return w && w->isVisible();
    }

    // Does nothing unless VOSTRELO_SHOTS names a folder; otherwise it saves
    // update-window-<phase>.png there and fails the test if the save fails.
    void shoot(const char* phase)
    {
        const QString folder = qEnvironmentVariable("VOSTRELO_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        // Resizes the window to the current phase's layout first, so each picture shows only that
        // phase's content.
        window->adjustSize();
        EXPECT_TRUE(
            window->grab().save(folder + QStringLiteral("/update-window-%1.png").arg(QLatin1String(phase))));
    }

    std::unique_ptr<UpdateWindow> window;
};

TEST_F(UpdateWindowTest, AFoundUpdateOffersInstallAndLater)
{
    // Holding the feed request keeps the updater in Checking, so the window can be inspected
    // before any answer arrives.
    service.setHold("GET", QLatin1String(feedPath), true);
    serveFeed();
    updates->state()->check();
    ASSERT_TRUE(window->isVisible()) << "a check the user started brings the window";
    EXPECT_EQ(window->title(), QStringLiteral("Checking for updates\u2026"));
    EXPECT_TRUE(shows("updateProgress"));
    shoot("checking");
    // Waits until the request has actually reached the service and is held; releasing earlier
    // would have nothing to let go.
    ASSERT_TRUE(test::waitUntil([this] { return service.heldCount() == 1; }));
    service.releaseHeld();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Found; }));

    EXPECT_EQ(window->title(), QStringLiteral("Vostrelo 1.4.2 is available"));
    // The body opens with the running version, for example "You have 1.0.0." when that is the
    // version.
    EXPECT_TRUE(window->body().startsWith(QStringLiteral("You have ") + UpdateState::version() + u'.'));
    EXPECT_TRUE(shows("updateNotes"));
    EXPECT_FALSE(shows("updateProgress"));
    EXPECT_EQ(button("updatePrimary")->text(), QStringLiteral("Install"));
    EXPECT_EQ(button("updateSecondary")->text(), QStringLiteral("Later"));
    shoot("found");

    auto* notes = window->findChild<QLabel*>(QStringLiteral("updateNotes"));
    // Emits the label's signal directly rather than clicking the text; the window answers by
    // opening the feed's notes address in the browser fake.
    Q_EMIT notes->linkActivated(QStringLiteral("notes"));
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened.front(), QUrl(fields.notes));

    // "Later" drops the found release entirely: Idle, the window hidden, and nothing left waiting
    // as ready on the panel.
    QTest::mouseClick(button("updateSecondary"), Qt::LeftButton);
    EXPECT_EQ(updates->phase(), Phase::Idle);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(updates->state()->ready(), std::nullopt);
}

// From the keyboard: Escape is "Later", Return presses the focused button, else "Install".
TEST_F(UpdateWindowTest, ReturnAndEscapeAnswerLikeTheButtons)
{
    // Each round serves the feed again and starts a check the way the panel does; it succeeds only
    // once the phase is Found and the window is showing.
    const auto found = [this] {
        serveFeed();
        updates->state()->check();
        return test::waitUntil([this] { return updates->phase() == Phase::Found; }) && window->isVisible();
    };
    ASSERT_TRUE(found());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(updates->phase(), Phase::Idle);
    EXPECT_FALSE(window->isVisible());

    ASSERT_TRUE(found());
    // Focusing "Later" makes Return activate it instead of the default "Install".
    button("updateSecondary")->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(updates->phase(), Phase::Idle) << "Return pressed the focused Later";

    // The window opens with the keyboard on Install, so Return from wherever the focus lands works.
    ASSERT_TRUE(found());
    // Only this round installs, so only this round needs a download served.
    serveDownload(payload);
    EXPECT_EQ(window->focusWidget(), button("updatePrimary"));
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([this] { return !installer.files.empty(); })) << "Return pressed Install";
    EXPECT_EQ(installer.contents, std::optional(payload));

    // With nothing focused, Enter still means the dark button.
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Installed; }));
    window->setFocus();
    int restarts = 0;
    updates->setRestart([&restarts] { ++restarts; });
    // KeypadModifier makes this the keypad's Enter key; with only the window focused, it goes to
    // the default button, which is "Restart" in the Installed phase.
    QTest::keyClick(window.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(restarts, 1) << "Enter pressed Restart";
}

TEST_F(UpdateWindowTest, UpToDateAndFailureEachSayOneThing)
{
    test::FeedFields same = fields;
    // A feed build that is not newer than the running one, so the check ends in UpToDate, with a
    // single OK button.
    same.build = 1004001;
    serveFeed(same.json());
    updates->checkNow();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::UpToDate; }));
    EXPECT_EQ(window->title(), QStringLiteral("You're up to date."));
    EXPECT_EQ(button("updatePrimary")->text(), QStringLiteral("OK"));
    EXPECT_FALSE(shows("updateSecondary"));
    shoot("up-to-date");
    QTest::mouseClick(button("updatePrimary"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());

    // A feed carrying only a format field; the updater answers Unsupported and brings the window
    // back with that one message as its whole body.
    serveFeed(QByteArray("{\"format\": 1}"));
    updates->checkNow();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Failed; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->body(), UpdateError(UpdateError::Kind::Unsupported).message());
    shoot("failed");
    // Closing the window on a failure also returns the updater to Idle.
    window->close();
    EXPECT_EQ(updates->phase(), Phase::Idle);
}

TEST_F(UpdateWindowTest, InstallShowsTheDownloadAndTheInstallerAndOffersARestart)
{
    serveFeed();
    checkByHand();
    // Holding the download keeps the phase at Downloading while the title, status and buttons are
    // checked.
    service.setHold("GET", QLatin1String(downloadPath), true);
    serveDownload(payload);
    // Keeps the installer from finishing, so the Installing phase stays visible.
    installer.hold = true;
    QTest::mouseClick(button("updatePrimary"), Qt::LeftButton);
    ASSERT_EQ(updates->phase(), Phase::Downloading);
    ASSERT_TRUE(test::waitUntil([this] { return service.heldCount() == 1; }));
    EXPECT_EQ(window->title(), QStringLiteral("Downloading Vostrelo 1.4.2\u2026"));
    EXPECT_TRUE(shows("updateProgress"));
    // Before any bytes arrive the status reads "0 bytes of" the total, with the total in SI units
    // to one decimal, for example "0 bytes of 2.0 MB".
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("updateStatus"))->text(),
              QStringLiteral("0 bytes of ") +
                  QLocale().formattedDataSize(payload.size(), 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(button("updateSecondary")->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(shows("updatePrimary"));
    shoot("downloading");

    // Holding is turned off before releasing, so only the request already waiting is let through
    // and nothing later is held.
    service.setHold("GET", QLatin1String(downloadPath), false);
    service.releaseHeld();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Installing; }));
    EXPECT_EQ(window->title(), QStringLiteral("Installing Vostrelo 1.4.2\u2026"));
    EXPECT_FALSE(shows("updatePrimary"));
    EXPECT_FALSE(shows("updateSecondary"));
    shoot("installing");

    // Closing while the installer works hides the window; the outcome brings it back.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // The installer's answer arrives only after the window was closed, which shows that the
    // Installed outcome reopens it by itself.
    installer.release();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Installed; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Vostrelo 1.4.2 is installed."));
    EXPECT_EQ(button("updatePrimary")->text(), QStringLiteral("Restart"));
    shoot("installed");
    bool restarted = false;
    updates->setRestart([&] { restarted = true; });
    QTest::mouseClick(button("updatePrimary"), Qt::LeftButton);
    EXPECT_TRUE(restarted);
}

TEST_F(UpdateWindowTest, APackageOpenedByTheDesktopAndARefusedDownload)
{
    serveFeed();
    serveDownload(payload);
    // The desktop's installer takes the package instead of installing it; the window says so and
    // its single button just closes it.
    installer.outcome = PackageInstaller::Outcome::Opened;
    checkByHand();
    QTest::mouseClick(button("updatePrimary"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Opened; }));
    EXPECT_EQ(window->title(), QStringLiteral("Your software installer has the update."));
    shoot("opened");
    QTest::mouseClick(button("updatePrimary"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());

    test::FeedFields lying = fields;
    // The feed promises one byte more than is served; the download is then refused as WrongSize,
    // and the failure brings the window back.
    lying.size += 1;
    serveFeed(lying.json());
    serveDownload(payload);
    checkByHand();
    QTest::mouseClick(button("updatePrimary"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Failed; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->body(), UpdateError(UpdateError::Kind::WrongSize).message());
    shoot("refused");
}

} // namespace
