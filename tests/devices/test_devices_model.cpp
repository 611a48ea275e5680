// The devices model against the fake hosted service, writing real files in a temporary home.

#include "DevicesHarness.h"

#include "tools/LocalTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace test;

namespace {

using DevicesModelTest = DevicesHarness;

TEST_F(DevicesModelTest, StatesBeforeAndAfterTheFirstFetch)
{
    // The claude file holds a key minted on this account, so after the fetch it matches a hosted
    // device.
    write(QStringLiteral(".claude/settings.json"),
          QStringLiteral(R"({"env":{"OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer %1"}})")
              .arg(accountKey("claude"))
              .toUtf8());
    // The codex file holds a key that the account never minted.
    write(QStringLiteral(".codex/config.toml"),
          QStringLiteral("[otel]\nheaders = { Authorization = \"Bearer %1\" }\n").arg(foreignKey()).toUtf8());
    // An app bundle folder alone, with no key, is what antigravity has on disk.
    QDir().mkpath(home.filePath(QStringLiteral("Applications/Antigravity.app")));

    model->reset();
    // Scanned but not yet fetched: keyed tools are only ready.
    service.setHold("GET", QStringLiteral("/v1/devices"), true);
    bool done = false;
    // The model and flag come in as parameters, not captures, because the temporary lambda and its
    // captures die while the coroutine is still suspended.
    [](DevicesModel& m, bool& d) -> QCoro::Task<> {
        co_await m.refresh(true);
        d = true;
    }(*model, done);
    // One held request means the fetch has reached the service and is waiting.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    EXPECT_EQ(model->state(QStringLiteral("claude")), DevicesModel::ToolState::Ready);
    EXPECT_EQ(model->state(QStringLiteral("codex")), DevicesModel::ToolState::Ready);
    // Before the list arrives, no key can be judged foreign.
    EXPECT_TRUE(model->mismatched().isEmpty());
    EXPECT_FALSE(model->loaded());

    service.setHold("GET", QStringLiteral("/v1/devices"), false);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(model->loaded());
    EXPECT_EQ(model->state(QStringLiteral("claude")), DevicesModel::ToolState::Connected);
    // After the fetch, a key from the account is Connected and a foreign key is Elsewhere;
    // antigravity, with no key, stays Ready and cursor is NotInstalled.
    EXPECT_EQ(model->state(QStringLiteral("codex")), DevicesModel::ToolState::Elsewhere);
    EXPECT_EQ(model->state(QStringLiteral("antigravity")), DevicesModel::ToolState::Ready);
    EXPECT_EQ(model->state(QStringLiteral("cursor")), DevicesModel::ToolState::NotInstalled);
    ASSERT_EQ(model->mismatched().size(), 1);
    EXPECT_EQ(model->mismatched().constFirst().client, QStringLiteral("codex"));
    // Exactly one hosted device is recognised as this machine: the one whose key the claude file
    // holds.
    const auto thisMac = std::count_if(model->list().begin(), model->list().end(),
                                       [&](const HostedDevice& d) { return model->isThisMac(d); });
    EXPECT_EQ(thisMac, 1);

    // Removing the claude device makes its local key point elsewhere.
    const auto claudeDevice = std::find_if(model->list().begin(), model->list().end(),
                                           [&](const HostedDevice& d) { return model->isThisMac(d); });
    // Once the device is removed, the claude file's key names no device on the account.
    test::run(model->remove(*claudeDevice));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->state(QStringLiteral("claude")), DevicesModel::ToolState::Elsewhere);
    // Now both claude and codex point elsewhere.
    EXPECT_EQ(model->mismatched().size(), 2);
}

