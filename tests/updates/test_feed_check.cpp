// The feed check in a child process: the updater gets the same release and the same refusals as
// when it fetched in its own process, ends every way the child can fail as "unavailable", and leaves
// no child behind when the deadline passes or the updater goes mid-check. And the child itself:
// what it refuses to act on, and what it prints.

#include "UpdatesHarness.h"
#include "updates/FeedFetchChild.h"
#include "updates/FeedFetchProcess.h"
#include "updates/UpdateRelease.h"

#include <QDir>
#include <QProcess>

#include <unistd.h>

namespace {

using Phase = Updates::Phase;

// Processes whose parent is this one, zombies included.
int childrenOfThisProcess()
{
    const QString self = QString::number(::getpid());
    int children = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces, so count from its closing bracket.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after.at(1) == self.toLatin1())
            ++children;
    }
    return children;
}

class FeedCheckTest : public test::UpdatesHarness {
protected:
    void SetUp() override
    {
        UpdatesHarness::SetUp();
        feedProgram = QStringLiteral(FEED_FETCH_CHILD);
    }

    // Starts a check the user asked for and waits until its request sits at the feed, held.
    void checkUntilHeld()
    {
        service.setHold("GET", QLatin1String(feedPath), true);
        serveFeed();
        make();
        updates->start();
        updates->checkNow();
        ASSERT_TRUE(test::waitUntil([this] { return service.heldCount() == 1; }));
    }
};

