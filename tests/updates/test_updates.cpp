// The updater: the daily schedule through the manual clock, what a scheduled check and a check the
// user started each do with a newer build, and the road of one update from "Install" to the package
// installer, refusing every download the feed and the release key do not vouch for.

#include "UpdatesHarness.h"
#include "updates/UpdatesService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace {

using test::UpdatesHarness;
using Phase = Updates::Phase;

TEST_F(UpdatesHarness, NothingChecksBeforeStart)
{
    make();
    serveFeed();
    EXPECT_FALSE(updates->state()->canCheck());
    updates->state()->check();
    updates->checkNow();
    // Two days is well past both the first-check delay and a daily period, so any schedule that
    // had started would have fired by now.
    clock.advance(std::chrono::hours(48));
    // Lets queued events and timers run, so a request that was going to be sent would be counted.
    test::settle(20);
    EXPECT_EQ(feedRequests(), 0);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(updates->phase(), Phase::Idle);

    updates->start();
    EXPECT_TRUE(updates->state()->canCheck());
}

TEST_F(UpdatesHarness, ScheduledCheckLeavesANewerBuildWaitingQuietly)
{
    make();
    serveFeed();
    updates->start();
    // The first check waits a minute after launch.
    clock.advance(std::chrono::seconds(59));
    test::settle(20);
    EXPECT_EQ(feedRequests(), 0);
    // The remaining second completes the minute, and exactly one feed request follows.
    ASSERT_TRUE(advanceUntilChecked(1, std::chrono::seconds(1)));
    ASSERT_TRUE(test::waitUntil([this] { return !found.empty(); }));

    // A scheduled check that finds a newer build only marks it ready and notes the version once;
    // the phase stays Idle and no window opens.
    EXPECT_EQ(updates->state()->ready(), std::optional(QStringLiteral("1.4.2")));
    EXPECT_EQ(found, std::vector<QString>{QStringLiteral("1.4.2")});
    EXPECT_EQ(windows, 0) << "a scheduled check never opens the window";
    EXPECT_EQ(updates->phase(), Phase::Idle);

    // The next day's check finds the same version: no second note.
    serveFeed();
    ASSERT_TRUE(advanceUntilChecked(2, std::chrono::hours(24)));
    test::settle(20);
    // The same version found again adds no second entry to found.
    EXPECT_EQ(found.size(), 1u);

    // The user opens it from the panel's "Update": the window, and nothing waits any more.
    const int requests = feedRequests();
    // With an update waiting, check() opens the window on the stored release, clears ready, and
    // sends no new feed request.
    updates->state()->check();
    EXPECT_EQ(updates->state()->ready(), std::nullopt);
    EXPECT_EQ(updates->phase(), Phase::Found);
    EXPECT_EQ(updates->release()->version, QStringLiteral("1.4.2"));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(feedRequests(), requests) << "the waiting update opens without asking the feed again";
}

TEST_F(UpdatesHarness, ScheduledCheckOfTheSameBuildSaysNothing)
{
    // Set before serveFeed, so the served feed names a build that is not newer and the scheduled
    // check leaves nothing behind.
    fields.build = 1004001;
    make();
    serveFeed();
    updates->start();
    ASSERT_TRUE(advanceUntilChecked(1, Updates::firstCheckDelay));
    test::settle(20);
    EXPECT_EQ(updates->state()->ready(), std::nullopt);
    EXPECT_TRUE(found.empty());
}

