// A staging feed from the environment: only a plain https address is taken, and a certificate
// file only when it is a small file of PEM certificates; anything else leaves the product feed.

#include "CaFiles.h"
#include "FakeHostedService.h"
#include "updates/FeedOverride.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QString feed;
    // "good", "missing", "empty", "huge" or "" (not set)
    const char* caFile;
    bool taken;
    bool refused;
};

TEST(FeedOverride, TakesOnlyAPlainHttpsFeedAndRealCertificates)
{
    // The loopback service's throwaway authority, as a drill would hand it over.
    const FakeHostedService service;
    ASSERT_FALSE(service.caCertificates().isEmpty());
    const test::CaFiles files(service.caCertificates().constFirst().toPem());

    const QString feed = QStringLiteral("https://127.0.0.1:8443/updates/linux-amd64.json");
    const Case cases[] = {
        {"nothing set", QString(), "", false, false},
        {"a feed alone", feed, "", true, false},
        {"a feed and its authority", feed, "good", true, false},
        {"an authority without a feed", QString(), "good", false, true},
        {"plain http", QStringLiteral("http://127.0.0.1:8080/updates/linux-amd64.json"), "", false, true},
        {"a file address", QStringLiteral("file:///tmp/feed.json"), "", false, true},
        {"no host", QStringLiteral("https:///feed.json"), "", false, true},
        {"a password in it", QStringLiteral("https://me:secret@127.0.0.1/feed.json"), "", false, true},
        {"a fragment", QStringLiteral("https://127.0.0.1/feed.json#x"), "", false, true},
        {"no path", QStringLiteral("https://127.0.0.1"), "", false, true},
        {"not a URL", QStringLiteral("https://exa mple.com/feed.json"), "", false, true},
        {"too long", QStringLiteral("https://127.0.0.1/") + QString(FeedOverride::longestUrl, u'a'), "",
         false, true},
        {"a missing authority file", feed, "missing", false, true},
        {"a folder for the authority", feed, "folder", false, true},
        {"no certificate in the file", feed, "empty", false, true},
        {"an authority file too large", feed, "huge", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedOverride::Result result = FeedOverride::read(c.feed, files.path(c.caFile));
        EXPECT_EQ(result.feed.has_value(), c.taken);
        EXPECT_EQ(!result.problem.isEmpty(), c.refused) << result.problem.toStdString();
        if (c.refused) {
            EXPECT_TRUE(result.certificates.isEmpty()) << "a refused override trusts nothing extra";
        }
        if (c.taken) {
            EXPECT_EQ(*result.feed, QUrl(c.feed));
        }
        if (c.taken && QLatin1String(c.caFile) == QLatin1String("good")) {
            EXPECT_EQ(result.certificates, service.caCertificates());
        }
    }
}

} // namespace