TEST_F(FeedCheckTest, AnswersAndRefusalsAreThoseOfACheckInThisProcess)
{
    QByteArray oversized = fields.json();
    oversized.insert(1, "\"pad\": \"" + QByteArray(UpdateRelease::maxFeedBytes, 'x') + "\", ");
    struct Row {
        const char* name;
        FakeHostedService::Reply reply;
        Phase phase;
        UpdateError::Kind problem = UpdateError::Kind::Cancelled;
        QString program = QStringLiteral(FEED_FETCH_CHILD);
    };
    const std::vector<Row> rows = {
        {"a newer build", {200, fields.json()}, Phase::Found},
        {"no feed there", {404, "{}"}, Phase::Failed, UpdateError::Kind::Unavailable},
        {"a redirect, never followed",
         {302, "", {{"Location", feedUrl().toString().toUtf8()}}},
         Phase::Failed,
         UpdateError::Kind::Unavailable},
        {"longer than a feed may be", {200, oversized}, Phase::Failed, UpdateError::Kind::Unavailable},
        {"garbage, refused by the updater",
         {200, "<html>maintenance</html>"},
         Phase::Failed,
         UpdateError::Kind::Unsupported},
        {"a child that cannot start",
         {200, fields.json()},
         Phase::Failed,
         UpdateError::Kind::Unavailable,
         dir.filePath(QStringLiteral("no-such-program"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        service.clearScripts();
        service.script("GET", QLatin1String(feedPath), row.reply);
        feedProgram = row.program;
        make();
        updates->start();
        checkByHand();
        EXPECT_EQ(updates->phase(), row.phase);
        EXPECT_EQ(updates->problem(),
                  row.phase == Phase::Failed ? UpdateError(row.problem).message() : QString());
        if (row.phase == Phase::Found) {
            EXPECT_EQ(updates->release(), UpdateRelease::fromFeed(fields.json(), feedUrl()));
        }
        EXPECT_TRUE(updates->state()->canCheck());
        EXPECT_EQ(childrenOfThisProcess(), 0);
        updates.reset();
        test::settle(10);
    }
}

TEST_F(FeedCheckTest, ScheduledCheckThroughTheChildLeavesTheUpdateWaiting)
{
    serveFeed();
    make();
    updates->start();
    ASSERT_TRUE(advanceUntilChecked(1, Updates::firstCheckDelay));
    ASSERT_TRUE(test::waitUntil([this] { return !found.empty(); }));
    EXPECT_EQ(updates->state()->ready(), std::optional(QStringLiteral("1.4.2")));
    EXPECT_EQ(windows, 0);
}

TEST_F(FeedCheckTest, AChildPastTheDeadlineIsKilledAndTheCheckFails)
{
    checkUntilHeld();
    clock.advance(FeedFetchProcess::deadline - std::chrono::seconds(1));
    test::settle(20);
    EXPECT_EQ(updates->phase(), Phase::Checking);
    EXPECT_EQ(childrenOfThisProcess(), 1);

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([this] { return updates->phase() != Phase::Checking; }));
    EXPECT_EQ(updates->phase(), Phase::Failed);
    EXPECT_EQ(updates->problem(), UpdateError(UpdateError::Kind::Unavailable).message());
    EXPECT_EQ(childrenOfThisProcess(), 0) << "the killed child is reaped";
    EXPECT_EQ(clock.pendingSleeps(), 1) << "only the daily schedule's nap is left";
    service.releaseHeld();
}

TEST_F(FeedCheckTest, AnUpdaterGoneMidCheckTakesItsChildWithIt)
{
    checkUntilHeld();
    EXPECT_EQ(childrenOfThisProcess(), 1);
    updates.reset();
    EXPECT_EQ(childrenOfThisProcess(), 0) << "killed and reaped before the updater is gone";
    // The check's coroutine resumes on its own, touching nothing of the updater.
    test::settle(20);
    service.releaseHeld();
    test::settle(20);
}

// The child on its own, as the updater starts it.
class FeedChildTest : public test::UpdatesHarness {
protected:
    struct Outcome {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };

    static Outcome runChild(const QStringList& arguments, const QByteArray& input)
    {
        QProcess child;
        child.start(QStringLiteral(FEED_FETCH_CHILD), arguments);
        child.write(input);
        child.closeWriteChannel();
        // The child finishes on its own: a refusal at once, a fetch within the transfer timeout.
        Outcome outcome;
        if (!test::waitUntil([&] { return child.state() == QProcess::NotRunning; }))
            return outcome;
        outcome.code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        outcome.out = child.readAllStandardOutput();
        outcome.err = child.readAllStandardError();
        return outcome;
    }

    QByteArray authorities() const
    {
        QByteArray pem;
        for (const QSslCertificate& certificate : service.caCertificates())
            pem += certificate.toPem();
        return pem;
    }
};

TEST_F(FeedChildTest, RefusesWhatItCannotActOnInOneLine)
{
    const QString feed = feedUrl().toString();
    const QByteArray pem = authorities();
    struct Row {
        const char* name;
        QStringList arguments;
        QByteArray input;
    };
    const std::vector<Row> rows = {
        {"no address", {}, pem},
        {"two addresses", {feed, feed}, pem},
        {"plain http", {QStringLiteral("http://127.0.0.1/updates.json")}, pem},
        {"no host", {QStringLiteral("https:///updates.json")}, pem},
        {"not an address", {QStringLiteral("https://exa mple.com/%zz")}, pem},
        {"an address too long", {QStringLiteral("https://127.0.0.1/") + QString(2048, u'a')}, pem},
        {"garbage for certificates", {feed}, QByteArray("not a certificate\n")},
        {"a certificate and a key",
         {feed},
         pem + "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
        {"certificates too large", {feed}, pem + QByteArray(FeedFetchChild::largestCaInput, '\n')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome =
            runChild(QStringList{QLatin1String(FeedFetchChild::argument)} + row.arguments, row.input);
        EXPECT_EQ(outcome.code, FeedFetchChild::usage);
        EXPECT_TRUE(outcome.out.isEmpty());
        EXPECT_TRUE(outcome.err.startsWith("vostrelo: ")) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    }
    EXPECT_EQ(feedRequests(), 0);
}

TEST_F(FeedChildTest, PrintsTheWholeAnswerOfA200AndNothingElse)
{
    const QStringList arguments{QLatin1String(FeedFetchChild::argument), feedUrl().toString()};
    const QByteArray garbage = "{\"format\": 1, not json";
    serveFeed(garbage);
    Outcome outcome = runChild(arguments, authorities());
    EXPECT_EQ(outcome.code, FeedFetchChild::fetched) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, garbage) << "the child passes the answer on unread";

    serveFeed("{}", 404);
    outcome = runChild(arguments, authorities());
    EXPECT_EQ(outcome.code, FeedFetchChild::unavailable) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.isEmpty());

    // Without the throwaway authority the server's certificate is not trusted.
    serveFeed();
    outcome = runChild(arguments, QByteArray());
    EXPECT_EQ(outcome.code, FeedFetchChild::unavailable) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.isEmpty());
}

} // namespace
