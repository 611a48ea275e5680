// The sharing controller with a real server on loopback, an in-memory secret store and user
// defaults in a temporary file.
#include "LinkTestSupport.h"
#include "SharedManualClock.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "link/MacSharing.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test::Phone;

// Each test builds its own MacSharing over a manual clock, a defaults file in a fresh temporary
// directory and an in-memory secret store. The factory passed to MacSharing records each server it
// builds, so tests can reach that server's port.
class MacSharingTest : public ::testing::Test {
protected:
    // Time moves only when a test advances it, so the 36-second staleness case is reached without
    // waiting.
    test::SharedManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    MemorySecretStore store;
    // Set by the factory each time MacSharing builds a LinkServer and null until then, so phoneFor
    // works only after sharing has been enabled or restored.
    LinkServer* server = nullptr;
    // Read when the factory runs, not when make is called, so a test can change it before enable
    // to make building the listener fail.
    QHostAddress bindAddress = QHostAddress::LocalHost;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Built here after the directory check, because an ASSERT in SetUp stops the test before
        // any defaults file is made.
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("defaults.conf")));
    }

    // restore tells the controller whether to resume from the stored enabled default and
    // credential when it is built. The lambda captures this, so it sees the fixture's current
    // bindAddress whenever a server is built.
    std::unique_ptr<MacSharing> make(bool restore)
    {
        return std::make_unique<MacSharing>(clock, *defaults, store, restore, [this] {
            auto s = std::make_unique<LinkServer>(clock, bindAddress);
            server = s.get();
            return s;
        });
    }

    // The credential saved under the controller's role, or nullopt when none can be loaded.
    std::optional<LinkCredential> stored() { return LinkKeychain::load(store, MacSharing::role); }

    static QString status(const MacSharing& sharing)
    {
        // The section header's word.
        if (!sharing.enabled())
            return QStringLiteral("Off");
        // Any peer count of one or more reads as Connected; zero reads as Waiting.
        return sharing.peers() < 1 ? QStringLiteral("Waiting") : QStringLiteral("Connected");
    }

    std::unique_ptr<Phone> phoneFor(const QString& code)
    {
        // The client decodes its credential from the code and dials the port of the most recently
        // built server.
        auto p = std::make_unique<Phone>(LinkCredential::fromCode(code), clock);
        p->connectTo(server->port());
        return p;
    }
};

TEST_F(MacSharingTest, StartsOffAndStaysOffWithoutTheDefault)
{
    // Restore is requested, but without the enabled default nothing starts and nothing is written
    // to the store.
    auto sharing = make(true);
    EXPECT_FALSE(sharing->enabled());
    EXPECT_EQ(sharing->detail(), QStringLiteral("Mac sharing is off"));
    EXPECT_EQ(sharing->peers(), 0);
    EXPECT_FALSE(sharing->code());
    EXPECT_TRUE(store.items.empty());
}

// The whole road: a shown code, a phone given that code, today's line, and the unavailable line
// once the day is more than 35 seconds old.
TEST_F(MacSharingTest, PhoneWithTheShownCodeReceivesTheDay)
{
    auto sharing = make(false);
    sharing->enable(true);
    ASSERT_TRUE(sharing->enabled());
    ASSERT_TRUE(sharing->code());
    // In this format a shown code is 84 characters long.
    EXPECT_EQ(sharing->code()->size(), 84);
    EXPECT_TRUE(defaults->boolean(MacSharing::enabledKey));
    EXPECT_FALSE(defaults->boolean(MacSharing::rotateRequiredKey));
    // The shown code decodes to the very credential that was saved, so the code and the stored
    // item always describe the same key.
    EXPECT_EQ(stored(), LinkCredential::fromCode(*sharing->code()));
    // The server reports its state from its own thread, so the detail becomes the waiting text
    // only after a delay.
    ASSERT_TRUE(test::waitUntil([&] { return sharing->detail() == LinkServer::waitingText; }));
    EXPECT_EQ(status(*sharing), QStringLiteral("Waiting"));

    sharing->publish(test::sampleDay());
    auto phone = phoneFor(*sharing->code());
    ASSERT_TRUE(phone->waitForLines(1));
    ASSERT_EQ(phone->snapshots.size(), 1u);
    const LinkSnapshot& day = phone->snapshots[0];
    // validate receives the clock's current time in milliseconds, so it checks the snapshot
    // against the moment it was received.
    EXPECT_NO_THROW(day.validate(double(clock.now().toMSecsSinceEpoch())));
    EXPECT_EQ(day.minutes, 95.5);
    EXPECT_EQ(day.limit, 120);
    EXPECT_EQ(day.tokens, 1234567.0);
    ASSERT_TRUE(test::waitUntil([&] { return sharing->peers() == 1; }));
    EXPECT_EQ(sharing->detail(), LinkServer::connectedText);
    EXPECT_EQ(status(*sharing), QStringLiteral("Connected"));

    // The feed stops publishing; a phone arriving 36 s later learns there is nothing current.
    clock.advanceSeconds(36);
    // After 36 seconds on the manual clock, the last published day is more than 35 seconds old. A
    // newly connecting phone therefore gets the unavailable line and no snapshot.
    auto late = phoneFor(*sharing->code());
    ASSERT_TRUE(late->waitForLines(1));
    // Received lines are kept without their newline, so one is appended before comparing with
    // unavailableLine.
    EXPECT_EQ(late->lines[0] + '\n', LinkSnapshot::unavailableLine);
    EXPECT_EQ(late->unavailable, 1);
}

