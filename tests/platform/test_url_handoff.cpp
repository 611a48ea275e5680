/*
 * These tests cover UrlHandoff, which passes a link from one running copy to another over a local
 * socket. acceptable decides which links may pass. listen claims the socket path: it fails while
 * another listener answers and takes over a leftover file. send connects and writes the link,
 * resolving false when nobody listens. The listener emits urlReceived only for acceptable links
 * and drops the rest.
 */
#include "Wait.h"
#include "platform/UrlHandoff.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UrlHandoff, AcceptableLinks)
{
    // Only the lowercase scheme is accepted. A newline is rejected, and so is maxUrlBytes
    // characters after the scheme prefix, which goes over the limit. An empty string is rejected
    // too.
    const std::vector<std::pair<QString, bool>> rows = {
        {QStringLiteral("vostrelo://auth/callback?state=a&code=b"), true},
        {QStringLiteral("https://example.com"), false},
        {QStringLiteral("Vostrelo://auth/callback"), false},
        {QStringLiteral("vostrelo://auth/callback\nsecond line"), false},
        {QStringLiteral("vostrelo:") + QString(UrlHandoff::maxUrlBytes, QLatin1Char('a')), false},
        {QString(), false},
    };
    for (const auto& [url, ok] : rows) {
        SCOPED_TRACE(url.left(40).toStdString());
        EXPECT_EQ(UrlHandoff::acceptable(url), ok);
    }
}

TEST(UrlHandoff, HandsALinkToTheRunningCopyOverAnOwnerOnlySocket)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("handoff.sock"));
    UrlHandoff running;
    ASSERT_TRUE(running.listen(path));
    // Every group and other read and write bit must be clear on the socket file, so only its owner
    // can connect.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    QSignalSpy received(&running, &UrlHandoff::urlReceived);

    const QString link = QStringLiteral("vostrelo://auth/callback?state=s&code=abcdefgh");
    EXPECT_TRUE(test::run(UrlHandoff::send(link, path)));
    ASSERT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toString(), link);

    // A second copy cannot take the name while this one answers...
    UrlHandoff second;
    EXPECT_FALSE(second.listen(path));
    EXPECT_FALSE(second.listening());

    // Junk is answered and dropped, never passed on.
    QLocalSocket junk;
    junk.connectToServer(path);
    ASSERT_TRUE(test::waitUntil([&] { return junk.state() == QLocalSocket::ConnectedState; }));
    // The listener rejects the junk line and closes the connection, which the wait for
    // UnconnectedState sees. urlReceived must stay at 1.
    junk.write("https://evil.example/\n");
    ASSERT_TRUE(test::waitUntil([&] { return junk.state() == QLocalSocket::UnconnectedState; }));
    test::settle();
    EXPECT_EQ(received.count(), 1);
}

TEST(UrlHandoff, ALaterCopyTakesOverOnceTheEarlierOneHasGone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("handoff.sock"));
    auto earlier = std::make_unique<UrlHandoff>();
    ASSERT_TRUE(earlier->listen(path));
    UrlHandoff later;
    ASSERT_FALSE(later.listen(path));

    // Destroying the earlier object frees the path, so the later listen now succeeds. A further
    // listen on the same path also returns true.
    earlier.reset();
    ASSERT_TRUE(later.listen(path));
    EXPECT_TRUE(later.listening());
    EXPECT_TRUE(later.listen(path)) << "asking again keeps the one server";
    QSignalSpy received(&later, &UrlHandoff::urlReceived);
    EXPECT_TRUE(test::run(UrlHandoff::send(QStringLiteral("vostrelo://auth/callback?code=abcdefgh"), path)));
    EXPECT_TRUE(test::waitUntil([&] { return received.count() == 1; }));
}

TEST(UrlHandoff, NobodyListening)
{
    QTemporaryDir dir;
    EXPECT_FALSE(test::run(
        UrlHandoff::send(QStringLiteral("vostrelo://auth/callback"), dir.filePath(QStringLiteral("none")))));
}

TEST(UrlHandoff, TakesOverASocketLeftBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stale.sock"));
    {
        // A socket file whose owner is gone, as after a crash.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    UrlHandoff running;
    EXPECT_TRUE(running.listen(path));
}

} // namespace
