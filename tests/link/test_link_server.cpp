// The link server against real TLS-PSK peers on loopback: the phone-side client, raw sockets
// that misbehave, and, where it is installed, the openssl command-line client.
#include "LinkTestSupport.h"
#include "SharedManualClock.h"
#include "link/LinkServer.h"

#include <QDir>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using test::Phone;

// One report from the server's state callback. The defaulted equality lets waitForState compare
// the latest report with an expected one.
struct State {
    QString text;
    int peers;
    friend bool operator==(const State&, const State&) = default;
};

// Each test gets a fresh credential and a server listening on loopback. Every state report is
// appended to states in arrival order, so tests can wait for a given report or check that no new
// one came.
class LinkServerTest : public ::testing::Test {
protected:
    // Time moves only when a test calls advance, so handshake deadlines and staleness boundaries
    // can be hit to the millisecond.
    test::SharedManualClock clock;
    const LinkCredential credential = LinkCredential::generate();
    std::unique_ptr<LinkServer> server;
    std::vector<State> states;

    void SetUp() override
    {
        server = std::make_unique<LinkServer>(clock, QHostAddress::LocalHost);
        // The callback is set before start so that the first report, the waiting one, is recorded.
        server->setOnState([this](const QString& text, int peers) { states.push_back({text, peers}); });
        server->start(credential);
        // A port of 0 would mean nothing is listening.
        ASSERT_NE(server->port(), 0);
        // No DNS-SD daemon is reachable from a test: the listener waits, and serves all the same.
        ASSERT_TRUE(waitForState({LinkServer::waitingText, 0}));
    }

    void TearDown() override
    {
        // The server is destroyed before settle runs, while clock and states still exist for
        // anything it reports on the way out.
        server.reset();
        test::settle();
    }

    bool waitForState(const State& state)
    {
        // Only the latest report is compared, so intermediate reports may come and go. This
        // returns false if the match never appears.
        return test::waitUntil([&] { return !states.empty() && states.back() == state; });
    }

    std::unique_ptr<Phone> phone(const LinkCredential& with)
    {
        auto p = std::make_unique<Phone>(with, clock);
        p->connectTo(server->port());
        return p;
    }
    std::unique_ptr<Phone> phone() { return phone(credential); }

    // A phone whose handshake completed and whose first line arrived.
    std::unique_ptr<Phone> readyPhone()
    {
        auto p = phone();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(p->waitForLines(1));
        EXPECT_TRUE(p->ready);
        return p;
    }

    LinkSnapshot snapshotNow(double minutes = 95.5)
    {
        // Different minutes give snapshots that compare unequal, so tests can tell which publish a
        // phone saw. Each is stamped with the clock's current time.
        Activity day = test::sampleDay();
        day.minutes = minutes;
        return LinkSnapshot::capture(day, clock.now());
    }

    // Milliseconds since the epoch, as a double, the form validate takes.
    static double msOf(const QDateTime& t) { return double(t.toMSecsSinceEpoch()); }
};

TEST_F(LinkServerTest, PhoneBeforeAnyPublishGetsTheUnavailableLine)
{
    auto p = readyPhone();
    ASSERT_EQ(p->lines.size(), 1u);
    // Lines are stored without their trailing newline, so one is appended before comparing with
    // unavailableLine.
    EXPECT_EQ(p->lines[0] + '\n', LinkSnapshot::unavailableLine);
    EXPECT_EQ(p->unavailable, 1);
    // The peer is counted once its handshake has completed, so the count reads 1 here.
    EXPECT_TRUE(waitForState({LinkServer::connectedText, 1}));
}

