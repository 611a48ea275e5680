// The link server against hostile peers on a real loopback socket: floods of connections that
// never finish their handshake, garbage where a ClientHello belongs, wrong keys, phones that stop
// reading and phones that vanish in the middle of a send. Whatever they do, the server keeps its
// limits (four connections, eight seconds to finish a handshake), gives back every descriptor and
// every byte of memory it took, and keeps serving the one phone that is paired.
//
// The server shares this process, so the descriptors and the heap counted here are its own and
// the test's together: the test closes every socket it opened before counting.
#include "LinkTestSupport.h"
#include "SharedManualClock.h"
#include "link/LinkServer.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <random>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOSTRELO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VOSTRELO_SANITIZED 1
#endif
#endif
#ifdef VOSTRELO_SANITIZED
// From the sanitizer runtime (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using test::Phone;

// A paired phone is served within a second. The sanitizers run the same code several times
// slower, so there the bound only tells a stuck server from a slow one.
#ifdef VOSTRELO_SANITIZED
constexpr std::chrono::milliseconds servedWithin{5000};
#else
constexpr std::chrono::milliseconds servedWithin{1000};
#endif

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Bytes the allocator has handed out and not had back, on every thread.
long long liveHeapBytes()
{
#ifdef VOSTRELO_SANITIZED
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

// The garbage that arrives where a ClientHello belongs.
std::vector<std::pair<const char*, QByteArray>> garbageHellos()
{
    std::mt19937 random(20261213);
    auto randomBytes = [&](int n) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xff);
        return bytes;
    };
    auto record = [](QByteArray header, const QByteArray& body) { return header + body; };
    return {
        {"random bytes", randomBytes(1024)},
        {"plain HTTP", "GET / HTTP/1.1\r\nHost: vostrelo.local\r\n\r\n"},
        // A handshake record that announces 512 bytes and brings 100: the server waits for the
        // rest until the deadline.
        {"truncated record", record(QByteArray("\x16\x03\x01\x02\x00", 5), randomBytes(100))},
        // Longer than any TLS record may be.
        {"oversized record", record(QByteArray("\x16\x03\x01\xff\xff", 5), randomBytes(20000))},
        {"ClientHello with a garbage body",
         record(QByteArray("\x16\x03\x03\x00\x40\x01\x00\x00\x3c\x03\x03", 11), randomBytes(58))},
        {"ClientHello claiming more than its record",
         record(QByteArray("\x16\x03\x03\x00\x10\x01\xff\xff\xff", 9), randomBytes(12))},
        {"empty records", QByteArray("\x16\x03\x01\x00\x00", 5).repeated(50)},
        {"alert instead of a hello", QByteArray("\x15\x03\x03\x00\x02\x02\x28", 7)},
        {"SSL 2 hello",
         record(QByteArray("\x80\x2e\x01\x00\x02\x00\x15\x00\x00\x00\x10", 11), randomBytes(37))},
        {"application data before any handshake",
         record(QByteArray("\x17\x03\x03\x00\x20", 5), randomBytes(32))},
    };
}

class LinkAbuseTest : public ::testing::Test {
protected:
    test::SharedManualClock clock;
    const LinkCredential credential = LinkCredential::generate();
    std::unique_ptr<LinkServer> server;
    std::vector<std::pair<QString, int>> states;
    // The phone that is paired and stays connected through all of it.
    std::unique_ptr<Phone> phone;
    // Connection slots left beside it.
    static constexpr int freeSlots = LinkServer::maxPeers - 1;

    void SetUp() override
    {
        server = std::make_unique<LinkServer>(clock, QHostAddress::LocalHost);
        server->setOnState([this](const QString& text, int peers) { states.emplace_back(text, peers); });
        server->start(credential);
        ASSERT_TRUE(waitForState(LinkServer::waitingText, 0));
        phone = std::make_unique<Phone>(credential, clock);
        phone->connectTo(server->port());
        ASSERT_TRUE(phone->waitForLines(1));
        ASSERT_TRUE(waitForState(LinkServer::connectedText, 1));
    }

    void TearDown() override
    {
        phone.reset();
        server.reset();
        test::settle();
    }

    bool waitForState(const QString& text, int peers)
    {
        return test::waitUntil([&] { return !states.empty() && states.back() == std::pair(text, peers); });
    }

