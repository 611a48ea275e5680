// The update feed document and the release signature: what a feed must say exactly, and which
// downloads the release key vouches for.

#include "TestReleaseKey.h"
#include "updates/DownloadFolder.h"
#include "updates/ReleaseKey.h"
#include "updates/UpdateError.h"
#include "updates/UpdateRelease.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QUrl feedUrl(QStringLiteral("https://vostrelo.app/updates/linux-amd64.json"));
const QByteArray payload("a package's bytes");

test::FeedFields good(const test::TestReleaseKey& key)
{
    return test::FeedFields::signedFor(payload, QStringLiteral("https://vostrelo.app"), key);
}

TEST(UpdateRelease, ReadsAFeedAndKeepsEveryField)
{
    const test::TestReleaseKey key;
    const test::FeedFields fields = good(key);
    const UpdateRelease release = UpdateRelease::fromFeed(fields.json(), feedUrl);
    EXPECT_EQ(release.version, QStringLiteral("1.4.2"));
    EXPECT_EQ(release.build, 1004002);
    EXPECT_EQ(release.notes, QUrl(QStringLiteral("https://vostrelo.app/releases/1.4.2")));
    EXPECT_EQ(release.fileName(), QStringLiteral("vostrelo_1.4.2_amd64.deb"));
    EXPECT_TRUE(release.isDebianPackage());
    EXPECT_EQ(release.size, payload.size());
    EXPECT_EQ(release.sha256.size(), 32);
    EXPECT_EQ(release.signature, key.sign(payload));
}

TEST(UpdateRelease, RefusesEverythingThatIsNotExactlyAFeed)
{
    const test::TestReleaseKey key;
    struct Row {
        const char* name;
        std::function<void(test::FeedFields&)> spoil;
        bool accepted = false;
    };
    const std::vector<Row> rows = {
        {"a download on a subdomain of the feed's host",
         [](auto& f) { f.download = QStringLiteral("https://downloads.vostrelo.app/v.deb"); }, true},
        {"a pre-release version", [](auto& f) { f.version = QStringLiteral("1.5.0-beta.2"); }, true},
        {"an http download",
         [](auto& f) { f.download.replace(QStringLiteral("https:"), QStringLiteral("http:")); }},
        {"a notes page on http", [](auto& f) { f.notes = QStringLiteral("http://vostrelo.app/notes"); }},
        {"a download on another host",
         [](auto& f) { f.download = QStringLiteral("https://evil.example/vostrelo_1.4.2_amd64.deb"); }},
        {"a host that only ends like ours",
         [](auto& f) { f.download = QStringLiteral("https://notvostrelo.app/v.deb"); }},
        {"a user name in the link",
         [](auto& f) { f.download = QStringLiteral("https://me@vostrelo.app/v.deb"); }},
        {"another port", [](auto& f) { f.download = QStringLiteral("https://vostrelo.app:8443/v.deb"); }},
        {"a fragment", [](auto& f) { f.notes = QStringLiteral("https://vostrelo.app/notes#x"); }},
        {"a download without a file name",
         [](auto& f) { f.download = QStringLiteral("https://vostrelo.app/"); }},
        {"a file name that is a partial download",
         [](auto& f) { f.download = QStringLiteral("https://vostrelo.app/v.deb.part"); }},
        {"a file name starting with a dot",
         [](auto& f) { f.download = QStringLiteral("https://vostrelo.app/.deb"); }},
        {"an empty version", [](auto& f) { f.version.clear(); }},
        {"a version that is not numbers", [](auto& f) { f.version = QStringLiteral("latest"); }},
        {"a version with a line break", [](auto& f) { f.version = QStringLiteral("1.4\\n.2"); }},
        {"a build of zero", [](auto& f) { f.build = 0; }},
        {"a negative build", [](auto& f) { f.build = -4; }},
        {"a build beyond 32 bits", [](auto& f) { f.build = 4294967296; }},
        {"a size of zero", [](auto& f) { f.size = 0; }},
        {"a size beyond the limit", [](auto& f) { f.size = UpdateRelease::maxDownloadBytes + 1; }},
        {"an upper-case digest", [](auto& f) { f.sha256 = f.sha256.toUpper(); }},
        {"a short digest", [](auto& f) { f.sha256.chop(2); }},
        {"a signature of 63 bytes",
         [&key](auto& f) { f.signature = QString::fromLatin1(key.sign(payload).left(63).toBase64()); }},
        {"a signature that is not Base64", [](auto& f) { f.signature.replace(0, 2, QStringLiteral("!!")); }},
        {"a signature in URL-safe Base64",
         [](auto& f) {
             f.signature.replace(QLatin1Char('+'), QLatin1Char('-'))
                 .replace(QLatin1Char('/'), QLatin1Char('_'));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::FeedFields fields = good(key);
        row.spoil(fields);
        if (row.accepted) {
            EXPECT_NO_THROW(UpdateRelease::fromFeed(fields.json(), feedUrl));
            continue;
        }
        // A URL-safe spelling only differs when the signature has a + or /; such rows prove nothing.
        if (fields.json() == good(key).json())
            continue;
        try {
            UpdateRelease::fromFeed(fields.json(), feedUrl);
            ADD_FAILURE() << "accepted";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.kind(), UpdateError::Kind::Unsupported);
        }
    }
}

TEST(UpdateRelease, RefusesDocumentsOfAnotherShape)
{
    const test::TestReleaseKey key;
    const QByteArray valid = good(key).json();
    QByteArray wrongFormat = valid;
    wrongFormat.replace("\"format\": 1", "\"format\": 2");
    QByteArray missingKey = valid;
    missingKey.replace("\"build\"", "\"bild\"");
    QByteArray stringBuild = valid;
    stringBuild.replace("\"build\": 1004002", "\"build\": \"1004002\"");
    QByteArray oversized = valid;
    oversized.insert(1, "\"pad\": \"" + QByteArray(UpdateRelease::maxFeedBytes, 'x') + "\", ");
    struct Row {
        const char* name;
        QByteArray body;
    };
    const std::vector<Row> rows = {
        {"empty", QByteArray()},
        {"not JSON", QByteArray("<html>maintenance</html>")},
        {"an array", QByteArray("[") + valid + "]"},
        {"trailing garbage", valid + "x"},
        {"another format", wrongFormat},
        {"a missing key", missingKey},
        {"a build written as text", stringBuild},
        {"larger than a feed may be", oversized},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            UpdateRelease::fromFeed(row.body, feedUrl);
            ADD_FAILURE() << "accepted";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.kind(), UpdateError::Kind::Unsupported);
        }
    }
}