TEST_F(LinkServerTest, PublishedDaysReachEveryPhoneAndGoStaleAfter35Seconds)
{
    const LinkSnapshot first = snapshotNow(10);
    server->publish(first);
    auto a = readyPhone();
    auto b = readyPhone();
    // Only the held summary has been sent so far, so each phone sees exactly one snapshot.
    ASSERT_EQ(a->snapshots.size(), 1u) << "the first line is the held summary";
    EXPECT_EQ(a->snapshots[0], first);
    EXPECT_TRUE(waitForState({LinkServer::connectedText, 2}));

    // Every update is one more line.
    const LinkSnapshot second = snapshotNow(20);
    server->publish(second);
    ASSERT_TRUE(a->waitForLines(2));
    ASSERT_TRUE(b->waitForLines(2));
    EXPECT_EQ(a->snapshots.back(), second);
    EXPECT_EQ(b->snapshots.back(), second);

    // The line is chosen at each send: a phone that arrives 35 s later still gets the day, one
    // that arrives a millisecond after that gets the unavailable line.
    clock.advance(Clock::Duration(35000));
    auto c = readyPhone();
    EXPECT_EQ(c->snapshots.size(), 1u);
    clock.advance(Clock::Duration(1));
    auto d = readyPhone();
    EXPECT_EQ(d->unavailable, 1);
    EXPECT_TRUE(d->snapshots.empty());

    // Clearing the summary reaches the phones as the unavailable line.
    server->publish(std::nullopt);
    ASSERT_TRUE(a->waitForLines(3));
    EXPECT_EQ(a->lines.back() + '\n', LinkSnapshot::unavailableLine);
}

TEST_F(LinkServerTest, SummaryOutlivesStopAndRestart)
{
    server->publish(snapshotNow());
    // Stopping must not drop the held summary: the phone connecting after the restart still
    // receives it.
    server->stop();
    ASSERT_TRUE(waitForState({LinkServer::offText, 0}));
    server->start(credential);
    ASSERT_TRUE(waitForState({LinkServer::waitingText, 0}));
    auto p = readyPhone();
    EXPECT_EQ(p->snapshots.size(), 1u);
}

TEST_F(LinkServerTest, StopDropsPhonesAndReportsOff)
{
    auto p = readyPhone();
    server->stop();
    ASSERT_TRUE(p->waitForClose());
    EXPECT_TRUE(waitForState({LinkServer::offText, 0}));
}

TEST_F(LinkServerTest, FifthConnectionIsClosedAtOnceWithoutAStatusChange)
{
    std::vector<std::unique_ptr<Phone>> phones;
    // The wait for four connected peers below relies on maxPeers being four.
    for (int i = 0; i < LinkServer::maxPeers; ++i)
        phones.push_back(readyPhone());
    ASSERT_TRUE(waitForState({LinkServer::connectedText, 4}));
    // The number of reports is taken here to prove that the rejected fifth connection adds none.
    const std::size_t reports = states.size();

    auto fifth = phone();
    ASSERT_TRUE(fifth->waitForClose());
    EXPECT_FALSE(fifth->ready);
    test::settle();
    EXPECT_EQ(states.size(), reports);

    // A slot frees when a phone leaves.
    phones.pop_back();
    ASSERT_TRUE(waitForState({LinkServer::connectedText, 3}));
    auto again = readyPhone();
    EXPECT_TRUE(again->ready);
}

TEST_F(LinkServerTest, PendingHandshakesCountTowardsTheLimit)
{
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // Plain TCP sockets never begin the TLS handshake, so each holds a slot until its deadline.
    // The server starts one clock sleep per pending handshake, so pendingSleeps reaching maxPeers
    // shows every slot is taken.
    for (int i = 0; i < LinkServer::maxPeers; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, server->port());
    }
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == LinkServer::maxPeers; }));
    auto p = phone();
    ASSERT_TRUE(p->waitForClose());
    EXPECT_FALSE(p->ready);
}

TEST_F(LinkServerTest, WrongKeyNeverBecomesReadyAndStatusIsRecomputed)
{
    auto good = readyPhone();
    ASSERT_TRUE(waitForState({LinkServer::connectedText, 1}));
    LinkCredential wrong = credential;
    // The wrong key differs from the right one in only the lowest bit of its first byte.
    wrong.key[0] = char(wrong.key[0] ^ 1);
    auto bad = phone(wrong);
    ASSERT_TRUE(bad->waitForClose());
    EXPECT_FALSE(bad->ready);
    EXPECT_TRUE(bad->lines.empty());
    // The failed handshake leaves the count at the one good phone.
    EXPECT_TRUE(waitForState({LinkServer::connectedText, 1}));

    good.reset();
    // With the last phone gone the status falls back to ready, not waiting.
    EXPECT_TRUE(waitForState({LinkServer::readyText, 0})) << "no phone is ready any more";
}