TEST_F(DevicesModelTest, RefreshThrottleAndSignedOut)
{
    test::run(model->refresh(false));
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 1);
    // At 299 seconds a non-forced refresh is still held back by the throttle.
    clock.advanceSeconds(299);
    test::run(model->refresh(false));
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 1);
    // A forced refresh ignores the throttle.
    test::run(model->refresh(true));
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 2);

    // A failed fetch clears the throttle and keeps the list.
    clock.advanceSeconds(301);
    service.script("GET", QStringLiteral("/v1/devices"), FakeHostedService::Reply{500, ""});
    // This third fetch fails with a 500; loaded stays true because the earlier list is kept.
    test::run(model->refresh(false));
    EXPECT_TRUE(model->loaded());
    test::run(model->refresh(false));
    // The count of 4 shows the next non-forced refresh fetched at once, since the failure cleared
    // the throttle.
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 4);

    test::run(account->signOut());
    service.clearReceived();
    model->reset();
    // Signed out, not even a forced refresh asks the service.
    test::run(model->refresh(true));
    test::run(model->refresh(false));
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 0);
    EXPECT_FALSE(model->loaded());
}

TEST_F(DevicesModelTest, ConnectWritesTheMintedSetupOnceAndAsksForARestart)
{
    // The user's own settings, which must survive the connect.
    write(QStringLiteral(".claude/settings.json"), R"({"model":"opus","env":{"MINE":"1"}})");
    write(QStringLiteral(".gemini/config/hooks.json"), R"({"hooks":{}})");
    // The .codex folder has no config.toml, so connecting creates the file and has no old file to
    // back up.
    QDir().mkpath(home.filePath(QStringLiteral(".codex")));

    for (const QString& client :
         {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("antigravity")}) {
        SCOPED_TRACE(client.toStdString());
        test::run(model->connect(client));
        EXPECT_FALSE(model->busy());
        EXPECT_FALSE(model->problem()) << model->problem().value_or(QString()).toStdString();
        EXPECT_EQ(model->state(client), DevicesModel::ToolState::Connected);
    }
    // Each connected tool is listed once, in the order it was connected.
    EXPECT_EQ(model->restart(), (QStringList{QStringLiteral("claude"), QStringLiteral("codex"),
                                             QStringLiteral("antigravity")}));
    // Claude gets its own phrase; the tools to reopen are joined with "and" after it.
    EXPECT_EQ(DevicesModel::restartNote(model->restart()),
              QStringLiteral(
                  "To start reporting, start a new Claude Code session, and reopen Codex and Antigravity. "
                  "Windows already open won't report until then."));

    // The user's own settings survive, the old file is kept once, the codex file is new.
    const auto claude = nlohmann::json::parse(read(QStringLiteral(".claude/settings.json")).toStdString());
    EXPECT_EQ(claude["model"], "opus");
    EXPECT_EQ(claude["env"]["MINE"], "1");
    // The backup holds the file byte for byte as it was before the first connect.
    EXPECT_EQ(read(QStringLiteral(".claude/settings.json.before-vostrelo")),
              QByteArray(R"({"model":"opus","env":{"MINE":"1"}})"));
    EXPECT_TRUE(read(QStringLiteral(".codex/config.toml")).contains("[otel]"));
    EXPECT_FALSE(exists(QStringLiteral(".codex/config.toml.before-vostrelo")));
    // Each of the three connects minted one device.
    EXPECT_EQ(service.devices().size(), 3);

    // Connecting again keeps one restart entry.
    test::run(model->connect(QStringLiteral("claude")));
    // Connecting claude again leaves a single restart entry for it.
    EXPECT_EQ(model->restart().count(QStringLiteral("claude")), 1);
}

TEST_F(DevicesModelTest, ARefusalAfterMintingTakesTheDeviceBack)
{
    // The tool already exports to another endpoint, which connect must not overwrite.
    const QByteArray foreign = R"({"env":{"OTEL_EXPORTER_OTLP_ENDPOINT":"https://telemetry.example.com"}})";
    write(QStringLiteral(".claude/settings.json"), foreign);
    test::run(model->connect(QStringLiteral("claude")));
    EXPECT_EQ(
        model->problem(),
        QStringLiteral(
            "Claude Code already sends its usage to another service, so Vostrelo left its settings alone."));
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->restart().isEmpty());
    // A refusal leaves the file untouched and writes no backup.
    EXPECT_EQ(read(QStringLiteral(".claude/settings.json")), foreign);
    EXPECT_FALSE(exists(QStringLiteral(".claude/settings.json.before-vostrelo")));
    // The device minted before the refusal is deleted after connect returns, so the test waits for
    // the list to empty.
    ASSERT_TRUE(waitUntil([&] { return service.devices().isEmpty(); }))
        << "the minted device stays on the account";
}