TEST_F(MacSharingTest, DayOutsideTheFormatIsPublishedAsNoSnapshot)
{
    auto sharing = make(false);
    sharing->enable(true);
    Activity day = test::sampleDay();
    // An extra client entry puts the day outside what the snapshot format accepts. It goes out as
    // the unavailable line, and publishing does not fail.
    day.clients.push_back({QStringLiteral("gemini"), true});
    sharing->publish(day);
    auto phone = phoneFor(*sharing->code());
    ASSERT_TRUE(phone->waitForLines(1));
    EXPECT_EQ(phone->unavailable, 1);

    sharing->publish(test::sampleDay());
    // The same connected phone then gets the valid day as its second line, and nullopt sends the
    // unavailable line a second time.
    ASSERT_TRUE(phone->waitForLines(2));
    EXPECT_EQ(phone->snapshots.size(), 1u);
    sharing->publish(std::nullopt);
    ASSERT_TRUE(phone->waitForLines(3));
    EXPECT_EQ(phone->unavailable, 2);
}

TEST_F(MacSharingTest, PublishWhileOffChangesNothingVisibleButIsKept)
{
    auto sharing = make(false);
    int changes = 0;
    // Counts every change signal, so any visible change while sharing is off would show up as a
    // non-zero count.
    for (auto signal : {&MacSharing::enabledChanged, &MacSharing::detailChanged, &MacSharing::peersChanged,
                        &MacSharing::codeChanged})
        QObject::connect(sharing.get(), signal, [&] { ++changes; });
    sharing->publish(test::sampleDay());
    // Runs pending events, so queued signals would have been delivered before the count is
    // checked.
    test::settle();
    EXPECT_EQ(changes, 0);

    // The first phone after enabling gets that day at once.
    sharing->enable(true);
    // The day published while sharing was off was kept, so this phone's first line is a snapshot.
    auto phone = phoneFor(*sharing->code());
    ASSERT_TRUE(phone->waitForLines(1));
    EXPECT_EQ(phone->snapshots.size(), 1u);
}

TEST_F(MacSharingTest, RestoreResumesWithTheStoredCredentialAndHiddenCode)
{
    // Seeds the store and defaults as an earlier run would have left them.
    const LinkCredential saved = LinkCredential::generate();
    LinkKeychain::save(store, MacSharing::role, saved);
    defaults->setValue(MacSharing::enabledKey, true);

    auto sharing = make(true);
    EXPECT_TRUE(sharing->enabled());
    // Restore resumes sharing but keeps the code hidden until showCode is called.
    EXPECT_FALSE(sharing->code());
    EXPECT_EQ(status(*sharing), QStringLiteral("Waiting"));
    sharing->showCode();
    EXPECT_EQ(sharing->code(), saved.code());
    // Showing the code leaves the stored credential as it was.
    EXPECT_EQ(stored(), saved);
}

TEST_F(MacSharingTest, RestoreWithTheItemDeletedByHandMakesANewCredential)
{
    // The enabled default is set but the store is empty. Restore then makes and saves a fresh
    // credential instead of staying off.
    defaults->setValue(MacSharing::enabledKey, true);
    auto sharing = make(true);
    EXPECT_TRUE(sharing->enabled());
    ASSERT_TRUE(stored());
    sharing->showCode();
    EXPECT_EQ(sharing->code(), stored()->code());
}

TEST_F(MacSharingTest, RevokeThenEnableShowsADifferentCodeEvenIfDeletionFailed)
{
    auto sharing = make(false);
    sharing->enable(true);
    const QString first = *sharing->code();
    auto phone = phoneFor(first);
    ASSERT_TRUE(phone->waitForLines(1));

    // With removal refused, revoke still turns sharing off and clears the enabled default. It sets
    // rotateRequiredKey so the next enable cannot reuse the key left in the store.
    store.failRemove = true;
    sharing->revoke();
    EXPECT_FALSE(sharing->enabled());
    EXPECT_FALSE(sharing->code());
    EXPECT_FALSE(defaults->boolean(MacSharing::enabledKey));
    EXPECT_TRUE(defaults->boolean(MacSharing::rotateRequiredKey));
    EXPECT_EQ(sharing->detail(), LinkError::storage().description());
    // Revoking closes the connection of the already-paired phone.
    ASSERT_TRUE(phone->waitForClose());
    // The server's later "off" report, from its own thread, does not hide the failure.
    test::pump(std::chrono::milliseconds(300));
    EXPECT_EQ(sharing->detail(), LinkError::storage().description());
    EXPECT_EQ(sharing->peers(), 0);
    EXPECT_EQ(status(*sharing), QStringLiteral("Off"));

    store.failRemove = false;
    sharing->enable(true);
    ASSERT_TRUE(sharing->code());
    // Because rotateRequiredKey was set, enable makes a new credential even though the old one is
    // still stored, then clears the flag.
    EXPECT_NE(*sharing->code(), first);
    EXPECT_EQ(stored()->code(), *sharing->code());
    EXPECT_FALSE(defaults->boolean(MacSharing::rotateRequiredKey));

    // The old code no longer opens the link.
    auto old = phoneFor(first);
    // A phone holding the old code is closed without ever becoming ready.
    ASSERT_TRUE(old->waitForClose());
    EXPECT_FALSE(old->ready);
}