TEST_F(LinkServerTest, HandshakeDeadlineRunsOnTheClock)
{
    QTcpSocket silent;
    bool dropped = false;
    QObject::connect(&silent, &QTcpSocket::disconnected, [&] { dropped = true; });
    silent.connectToHost(QHostAddress::LocalHost, server->port());
    // The handshake deadline is a single 8000 ms sleep on the injected clock, not a wall-clock
    // timer.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_EQ(clock.lastStartedDelay(), Clock::Duration(8000));

    // At 7999 ms the peer is still connected, and the last millisecond drops it.
    clock.advance(Clock::Duration(7999));
    test::settle(20);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);

    clock.advance(Clock::Duration(1));
    ASSERT_TRUE(test::waitUntil([&] { return dropped; }));
    EXPECT_TRUE(waitForState({LinkServer::readyText, 0}));
    // The drop also removes the sleep, so no timer is left behind.
    EXPECT_EQ(clock.pendingSleeps(), 0);
}

TEST_F(LinkServerTest, ReadyPhoneNoLongerHasADeadline)
{
    auto p = readyPhone();
    // Completing the handshake cancels the deadline, so even 60 s later the phone stays connected.
    EXPECT_EQ(clock.pendingSleeps(), 0);
    clock.advance(Clock::Duration(60000));
    test::settle(20);
    EXPECT_FALSE(p->closed);
}

// A phone that talks back is dropped: a byte, or the end of its sending side.
TEST_F(LinkServerTest, InboundByteOrHalfCloseDropsThePhone)
{
    struct Row {
        const char* name;
        std::function<void(QSslSocket&)> act;
    };
    const std::vector<Row> rows = {
        {"one byte", [](QSslSocket& s) { s.write("x"); }},
        {"a line", [](QSslSocket& s) { s.write("{\"hello\":1}\n"); }},
        {"half close", [](QSslSocket& s) { ::shutdown(int(s.socketDescriptor()), SHUT_WR); }},
    };
    // This phone stays connected through every row, showing that only the misbehaving peer is
    // dropped.
    auto keeper = readyPhone();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QSslSocket talker;
        // The talker uses the link's own TLS-PSK parameters, so it is a valid phone until it
        // sends.
        credential.parameters().applyTo(talker);
        bool encrypted = false;
        bool dropped = false;
        QObject::connect(&talker, &QSslSocket::encrypted, [&] { encrypted = true; });
        QObject::connect(&talker, &QSslSocket::disconnected, [&] { dropped = true; });
        talker.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
        // Waiting for the first line ensures the server treats the talker as a ready peer before
        // it misbehaves.
        ASSERT_TRUE(test::waitUntil([&] { return encrypted && talker.canReadLine(); }));
        // Two peers: the keeper and the talker.
        ASSERT_TRUE(waitForState({LinkServer::connectedText, 2}));
        row.act(talker);
        ASSERT_TRUE(test::waitUntil([&] { return dropped; }));
        EXPECT_TRUE(waitForState({LinkServer::connectedText, 1})) << "the count falls by one";
    }
    EXPECT_FALSE(keeper->closed);
}

// A phone that stops reading: sends to it are skipped, never queued, and once it reads again
// the next publish reaches it.
TEST_F(LinkServerTest, BusyPhoneSkipsUpdatesWithoutABacklog)
{
    auto reader = readyPhone();

    QSslSocket sluggard;
    credential.parameters().applyTo(sluggard);
    bool encrypted = false;
    QObject::connect(&sluggard, &QSslSocket::encrypted, [&] { encrypted = true; });
    sluggard.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(test::waitUntil([&] { return encrypted; }));
    // Stop taking bytes off the socket: Qt's buffer, then the kernel's on both ends fill up, a
    // megabyte or so on loopback; twenty thousand summaries are several times that.
    sluggard.setReadBufferSize(1);

    constexpr int publishes = 20000;
    qint64 published = 0;
    for (int i = 1; i <= publishes; ++i) {
        const LinkSnapshot s = snapshotNow(i % 1500);
        // This counts the bytes that would have to be queued if nothing were skipped: each JSON
        // line plus its newline.
        published += s.toJson().size() + 1;
        server->publish(s);
        // Every 100 publishes the event loop runs briefly, so the server can write to the reader
        // and the buffers toward the sluggard can fill.
        if (i % 100 == 0)
            test::settle(2);
    }
    // The reading phone may have missed some, but gets the latest once its send is done.
    const LinkSnapshot settled = snapshotNow(1400);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The publish is repeated inside the predicate because a publish that arrives while
            // the reader's previous send is still in progress can be skipped.
            server->publish(settled);
            return !reader->snapshots.empty() && reader->snapshots.back() == settled;
        },
        std::chrono::seconds(20)));

    // Now drain the sluggard, until nothing more is on its way.
    sluggard.setReadBufferSize(0);
    QByteArray received;
    auto drain = [&] { received += sluggard.readAll(); };
    QObject::connect(&sluggard, &QSslSocket::readyRead, drain);
    // Draining ends after 300 ms with no new bytes. Starting seen at -1 makes the first check
    // count as new data, which restarts the quiet timer.
    qsizetype seen = -1;
    QDeadlineTimer quiet(300);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            drain();
            if (received.size() != seen) {
                seen = received.size();
                quiet.setRemainingTime(300);
            }
            return quiet.hasExpired();
        },
        std::chrono::seconds(30)));
    EXPECT_GT(received.count('\n'), 0);
    // Receiving less than half the published bytes shows that most updates were dropped rather
    // than held for later.
    EXPECT_LT(received.size(), published / 2) << "updates to a busy phone are skipped, not queued";

    // After draining, the next publish reaches it again.
    const LinkSnapshot last = snapshotNow(1499);
    // endsWith checks that the newest publish is the last line received, not merely somewhere in
    // the buffer.
    const QByteArray lastLine = last.toJson() + '\n';
    server->publish(last);
    ASSERT_TRUE(test::waitUntil([&] {
        drain();
        return received.endsWith(lastLine);
    }));
}