TEST_F(DevicesModelTest, MintingFailuresAndIgnoredRequests)
{
    service.script("POST", QStringLiteral("/v1/devices"),
                   FakeHostedService::Reply{409, R"({"error":"device_limit"})"});
    test::run(model->connect(QStringLiteral("codex")));
    // A 409 carrying device_limit becomes a sentence for the user instead of a raw error.
    EXPECT_EQ(model->problem(),
              QStringLiteral("This account already has 10 connected IDEs. Remove one first."));
    // A failed mint writes no file.
    EXPECT_FALSE(exists(QStringLiteral(".codex/config.toml")));

    // Not a connectable client: nothing happens at all.
    service.clearReceived();
    test::run(model->connect(QStringLiteral("cursor")));
    EXPECT_TRUE(service.received().isEmpty());
    // Cursor cannot be connected, and the earlier problem is left as it was.
    EXPECT_TRUE(model->problem());

    // While one operation runs, others are ignored and the problem stays as it is.
    service.setHold("POST", QStringLiteral("/v1/devices"), true);
    bool done = false;
    [](DevicesModel& m, bool& d) -> QCoro::Task<> {
        const QString codex = QStringLiteral("codex");
        co_await m.connect(codex);
        d = true;
    }(*model, done);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    // busy names the client whose operation is in flight.
    EXPECT_EQ(model->busy(), QStringLiteral("codex"));
    test::run(model->connect(QStringLiteral("claude")));
    test::run(model->remove(HostedDevice{QStringLiteral("0e9c7c2b-2c55-4d2a-9d8b-5c1f0a3b2e11"),
                                         QStringLiteral("codex"),
                                         QStringLiteral("x"),
                                         {},
                                         {},
                                         {}}));
    // Neither the second connect nor the remove reached the service while codex held the model.
    EXPECT_EQ(service.count("POST", QStringLiteral("/v1/devices")), 1);
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/v1/devices")), 0);
    service.setHold("POST", QStringLiteral("/v1/devices"), false);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(model->busy());
}

TEST_F(DevicesModelTest, ReconnectSwapsTheKeyInPlace)
{
    // The foreign key appears twice, once in the header and once in a comment, and both copies
    // must be swapped.
    const QByteArray before =
        QStringLiteral("# mine\n[otel]\nheaders = { Authorization = \"Bearer %1\" }\n# %1 again\n")
            .arg(foreignKey())
            .toUtf8();
    write(QStringLiteral(".codex/config.toml"), before);
    test::run(model->refresh(true));
    // A forced refresh fetches the list, which marks the codex key as foreign.
    ASSERT_EQ(model->state(QStringLiteral("codex")), DevicesModel::ToolState::Elsewhere);

    test::run(model->reconnect(model->mismatched().constFirst()));
    EXPECT_FALSE(model->problem());
    EXPECT_EQ(model->state(QStringLiteral("codex")), DevicesModel::ToolState::Connected);
    const QByteArray after = read(QStringLiteral(".codex/config.toml"));
    // No copy of the foreign key remains, and the text before the key is kept as it was.
    EXPECT_FALSE(after.contains(foreignKey().toUtf8()));
    EXPECT_TRUE(after.startsWith("# mine\n[otel]\nheaders"));
    EXPECT_EQ(model->restart(), QStringList{QStringLiteral("codex")});

    // The file changed under us: the new key is taken back and the file stays as the user left it.
    const LocalTool stale = model->local().constFirst();
    write(QStringLiteral(".codex/config.toml"), "# rewritten by hand\n");
    const int devicesBefore = service.devices().size();
    // The model finds that the file no longer matches the record, refuses, and deletes the device
    // it just minted.
    test::run(model->reconnect(stale));
    EXPECT_EQ(model->problem(), QStringLiteral("Codex's settings changed. Try again."));
    EXPECT_EQ(read(QStringLiteral(".codex/config.toml")), QByteArray("# rewritten by hand\n"));
    // The device count falls back to what it was before the reconnect.
    ASSERT_TRUE(waitUntil([&] { return service.devices().size() == devicesBefore; }));
}