TEST_F(UpdatesHarness, CheckTheUserStartsOpensTheWindowAndNeverSetsReady)
{
    make();
    updates->start();
    // The held feed keeps the check running, so the test can confirm that the window counts once
    // and that a second checkNow is ignored.
    service.setHold("GET", QLatin1String(feedPath), true);
    serveFeed();
    updates->checkNow();
    EXPECT_EQ(updates->phase(), Phase::Checking);
    EXPECT_EQ(windows, 1);
    ASSERT_TRUE(test::waitUntil([this] { return service.heldCount() == 1; }));
    EXPECT_FALSE(updates->state()->canCheck()) << "no second check while one runs";
    updates->checkNow();
    service.releaseHeld();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() != Phase::Checking; }));

    EXPECT_EQ(updates->phase(), Phase::Found);
    EXPECT_EQ(updates->release()->version, QStringLiteral("1.4.2"));
    EXPECT_EQ(updates->state()->ready(), std::nullopt);
    EXPECT_TRUE(found.empty()) << "no note for a check the user started";
    EXPECT_TRUE(updates->state()->canCheck());
    // Still one request after the second checkNow, which was made while the first was held.
    EXPECT_EQ(feedRequests(), 1);

    updates->later();
    EXPECT_EQ(updates->phase(), Phase::Idle);
}

TEST_F(UpdatesHarness, CheckTheUserStartsReportsEachOutcomeInOneSentence)
{
    struct Row {
        const char* name;
        std::optional<QByteArray> feed;
        // The defaults matter only for rows that leave them out: status 200 for served feeds, and
        // problem only where the phase is Failed.
        int status = 200;
        bool dead = false;
        Phase phase;
        UpdateError::Kind problem = UpdateError::Kind::Cancelled;
    };
    test::FeedFields same = fields;
    same.build = 1004001;
    const std::vector<Row> rows = {
        {"the same build", same.json(), 200, false, Phase::UpToDate},
        {"a malformed feed", QByteArray("{\"format\": 1}"), 200, false, Phase::Failed,
         UpdateError::Kind::Unsupported},
        {"no feed there", QByteArray("{}"), 404, false, Phase::Failed, UpdateError::Kind::Unavailable},
        {"the server down", std::nullopt, 200, true, Phase::Failed, UpdateError::Kind::Unavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's scripts; the "server down" row serves nothing and points the
        // updater at deadFeed() instead.
        service.clearScripts();
        if (row.feed)
            serveFeed(*row.feed, row.status);
        make(row.dead ? std::optional(deadFeed()) : std::nullopt);
        updates->start();
        checkByHand();
        EXPECT_EQ(updates->phase(), row.phase);
        // Non-failed outcomes must leave problem empty; failed ones must carry exactly that kind's
        // message.
        EXPECT_EQ(updates->problem(),
                  row.phase == Phase::Failed ? UpdateError(row.problem).message() : QString());
        EXPECT_EQ(updates->state()->ready(), std::nullopt);
        EXPECT_TRUE(updates->state()->canCheck());
        // Destroys the updater and lets its pending events drain, so the next row starts from a
        // fresh one.
        updates.reset();
        test::settle(10);
    }
}

TEST_F(UpdatesHarness, DailyScheduleFollowsTheLastAnswerAcrossLaunchesAndClockChanges)
{
    // A check two hours before this launch: the next is due 22 hours from now.
    defaults->setValue(Updates::lastCheckKey,
                       clock.now().addSecs(-2 * 3600).toUTC().toString(Qt::ISODateWithMs));
    make();
    updates->start();
    EXPECT_EQ(updates->due(), clock.now().addSecs(22 * 3600));
    // Twenty-one hourly steps leave the check one hour away, so still no request.
    for (int hour = 0; hour < 21; ++hour)
        clock.advance(std::chrono::hours(1));
    test::settle(20);
    EXPECT_EQ(feedRequests(), 0);
    // An unparsable feed makes the check at hour 22 fail.
    serveFeed(QByteArray("not a feed"));
    ASSERT_TRUE(advanceUntilChecked(1, std::chrono::hours(1)));

    // A failed check is tried again an hour later, not a day later.
    serveFeed();
    // The retry comes one hour after the failure.
    ASSERT_TRUE(advanceUntilChecked(2, std::chrono::hours(1)));
    ASSERT_TRUE(test::waitUntil([this] { return !found.empty(); }));
    // After the successful check, the stored last-check time equals the current clock.
    EXPECT_EQ(QDateTime::fromString(defaults->string(Updates::lastCheckKey), Qt::ISODateWithMs), clock.now());

    // The clock is set back three days: the schedule counts a day from the new now instead of
    // waiting for the old date to come round again.
    clock.setWall(clock.now().addDays(-3));
    clock.advance(std::chrono::hours(1));
    test::settle(20);
    EXPECT_EQ(updates->due(), clock.now().addSecs(24 * 3600));

    // A computer that slept through the due time (the wall clock jumped, the monotonic one did
    // not) checks within the hour after waking.
    serveFeed();
    // Only the wall clock jumps two days ahead, as after a sleep; within Updates::longestNap of
    // monotonic time the third check must go out.
    clock.setWall(clock.now().addDays(2));
    ASSERT_TRUE(advanceUntilChecked(3, Updates::longestNap));
}

TEST_F(UpdatesHarness, InstallDownloadsVerifiesAndHandsThePackageOver)
{
    make();
    updates->start();
    serveFeed();
    serveDownload(payload);
    checkByHand();
    ASSERT_EQ(updates->phase(), Phase::Found);

    std::vector<qint64> progress;
    // Records the received byte count each time the updater reports a change during Downloading,
    // to check that progress only grows and ends at the full size.
    QObject::connect(updates.get(), &Updates::changed, updates.get(), [&] {
        if (updates->phase() == Phase::Downloading)
            progress.push_back(updates->received());
    });
    updates->install();
    EXPECT_FALSE(updates->state()->canCheck()) << "no check while the download runs";
    // On failure the assertion prints the updater's problem text.
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Installed; }))
        << updates->problem().toStdString();

    ASSERT_EQ(installer.files.size(), 1u);
    const QFileInfo file(installer.files.front());
    // The package keeps the file name from the feed's download address.
    EXPECT_EQ(file.fileName(), QStringLiteral("vostrelo_1.4.2_amd64.deb"));
    EXPECT_EQ(installer.contents, payload);
    const QFileInfo folder(file.absolutePath());
    // Masks to Qt's four permission groups; the download folder must grant read, write and execute
    // only to the owner, with no group or other bits.
    EXPECT_EQ(folder.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), payload.size());
    EXPECT_TRUE(updates->state()->canCheck());

    bool restarted = false;
    updates->setRestart([&] { restarted = true; });
    // restart() runs the hook installed with setRestart instead of a real restart.
    updates->restart();
    EXPECT_TRUE(restarted);
}