// Any standard TLS 1.2 client with the identity, the key and the one cipher suite is a phone.
TEST_F(LinkServerTest, OpensslCommandLineClientInteroperates)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "the openssl command is not installed";
    server->publish(snapshotNow());

    struct Row {
        const char* name;
        QStringList extra;
        QByteArray key;
        bool receives;
    };
    QByteArray otherKey = credential.key;
    // A one-bit change in byte 5 gives a key the server does not share.
    otherKey[5] = char(otherKey[5] ^ 0x40);
    // Only the first row matches the server's protocol version, cipher suite and key, so it is the
    // only one expected to get a summary.
    const std::vector<Row> rows = {
        {"the link's parameters",
         {QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("PSK-AES128-GCM-SHA256")},
         credential.key,
         true},
        {"wrong key",
         {QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("PSK-AES128-GCM-SHA256")},
         otherKey,
         false},
        {"another PSK cipher suite",
         {QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("PSK-AES256-GCM-SHA384")},
         credential.key,
         false},
        {"TLS 1.3", {QStringLiteral("-tls1_3")}, credential.key, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess client;
        QStringList args = {QStringLiteral("s_client"),
                            QStringLiteral("-connect"),
                            QStringLiteral("127.0.0.1:%1").arg(server->port()),
                            QStringLiteral("-psk"),
                            QString::fromLatin1(row.key.toHex()),
                            QStringLiteral("-psk_identity"),
                            QString::fromLatin1(LinkParameters::pskIdentity),
                            QStringLiteral("-quiet")};
        client.start(openssl, args + row.extra);
        ASSERT_TRUE(client.waitForStarted());
        QByteArray out;
        // -quiet keeps the client from sending anything, so it stays connected until killed.
        test::waitUntil(
            [&] {
                out += client.readAllStandardOutput();
                return out.contains('\n') || client.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(10));
        if (row.receives) {
            ASSERT_TRUE(out.contains('\n')) << client.readAllStandardError().constData();
            const QByteArray line = out.left(out.indexOf('\n'));
            const LinkSnapshot received = LinkSnapshot::fromJson(line);
            EXPECT_NO_THROW(received.validate(msOf(clock.now())));
        } else {
            // Summaries carry capturedAt, so its absence from the output shows no summary arrived.
            EXPECT_FALSE(out.contains("capturedAt")) << out.constData();
        }
        client.kill();
        client.waitForFinished();
    }
    // Every client has been killed, so no peer is left.
    EXPECT_TRUE(waitForState({LinkServer::readyText, 0}));
}

// A desktop that says whatever the test makes it say.
class FakeMac final : public QTcpServer {
public:
    explicit FakeMac(LinkCredential credential)
        : m_credential(std::move(credential))
    {}
    QSslSocket* socket = nullptr;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Overriding incomingConnection wraps the descriptor directly. Making the server the
        // parent means the server deletes the socket.
        socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        m_credential.parameters().applyTo(*socket);
        socket->startServerEncryption();
    }

private:
    LinkCredential m_credential;
};