TEST(ReleaseKey, VerifiesOnlyTheReleaseKeysSignatureOfTheExactBytes)
{
    const test::TestReleaseKey key;
    const test::TestReleaseKey other;
    const QByteArray signature = key.sign(payload);
    const auto verify = [](const QByteArray& k, const QByteArray& message, const QByteArray& s) {
        return ReleaseKey::verify(k, message.constData(), message.size(), s);
    };
    EXPECT_TRUE(verify(key.publicKey(), payload, signature));
    EXPECT_FALSE(verify(other.publicKey(), payload, signature)) << "another key";
    EXPECT_FALSE(verify(key.publicKey(), payload + "!", signature)) << "a byte more";
    QByteArray flipped = signature;
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(verify(key.publicKey(), payload, flipped)) << "a changed signature";
    EXPECT_FALSE(verify(key.publicKey().left(31), payload, signature)) << "a short key";
    EXPECT_FALSE(verify(key.publicKey(), payload, signature.left(63))) << "a short signature";
    EXPECT_TRUE(verify(key.publicKey(), QByteArray(), key.sign(QByteArray()))) << "an empty file signed";
    // The key built into the program is a real Ed25519 public key.
    EXPECT_EQ(ReleaseKey::production().size(), ReleaseKey::publicKeyBytes);
    EXPECT_FALSE(verify(ReleaseKey::production(), payload, signature));
}

TEST(SignReleaseScript, PrintsAFeedTheProgramAcceptsAndRefusesStrangeKeys)
{
    const test::TestReleaseKey key;
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("test-release.pem"));
    const QString package = dir.filePath(QStringLiteral("vostrelo_1.4.2_amd64.deb"));
    QFile k(keyFile);
    ASSERT_TRUE(k.open(QIODevice::WriteOnly));
    k.write(key.privatePem());
    k.close();
    QFile p(package);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(QByteArray(5000, 'v'));
    p.close();

    const auto sign = [&](bool anyKey) {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOSTRELO_ANY_KEY"), anyKey ? QStringLiteral("1") : QStringLiteral("0"));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral(VOSTRELO_SOURCE_DIR "/scripts/sign-release.sh"),
                     {keyFile, package, QStringLiteral("1.4.2"), QStringLiteral("1004002"),
                      QStringLiteral("https://vostrelo.app/downloads/vostrelo_1.4.2_amd64.deb"),
                      QStringLiteral("https://vostrelo.app/releases/1.4.2")});
        EXPECT_TRUE(script.waitForFinished(30000));
        return std::pair(script.exitCode(), script.readAllStandardOutput());
    };

    const auto [refused, nothing] = sign(false);
    EXPECT_EQ(refused, 1) << "a key that is not the built-in release key";
    EXPECT_TRUE(nothing.isEmpty());

    const auto [status, feed] = sign(true);
    ASSERT_EQ(status, 0);
    const UpdateRelease release = UpdateRelease::fromFeed(feed, feedUrl);
    EXPECT_EQ(release.version, QStringLiteral("1.4.2"));
    EXPECT_EQ(release.build, 1004002);
    EXPECT_NO_THROW(DownloadFolder::verify(package, release, key.publicKey()));
    try {
        DownloadFolder::verify(package, release, test::TestReleaseKey().publicKey());
        ADD_FAILURE() << "verified with another key";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.kind(), UpdateError::Kind::BadSignature);
    }
}

} // namespace