TEST_F(UpdatesHarness, InstallRefusesADownloadTheFeedOrTheKeyDoesNotVouchFor)
{
    // A second test key; its signature over the genuine payload matches in size and hash but not
    // in signer, so only the signature check can refuse it.
    const test::TestReleaseKey stranger;
    QByteArray tampered = payload;
    // Flipping one bit of byte 1000 keeps the size the same, so only the hash comparison can catch
    // the change.
    tampered[1000] = char(tampered[1000] ^ 0x20);
    struct Row {
        const char* name;
        std::function<void(test::FeedFields&)> spoilFeed;
        QByteArray served;
        bool cutOff = false;
        UpdateError::Kind problem;
    };
    const std::vector<Row> rows = {
        {"signed by another key",
         [&](auto& f) { f.signature = QString::fromLatin1(stranger.sign(payload).toBase64()); }, payload,
         false, UpdateError::Kind::BadSignature},
        {"a feed that promises more than comes", [&](auto& f) { f.size = payload.size() + 10; }, payload,
         false, UpdateError::Kind::WrongSize},
        {"a feed that promises less than comes", [&](auto& f) { f.size = payload.size() - 10; }, payload,
         false, UpdateError::Kind::WrongSize},
        {"bytes changed on the way", [](auto&) {}, tampered, false, UpdateError::Kind::WrongHash},
        {"a download cut off midway", [](auto&) {}, payload, true, UpdateError::Kind::Unavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearScripts();
        test::FeedFields spoiled = fields;
        row.spoilFeed(spoiled);
        serveFeed(spoiled.json());
        if (row.cutOff) {
            // The cut-off reply starts sending the genuine payload but ends early, which the
            // updater reports as Unavailable.
            FakeHostedService::Reply cut = FakeHostedService::cutOff();
            cut.body = row.served;
            service.script("GET", QLatin1String(downloadPath), cut);
        } else {
            serveDownload(row.served);
        }
        // Cleared each row, so the check below sees only what this row's download delivered.
        installer.files.clear();
        make();
        updates->start();
        checkByHand();
        ASSERT_EQ(updates->phase(), Phase::Found);
        updates->install();
        ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Failed; }));
        EXPECT_EQ(updates->problem(), UpdateError(row.problem).message());
        EXPECT_TRUE(installer.files.empty()) << "nothing refused reaches the installer";
        // A refused download leaves no file in the download folder; on failure the message lists
        // what remained.
        EXPECT_TRUE(downloadFolderEntries().isEmpty()) << downloadFolderEntries().join(u' ').toStdString();
        EXPECT_TRUE(updates->state()->canCheck());
        updates.reset();
        test::settle(10);
    }
}