    // Publishes a fresh summary and expects the paired phone to have it within the bound. A send
    // still in flight to the phone skips a publish, so the summary is published again every 50 ms,
    // as the feed keeps doing.
    void expectPhoneServed()
    {
        Activity day = test::sampleDay();
        day.minutes = ++m_minutes;
        const LinkSnapshot snapshot = LinkSnapshot::capture(day, clock.now());
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 lastPublished = -1000;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (!phone->snapshots.empty() && phone->snapshots.back() == snapshot)
                    return true;
                if (elapsed.elapsed() - lastPublished >= 50) {
                    server->publish(snapshot);
                    lastPublished = elapsed.elapsed();
                }
                return false;
            },
            servedWithin))
            << "the paired phone did not get its summary";
        EXPECT_LT(elapsed.elapsed(), servedWithin.count());
        EXPECT_FALSE(phone->closed) << phone->closeReason.toStdString();
    }

    // Every pending connection is accepted (its deadline runs) or already closed.
    bool waitUntilAccountedFor(const std::vector<std::unique_ptr<QTcpSocket>>& sockets, int& closed)
    {
        return test::waitUntil(
            [&] { return closed + clock.pendingSleeps() == static_cast<int>(sockets.size()); });
    }

    std::vector<std::unique_ptr<QTcpSocket>> connectRaw(int count, int& closed,
                                                        const QByteArray& payload = {})
    {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QObject::connect(socket.get(), &QTcpSocket::disconnected, [&closed] { ++closed; });
            socket->connectToHost(QHostAddress::LocalHost, server->port());
            if (!payload.isEmpty())
                socket->write(payload);
            sockets.push_back(std::move(socket));
        }
        return sockets;
    }

    // A flood of connections that never say anything: the cap closes all but the free slots at
    // once, without the clock moving; the deadline closes the rest.
    void floodOfSilentConnections()
    {
        constexpr int flood = 200;
        int closed = 0;
        auto sockets = connectRaw(flood, closed);
        ASSERT_TRUE(
            test::waitUntil([&] { return closed == flood - freeSlots && clock.pendingSleeps() == freeSlots; },
                            std::chrono::seconds(20)))
            << closed << " closed, " << clock.pendingSleeps() << " waiting for their handshake";

        // With the cap reached, a real phone is turned away too, and the paired one is served.
        const std::size_t reports = states.size();
        Phone extra(credential, clock);
        extra.connectTo(server->port());
        ASSERT_TRUE(extra.waitForClose());
        EXPECT_FALSE(extra.ready);
        ASSERT_NO_FATAL_FAILURE(expectPhoneServed());
        EXPECT_EQ(states.size(), reports) << "turning away changes no status";

        clock.advance(LinkServer::handshakeDeadline);
        ASSERT_TRUE(test::waitUntil([&] { return closed == flood; }))
            << closed << " of " << flood << " closed";
        EXPECT_EQ(clock.pendingSleeps(), 0);
        EXPECT_TRUE(waitForState(LinkServer::connectedText, 1));
    }

    // Garbage in place of a ClientHello, as many at a time as there are slots, so that every kind
    // reaches the TLS layer: each is closed, by the TLS layer or at the latest by the deadline.
    void garbageClientHellos()
    {
        for (const auto& [name, payload] : garbageHellos()) {
            SCOPED_TRACE(name);
            int closed = 0;
            auto sockets = connectRaw(freeSlots, closed, payload);
            ASSERT_TRUE(waitUntilAccountedFor(sockets, closed));
            clock.advance(LinkServer::handshakeDeadline);
            ASSERT_TRUE(test::waitUntil([&] { return closed == freeSlots; }));
            for (const auto& socket : sockets)
                EXPECT_FALSE(socket->readAll().contains("\"v\"")) << "no line without the key";
        }
        EXPECT_EQ(clock.pendingSleeps(), 0);
        EXPECT_TRUE(waitForState(LinkServer::connectedText, 1));
        ASSERT_NO_FATAL_FAILURE(expectPhoneServed());
    }

    // Phones with someone else's key, all at once.
    void wrongKeys()
    {
        LinkCredential wrong = LinkCredential::generate();
        wrong.id = credential.id;
        std::vector<std::unique_ptr<Phone>> impostors;
        for (int i = 0; i < freeSlots; ++i) {
            impostors.push_back(std::make_unique<Phone>(wrong, clock));
            impostors.back()->connectTo(server->port());
        }
        for (const auto& impostor : impostors) {
            ASSERT_TRUE(impostor->waitForClose());
            EXPECT_FALSE(impostor->ready);
            EXPECT_TRUE(impostor->lines.empty());
        }
        EXPECT_TRUE(waitForState(LinkServer::connectedText, 1));
    }

    // Phones that finish the handshake and then stop reading, while summaries keep coming; then
    // they vanish in the middle of a send, one with a reset, one with a close, one during a burst.
    void silentReadersThatVanish()
    {
        std::vector<std::unique_ptr<QSslSocket>> readers;
        int encrypted = 0;
        for (int i = 0; i < freeSlots; ++i) {
            auto socket = std::make_unique<QSslSocket>();
            credential.parameters().applyTo(*socket);
            QObject::connect(socket.get(), &QSslSocket::encrypted, [&encrypted] { ++encrypted; });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
            readers.push_back(std::move(socket));
        }
        ASSERT_TRUE(test::waitUntil([&] { return encrypted == freeSlots; }));
        ASSERT_TRUE(waitForState(LinkServer::connectedText, LinkServer::maxPeers));
        for (const auto& socket : readers)
            socket->setReadBufferSize(1);

        Activity day = test::sampleDay();
        for (int i = 0; i < 1000; ++i) {
            day.minutes = i % 1440;
            server->publish(LinkSnapshot::capture(day, clock.now()));
            if (i % 50 == 0)
                test::settle(1);
        }
        ASSERT_NO_FATAL_FAILURE(expectPhoneServed());

        // A reset: the kernel discards whatever the server had on its way.
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(readers[0]->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                     sizeof reset);
        readers[0]->abort();
        // A close with unread bytes in the buffer.
        readers[1]->abort();
        // Gone while a burst of sends is on its way to it.
        for (int i = 0; i < 100; ++i)
            server->publish(LinkSnapshot::capture(day, clock.now()));
        readers[2]->abort();
        readers.clear();

        EXPECT_TRUE(waitForState(LinkServer::connectedText, 1));
        ASSERT_NO_FATAL_FAILURE(expectPhoneServed());
    }

    void abuseRound()
    {
        ASSERT_NO_FATAL_FAILURE(floodOfSilentConnections());
        ASSERT_NO_FATAL_FAILURE(garbageClientHellos());
        ASSERT_NO_FATAL_FAILURE(wrongKeys());
        ASSERT_NO_FATAL_FAILURE(silentReadersThatVanish());
    }

