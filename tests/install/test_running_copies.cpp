/*
 * Runs copies of the program against a private D-Bus daemon and checks how they settle which one
 * keeps running. Peer starts a separate helper process at PEER_PATH with a build, a location and
 * an optional --ignore-quit, and collects the lines it prints. RunningCopiesTest makes the bus in
 * SetUp and skips the test when dbus-daemon is missing. The later tests drive RunningCopies and
 * SingleCopy in this process, with a ManualClock, so the quit deadline is reached by advancing
 * time rather than by waiting.
 */
#include "PrivateBus.h"
#include "Wait.h"
#include "install/SingleCopy.h"
#include "platform/ManualClock.h"
#include "platform/RunningCopies.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString installed = QStringLiteral("/usr/bin/vostrelo");
const QString downloaded = QStringLiteral("/home/zibb/Downloads/vostrelo");

// One stand-in copy of the program in its own process, with what it has said so far.
class Peer {
public:
    Peer(const PrivateBus& bus, const QString& build, const QString& location, bool ignoreQuit = false)
    {
        // The peer gets the private bus's environment, so it joins that bus; its standard error is
        // forwarded to the test log.
        m_process.setProcessEnvironment(bus.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--build"), build, QStringLiteral("--location"), location};
        if (ignoreQuit)
            arguments << QStringLiteral("--ignore-quit");
        m_process.start(QStringLiteral(PEER_PATH), arguments);
    }
    ~Peer()
    {
        // A helper still running is killed and waited on for up to 5000 ms, so none outlives its
        // test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the peer has said `line`.
    bool said(const QByteArray& line)
    {
        // Output builds up across polls, so a line split between two reads still matches once
        // complete; whole lines are compared, never substrings.
        return test::waitUntil([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.split('\n').contains(line);
        });
    }
    bool finished()
    {
        return test::waitUntil([&] { return m_process.state() == QProcess::NotRunning; });
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

class RunningCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_unique<PrivateBus>();
        if (!bus->isValid())
            GTEST_SKIP() << "dbus-daemon is not available";
    }
    std::unique_ptr<PrivateBus> bus;
};

TEST_F(RunningCopiesTest, ASecondCopyOfTheSameBuildRevealsTheFirstAndQuits)
{
    Peer first(*bus, QStringLiteral("100"), installed);
    ASSERT_TRUE(first.said("running"));

    Peer second(*bus, QStringLiteral("100"), downloaded);
    ASSERT_TRUE(second.said("quitting"));
    ASSERT_TRUE(second.finished());
    // A second copy of the same build is expected to end on its own with code 3, while the first
    // stays running and reports the reveal.
    EXPECT_EQ(second.process().exitCode(), 3);

    EXPECT_TRUE(first.said("revealed"));
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST_F(RunningCopiesTest, ANewerBuildAsksTheOlderOneToQuitAndRuns)
{
    Peer older(*bus, QStringLiteral("100"), installed);
    ASSERT_TRUE(older.said("running"));

    Peer newer(*bus, QStringLiteral("101"), downloaded);
    EXPECT_TRUE(older.said("quit-requested"));
    ASSERT_TRUE(older.finished());
    // A normal exit with code 0 shows the older copy left on request instead of being killed.
    EXPECT_EQ(older.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(older.process().exitCode(), 0);
    EXPECT_TRUE(newer.said("running"));
}

TEST_F(RunningCopiesTest, ACopyThatIgnoresTheRequestIsKilledAfterFiveSeconds)
{
    Peer stubborn(*bus, QStringLiteral("100"), installed, true);
    ASSERT_TRUE(stubborn.said("running"));

    ManualClock clock;
    RunningCopies copies(bus->connect(), QStringLiteral("101"), installed);
    SingleCopy single(clock, copies);
    std::optional<bool> quitting;
    // The immediately called coroutine runs settle and stores its answer in quitting, which stays
    // empty while settle is still waiting.
    [](SingleCopy& s, std::optional<bool>& out) -> QCoro::Task<> {
        auto settling = s.settle();
        out = co_await settling;
    }(single, quitting);

    // Waits until SingleCopy has a sleep pending on the clock or has finished, so each advance
    // lands on a waiting poll.
    auto nextPoll = [&] { return test::waitUntil([&] { return clock.pendingSleeps() > 0 || quitting; }); };
    ASSERT_TRUE(stubborn.said("quit-requested"));
    ASSERT_TRUE(nextPoll());
    // Together with the first poll, 49 more steps reach the 4.9 s noted below; the fiftieth step
    // reaches the five seconds after which the copy is killed.
    for (int step = 1; step < 50; ++step) {
        clock.advance(SingleCopy::quitPoll);
        ASSERT_TRUE(nextPoll());
    }
    // 4.9 s: still waiting, still alive.
    EXPECT_FALSE(quitting);
    EXPECT_EQ(stubborn.process().state(), QProcess::Running);

    clock.advance(SingleCopy::quitPoll);
    ASSERT_TRUE(test::waitUntil([&] { return quitting.has_value(); }));
    // settle answers false, and the peer ends with CrashExit, showing it was killed rather than
    // leaving by itself.
    EXPECT_FALSE(*quitting);
    ASSERT_TRUE(stubborn.finished());
    EXPECT_EQ(stubborn.process().exitStatus(), QProcess::CrashExit);
}

TEST_F(RunningCopiesTest, KillsOnlyCopiesTheBusVouchesFor)
{
    RunningCopies mine(bus->connect(), QStringLiteral("100"), installed);
    ASSERT_TRUE(test::run(mine.enter()));
    // A bystander on the bus that is not one of our copies, and a name nobody has.
    QDBusConnection bystander = bus->connect();
    // Neither a bystander's unique name nor an unused name belongs to an entered copy, so
    // forceTerminate refuses both and the bystander stays connected.
    for (const QString& name : {bystander.baseService(), QStringLiteral(":1.9999")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(test::run(mine.forceTerminate({name, std::nullopt, std::nullopt})));
    }
    EXPECT_TRUE(bystander.isConnected());
}

TEST_F(RunningCopiesTest, TellsTheOthersItsBuildAndPlaceAndListsOnlyEarlierCopies)
{
    RunningCopies first(bus->connect(), QStringLiteral("100"), installed);
    ASSERT_TRUE(test::run(first.enter()));
    // The build travels as its text, even one such as "+7x"; earlier lists only copies that
    // entered before, so the second sees the first and the first sees nobody.
    RunningCopies second(bus->connect(), QStringLiteral("+7x"), downloaded);
    ASSERT_TRUE(test::run(second.enter()));

    const std::vector<RunningCopies::Other> seenBySecond = test::run(second.earlier());
    ASSERT_EQ(seenBySecond.size(), 1u);
    EXPECT_EQ(seenBySecond[0].build, QStringLiteral("100"));
    EXPECT_EQ(seenBySecond[0].location, installed);
    EXPECT_TRUE(test::run(first.earlier()).empty());

    // The in-process listener hears a reveal posted by another connection.
    int reveals = 0;
    // The callback runs when a reveal arrives; the one posted from the second connection must make
    // it run exactly once.
    first.listen([&] { ++reveals; });
    test::run(second.postReveal());
    EXPECT_TRUE(test::waitUntil([&] { return reveals == 1; }));
}

} // namespace