TEST_F(UpdatesHarness, InstallerOutcomesAndTheReleasePageForOtherCopies)
{
    // The desktop's installer shows the package; the user declines the password prompt; the
    // installer fails.
    struct Row {
        const char* name;
        PackageInstaller::Outcome outcome;
        bool fails;
        Phase phase;
    };
    // Cancelled brings the updater back to Found, so "Install" can be tried again; Installed
    // together with fails ends in Failed with the InstallFailed message.
    const std::vector<Row> rows = {
        {"opened by the desktop", PackageInstaller::Outcome::Opened, false, Phase::Opened},
        {"declined", PackageInstaller::Outcome::Cancelled, false, Phase::Found},
        {"failed", PackageInstaller::Outcome::Installed, true, Phase::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearScripts();
        serveFeed();
        serveDownload(payload);
        installer.outcome = row.outcome;
        installer.fails = row.fails;
        make();
        updates->start();
        checkByHand();
        updates->install();
        // Waits for both the package handover and the end of the busy period before the phase is
        // compared.
        ASSERT_TRUE(
            test::waitUntil([&] { return !installer.files.empty() && updates->state()->canCheck(); }));
        ASSERT_TRUE(test::waitUntil([&] { return updates->phase() == row.phase; }));
        if (row.fails) {
            EXPECT_EQ(updates->problem(), UpdateError(UpdateError::Kind::InstallFailed).message());
        }
        installer.files.clear();
        updates.reset();
        test::settle(10);
    }

    // A copy the package manager did not install is updated from the release page.
    service.clearScripts();
    // The download count from the earlier rows is kept, to show that this round adds none.
    const int downloads = service.count("GET", QLatin1String(downloadPath));
    serveFeed();
    updates = std::make_unique<Updates>(clock, *defaults, browser, installer, [&] {
        Updates::Setup s = setup(feedUrl());
        // An executable inside a build tree is not one PackageInstaller handles, so install()
        // opens the release notes page in the browser and returns to Idle.
        s.executable = dir.filePath(QStringLiteral("build/src/app/vostrelo"));
        return s;
    }());
    updates->start();
    checkByHand();
    updates->install();
    EXPECT_EQ(updates->phase(), Phase::Idle);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened.front(), QUrl(fields.notes));
    EXPECT_EQ(service.count("GET", QLatin1String(downloadPath)), downloads);
}

TEST_F(UpdatesHarness, LaterDuringTheDownloadStopsItAndLeavesNothing)
{
    make();
    updates->start();
    serveFeed();
    checkByHand();
    service.setHold("GET", QLatin1String(downloadPath), true);
    updates->install();
    ASSERT_TRUE(test::waitUntil([this] { return service.heldCount() == 1; }));
    updates->later();
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() == Phase::Idle; }));
    EXPECT_TRUE(downloadFolderEntries().isEmpty());
    EXPECT_TRUE(installer.files.empty());
    EXPECT_TRUE(updates->state()->canCheck());
    // Releases the request still held at the service, so nothing is left waiting when the test
    // ends.
    service.setHold("GET", QLatin1String(downloadPath), false);
    service.releaseHeld();
}