private:
    double m_minutes = 0;
};

TEST_F(LinkAbuseTest, FloodKeepsTheCapAndTheDeadline)
{
    floodOfSilentConnections();
}

TEST_F(LinkAbuseTest, GarbageInPlaceOfAClientHelloIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(garbageClientHellos());
    wrongKeys();
}

TEST_F(LinkAbuseTest, PhonesThatStopReadingOrVanishMidWriteAreDropped)
{
    silentReadersThatVanish();
}

// Round after round of all of it: descriptors return to where they were before the first, the
// heap does not grow from one round to the next, and a newly paired phone is served at once.
TEST_F(LinkAbuseTest, RoundsOfAbuseLeaveNothingBehind)
{
    const int descriptors = openDescriptors();
    // The first rounds warm up what stays for good: TLS tables, Qt's per-thread caches, the
    // allocator's own per-thread caches (which count as in use).
    constexpr int warmUpRounds = 2;
    constexpr int rounds = 6;
    long long heapAfterWarmUp = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(abuseRound());
        // The server lets go of a connection one event-loop turn after it closes.
        EXPECT_TRUE(test::waitUntil([&] { return openDescriptors() == descriptors; }))
            << openDescriptors() << " descriptors open, " << descriptors << " before the abuse";
        test::settle();
        // What the test itself keeps of a round (every line the phone received) is not the server's.
        phone->lines = {};
        phone->snapshots = {};
        states = {};
        if (round == warmUpRounds)
            heapAfterWarmUp = liveHeapBytes();
    }
    // Each round opens some 250 connections: a leak of even 256 bytes apiece would be a megabyte
    // by now, and one socket object each far more. What stays below is the allocator's caching.
    EXPECT_LT(liveHeapBytes() - heapAfterWarmUp, 256 * 1024)
        << "bytes the heap grew by over " << rounds - warmUpRounds << " rounds of abuse";

    // A phone paired now connects and has its first line within a second.
    Phone late(credential, clock);
    QElapsedTimer elapsed;
    elapsed.start();
    late.connectTo(server->port());
    ASSERT_TRUE(test::waitUntil([&] { return !late.lines.empty() || late.closed; }, servedWithin));
    EXPECT_LT(elapsed.elapsed(), servedWithin.count());
    EXPECT_TRUE(late.ready);
    EXPECT_EQ(late.snapshots.size(), 1u);
    EXPECT_TRUE(waitForState(LinkServer::connectedText, 2));
}

} // namespace