TEST_F(DevicesModelTest, SilentUpgradeRewritesAStaleFileOncePerReset)
{
    // Connected with an old template: a setting the current template no longer has.
    const QString key = accountKey("claude");
    // An extra metric interval that the current template lacks marks this file as written from an
    // old template.
    write(
        QStringLiteral(".claude/settings.json"),
        QStringLiteral(
            R"({"env":{"OTEL_EXPORTER_OTLP_HEADERS":"Authorization=Bearer %1","OTEL_METRIC_EXPORT_INTERVAL":"5"}})")
            .arg(key)
            .toUtf8());
    test::run(model->refresh(true));
    // The forced refresh rewrote the file silently and reports claude as updated.
    EXPECT_EQ(model->updated(), QStringList{QStringLiteral("claude")});
    const QByteArray upgraded = read(QStringLiteral(".claude/settings.json"));
    EXPECT_TRUE(upgraded.contains(key.toUtf8()));
    // Counts /v1/setup calls so that later refreshes can be shown not to ask again.
    const int setupCalls = service.count("GET", QStringLiteral("/v1/setup"));

    // Up to date now: further refreshes neither ask again nor rewrite, until a reset.
    const QDateTime modified =
        QFileInfo(home.filePath(QStringLiteral(".claude/settings.json"))).lastModified();
    test::run(model->refresh(true));
    // Once up to date, a refresh neither fetches the template nor rewrites the file.
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/setup")), setupCalls);
    model->reset();
    test::run(model->refresh(true));
    // After a reset the template is fetched once more.
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/setup")), setupCalls + 1);
    EXPECT_TRUE(model->updated().isEmpty()) << "an up-to-date file is not rewritten";
    // The unchanged modification time shows the up-to-date file was not written again.
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral(".claude/settings.json"))).lastModified(), modified);
    EXPECT_EQ(read(QStringLiteral(".claude/settings.json")), upgraded);
}

TEST(DevicesModelStatic, RestartNoteAndMismatched)
{
    const std::vector<std::pair<QStringList, std::optional<QString>>> rows = {
        {{}, std::nullopt},
        {{QStringLiteral("claude")},
         QStringLiteral("To start reporting, start a new Claude Code session. Windows already open won't "
                        "report until then.")},
        {{QStringLiteral("codex")},
         QStringLiteral("To start reporting, reopen Codex. Windows already open won't report until then.")},
        {{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("antigravity")},
         QStringLiteral(
             "To start reporting, start a new Claude Code session, and reopen Codex and Antigravity. Windows "
             "already open won't report until then.")},
    };
    for (const auto& [clients, note] : rows) {
        SCOPED_TRACE(clients.join(QLatin1Char(',')).toStdString());
        // An empty list has no note; a single tool gets a one-part sentence.
        EXPECT_EQ(DevicesModel::restartNote(clients), note);
    }
    const LocalTool a{QStringLiteral("claude"), QStringLiteral("/a"), QStringLiteral("aaaaaaaaaaaa")};
    const LocalTool b{QStringLiteral("codex"), QStringLiteral("/b"), QStringLiteral("bbbbbbbbbbbb")};
    const HostedDevice knowsA{QStringLiteral("id"),
                              QStringLiteral("claude"),
                              QStringLiteral("l"),
                              QStringLiteral("aaaaaaaaaaaa"),
                              {},
                              {}};
    const HostedDevice noPrefix{
        QStringLiteral("id2"), QStringLiteral("codex"), QStringLiteral("l"), std::nullopt, {}, {}};
    // a's value equals knowsA's, so a matches; b's only device has none, so b alone is mismatched.
    EXPECT_EQ(DevicesModel::mismatched({a, b}, {knowsA, noPrefix}), QList<LocalTool>{b});
    // With no hosted devices, every local tool is mismatched.
    EXPECT_EQ(DevicesModel::mismatched({a, b}, {}), (QList<LocalTool>{a, b}));
}

} // namespace