TEST_F(UpdatesHarness, AnUpdaterGoneMidDownloadLeavesNothingBehind)
{
    make();
    updates->start();
    serveFeed();
    checkByHand();
    service.setHold("GET", QLatin1String(downloadPath), true);
    updates->install();
    ASSERT_TRUE(test::waitUntil([this] { return service.heldCount() == 1; }));
    // Destroying the updater while its download is held must still remove the partial file from
    // the download folder.
    updates.reset();
    test::settle(20);
    EXPECT_TRUE(downloadFolderEntries().isEmpty());
    EXPECT_TRUE(installer.files.empty());
    service.setHold("GET", QLatin1String(downloadPath), false);
    service.releaseHeld();
}

TEST(PackageInstaller, DownloadsOnlyDebianPackagesForPackagedCopies)
{
    UpdateRelease deb;
    deb.download = QUrl(QStringLiteral("https://vostrelo.app/d/vostrelo_1.4.2_amd64.deb"));
    UpdateRelease appImage;
    appImage.download = QUrl(QStringLiteral("https://vostrelo.app/d/Vostrelo-1.4.2.AppImage"));
    struct Row {
        const char* name;
        const UpdateRelease& release;
        QString executable;
        bool handled;
    };
    // Only a .deb release paired with an executable under /usr or /opt is handled; /usr/local,
    // build trees, paths that climb out through "..", and other package types are not.
    const std::vector<Row> rows = {
        {"a package in /usr", deb, QStringLiteral("/usr/bin/vostrelo"), true},
        {"a package in /opt", deb, QStringLiteral("/opt/vostrelo/bin/vostrelo"), true},
        {"a hand-built copy in /usr/local", deb, QStringLiteral("/usr/local/bin/vostrelo"), false},
        {"a build tree", deb, QStringLiteral("/home/ada/src/vostrelo/build/vostrelo"), false},
        {"a path that only looks like /usr", deb, QStringLiteral("/usr/../home/ada/vostrelo"), false},
        {"not a package", appImage, QStringLiteral("/usr/bin/vostrelo"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PackageInstaller::handles(row.release, row.executable), row.handled);
    }
}

// The desktop or a script asks the running copy over the session bus: the same as the panel's
// button, the window opens with the answer, and the phase reads as the window shows it.
TEST_F(UpdatesHarness, CheckFromTheSessionBusOpensTheWindow)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The test needs a session bus and stops here without one.
    ASSERT_TRUE(bus.isConnected());
    make();
    serveFeed();
    UpdatesService published(*updates);
    ASSERT_TRUE(published.publish(bus));
    const auto call = [&](const char* method) {
        // Asynchronous and sent to this connection's own name, with waitUntil keeping the event
        // loop running, so this process can answer the call it made to itself.
        QDBusPendingCall pending = bus.asyncCall(QDBusMessage::createMethodCall(
            bus.baseService(), UpdatesService::path, UpdatesService::interface, QLatin1String(method)));
        EXPECT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
        EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
        return pending.reply();
    };
    const auto phase = [&] {
        const QDBusMessage reply = call("Phase");
        // Phase answers with a string in its first argument; a reply without arguments reads as
        // empty.
        return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    };

    // Before start nothing checks, from the bus either.
    call("CheckNow");
    test::settle(20);
    EXPECT_EQ(feedRequests(), 0);
    EXPECT_EQ(phase(), QStringLiteral("idle"));

    updates->start();
    call("CheckNow");
    ASSERT_TRUE(test::waitUntil([&] { return updates->phase() == Phase::Found; }));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_EQ(phase(), QStringLiteral("found"));
    // A bus check behaves like one the user started: one window, the release in Found, and nothing
    // left marked ready.
    EXPECT_EQ(updates->state()->ready(), std::nullopt);
}

} // namespace