// The server's reports of the start are still on their way when the user revokes at once: they
// must not overwrite what the revoke said, nor describe sharing as waiting while it is off.
TEST_F(MacSharingTest, ReportsFromBeforeARevokeDoNotOverwriteIt)
{
    // Runs once with a working store and once with removal refused. The store is reset on each
    // pass so the second run starts without the first run's item or flags.
    for (const bool deletionFails : {false, true}) {
        SCOPED_TRACE(deletionFails ? "deletion fails" : "deletion works");
        store = MemorySecretStore();
        auto sharing = make(false);
        sharing->enable(true);
        // Set only after enable, so just the revoke's deletion is affected.
        store.failRemove = deletionFails;
        sharing->revoke();
        // The start's reports and the stop's arrive from the server's thread a moment later.
        if (deletionFails)
            test::pump(std::chrono::milliseconds(300));
        else
            EXPECT_TRUE(test::waitUntil([&] { return sharing->detail() == LinkServer::offText; }));
        // A further settle gives straggling reports time to arrive before the checks.
        test::settle(20);
        EXPECT_EQ(sharing->detail(),
                  deletionFails ? LinkError::storage().description() : LinkServer::offText);
        EXPECT_EQ(sharing->peers(), 0);
    }
}

TEST_F(MacSharingTest, RevokeDeletesTheItemAndReportsOff)
{
    auto sharing = make(false);
    sharing->enable(false);
    sharing->revoke();
    // Revoke deletes the stored credential, so the later showCode has no code to show.
    EXPECT_FALSE(stored());
    ASSERT_TRUE(test::waitUntil([&] { return sharing->detail() == LinkServer::offText; }));
    sharing->showCode();
    EXPECT_FALSE(sharing->code()) << "no credential after a revoke";
}

TEST_F(MacSharingTest, HideAndShowKeepThePhoneConnected)
{
    auto sharing = make(false);
    sharing->enable(true);
    const QString code = *sharing->code();
    auto phone = phoneFor(code);
    ASSERT_TRUE(test::waitUntil([&] { return sharing->peers() == 1; }));

    // Hiding and showing only change what code() returns; the server and the phone's connection
    // stay up.
    sharing->hideCode();
    EXPECT_FALSE(sharing->code());
    sharing->showCode();
    EXPECT_EQ(sharing->code(), code);
    sharing->publish(test::sampleDay());
    // The phone connected before any day was published, so the published day arrives as its second
    // line.
    ASSERT_TRUE(phone->waitForLines(2));
    EXPECT_FALSE(phone->closed);
    EXPECT_EQ(sharing->peers(), 1);
}

TEST_F(MacSharingTest, FailuresLeaveSharingOffWithTheirSentence)
{
    // Each row sets up one failure before enable and gives the sentence the detail must begin
    // with.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<QString()> expected;
    };
    const std::vector<Row> rows = {
        {"store locked", [&] { store.failLoad = true; }, [] { return LinkError::storage().description(); }},
        {"store refuses the write", [&] { store.failSave = true; },
         [] { return LinkError::storage().description(); }},
        {"damaged stored credential",
         [&] {
             // Puts an item in the store whose payload does not load as a credential, which must
             // count as a storage failure.
             store.items[{LinkKeychain::service, MacSharing::role}] = {QStringLiteral("x"),
                                                                       QByteArray("{\"id\":1}")};
         },
         [] { return LinkError::storage().description(); }},
        {"listener cannot be made", [&] { bindAddress = QHostAddress(QStringLiteral("192.0.2.1")); },
         [] { return QStringLiteral("The listener for your iPhone could not be created"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Resets the store, the bind address and the enabled default, so each row starts from the
        // same state.
        store = MemorySecretStore();
        bindAddress = QHostAddress::LocalHost;
        defaults->remove(MacSharing::enabledKey);
        row.arrange();
        auto sharing = make(false);
        sharing->enable(true);
        EXPECT_FALSE(sharing->enabled());
        EXPECT_FALSE(sharing->code());
        // A prefix match, so the detail may carry more text after the sentence.
        EXPECT_TRUE(sharing->detail().startsWith(row.expected())) << sharing->detail().toStdString();
        // A failed start never writes the enabled default.
        EXPECT_FALSE(defaults->boolean(MacSharing::enabledKey));
    }
}

} // namespace