// The phone's side of the contract, against a stand-in desktop that sends what it likes.
TEST(LinkClientLines, UnavailableStaleGarbageAndEndlessLines)
{
    test::SharedManualClock clock;
    const LinkCredential credential = LinkCredential::generate();
    FakeMac fakeMac(credential);
    ASSERT_TRUE(fakeMac.listen(QHostAddress::LocalHost));
    // A reference to the pointer, so the lambdas see the socket once incomingConnection assigns
    // it.
    QSslSocket*& macSide = fakeMac.socket;

    Phone phone(credential, clock);
    phone.connectTo(fakeMac.serverPort());
    ASSERT_TRUE(test::waitUntil([&] { return phone.ready && macSide && macSide->isEncrypted(); }));

    const LinkSnapshot fresh = LinkSnapshot::capture(test::sampleDay(), clock.now());
    LinkSnapshot stale = fresh;
    // 36000 ms older than now, beyond the 35 s window, so the phone rejects it.
    stale.capturedAt -= 36000;
    // Here "unavailable" comes before "v"; the phone must count the line as unavailable whatever
    // the key order.
    macSide->write("{\"unavailable\":true,\"v\":1}\n");
    macSide->write(fresh.toJson() + '\n');
    macSide->write(stale.toJson() + '\n');
    // Broken JSON: the line ends before capturedAt has a value.
    macSide->write("{\"v\":1,\"capturedAt\":\n");
    ASSERT_TRUE(phone.waitForLines(4));
    EXPECT_EQ(phone.unavailable, 1) << "key order carries no meaning";
    ASSERT_EQ(phone.snapshots.size(), 1u);
    EXPECT_EQ(phone.snapshots[0], fresh);
    // last() keeps the fresh snapshot even though the stale and broken lines came after it.
    EXPECT_EQ(phone.client->last(), fresh);
    EXPECT_EQ(phone.rejected, 2) << "the stale summary and the broken one";
    EXPECT_FALSE(phone.closed);

    // A line that never ends is given up on, not buffered without bound.
    macSide->write(QByteArray(LinkClient::maxLineBytes + 4096, 'x'));
    ASSERT_TRUE(phone.waitForClose());
    EXPECT_EQ(phone.rejected, 3);
}

int threadsOfThisProcess()
{
    // Linux lists one directory per thread of the process under /proc/self/task.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(LinkServerStart, WhileOffNoThreadRunsAndTheLatestDayWaitsForTheStart)
{
    // Most people never share: the day published at every poll must not wake anything then.
    test::SharedManualClock clock;
    const int before = threadsOfThisProcess();
    LinkServer server(clock, QHostAddress::LocalHost);
    const auto dayOf = [&](double minutes) {
        Activity day = test::sampleDay();
        day.minutes = minutes;
        return LinkSnapshot::capture(day, clock.now());
    };
    // Only the latest publish is held while the server is off. The cleared day in between is
    // overwritten, so the phone later receives the 30-minute day.
    server.publish(dayOf(10));
    server.publish(std::nullopt);
    server.publish(dayOf(30));
    test::settle();
    EXPECT_EQ(threadsOfThisProcess(), before);

    const LinkCredential credential = LinkCredential::generate();
    server.start(credential);
    // Starting adds exactly one thread.
    EXPECT_EQ(threadsOfThisProcess(), before + 1);
    Phone phone(credential, clock);
    phone.connectTo(server.port());
    ASSERT_TRUE(phone.waitForLines(1));
    ASSERT_EQ(phone.snapshots.size(), 1u);
    EXPECT_EQ(phone.snapshots[0], dayOf(30));
}

TEST(LinkServerStart, ListenerErrorsAreThrownFromStart)
{
    test::SharedManualClock clock;
    // An address no interface of this machine has (TEST-NET-1): binding fails, nothing is sent.
    LinkServer server(clock, QHostAddress(QStringLiteral("192.0.2.1")));
    std::vector<QString> reports;
    server.setOnState([&](const QString& text, int) { reports.push_back(text); });
    // Binding fails inside start, which throws ListenError instead of reporting through the state
    // callback.
    try {
        server.start(LinkCredential::generate());
        ADD_FAILURE() << "started";
    } catch (const LinkServer::ListenError& e) {
        // The text checked is part of the operating system's message for an address that cannot be
        // assigned.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("assign"))) << e.what();
    }
    test::settle();
    EXPECT_TRUE(reports.empty()) << "nothing else happens";
}

} // namespace
