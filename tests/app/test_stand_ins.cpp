// The stand-in hosts of measurement builds: only https://127.0.0.1:PORT together with a small file
// of PEM certificates is taken; anything else leaves the hosted service in place and trusts nothing
// extra.

#include "CaFiles.h"
#include "FakeHostedService.h"
#include "app/StandIns.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QString hosted;
    // "good", "missing", "folder", "empty", "huge" or "" (not set)
    const char* caFile;
    bool taken;
    bool refused;
};

TEST(StandIns, TakeOnlyALoopbackHttpsOriginWithItsAuthority)
{
    const FakeHostedService service;
    // Guards the authority rows: with no certificates, the "good" and "empty" files would both
    // yield an empty list and could not be told apart.
    ASSERT_FALSE(service.caCertificates().isEmpty());
    const test::CaFiles files(service.caCertificatePem());

    const QString origin = QStringLiteral("https://127.0.0.1:8443");
    const Case cases[] = {
        {"nothing set", QString(), "", false, false},
        {"an origin and its authority", origin, "good", true, false},
        {"a trailing slash", origin + u'/', "good", true, false},
        {"an origin without an authority", origin, "", false, true},
        {"an authority without an origin", QString(), "good", false, true},
        {"plain http", QStringLiteral("http://127.0.0.1:8443"), "good", false, true},
        {"no port", QStringLiteral("https://127.0.0.1"), "good", false, true},
        {"port zero", QStringLiteral("https://127.0.0.1:0"), "good", false, true},
        {"port out of range", QStringLiteral("https://127.0.0.1:65536"), "good", false, true},
        {"localhost", QStringLiteral("https://localhost:8443"), "good", false, true},
        {"another loopback address", QStringLiteral("https://127.0.0.2:8443"), "good", false, true},
        {"a short form of the address", QStringLiteral("https://127.1:8443"), "good", false, true},
        {"another host", QStringLiteral("https://api.vostrelo.app:443"), "good", false, true},
        {"IPv6 loopback", QStringLiteral("https://[::1]:8443"), "good", false, true},
        {"a path", origin + QStringLiteral("/v1"), "good", false, true},
        {"a query", origin + QStringLiteral("/?x=1"), "good", false, true},
        {"a fragment", origin + QStringLiteral("#x"), "good", false, true},
        {"a user", QStringLiteral("https://me@127.0.0.1:8443"), "good", false, true},
        {"a user and password", QStringLiteral("https://me:pw@127.0.0.1:8443"), "good", false, true},
        {"upper-case scheme", QStringLiteral("HTTPS://127.0.0.1:8443"), "good", false, true},
        {"spaces", QStringLiteral(" https://127.0.0.1:8443"), "good", false, true},
        {"too long", origin + u'/' + QString(StandIns::longestOrigin, u'a'), "good", false, true},
        {"a missing authority file", origin, "missing", false, true},
        {"a folder for the authority", origin, "folder", false, true},
        {"no certificate in the file", origin, "empty", false, true},
        {"an authority file too large", origin, "huge", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty name such as "" is passed to files.path like the others, and is expected to
        // read as no authority file.
        const StandIns::Result result = StandIns::read(c.hosted, files.path(c.caFile));
        // Printing the problem puts the reason for an unexpected refusal into the failure output.
        EXPECT_EQ(result.origin.has_value(), c.taken) << result.problem.toStdString();
        EXPECT_EQ(!result.problem.isEmpty(), c.refused) << result.problem.toStdString();
        if (!c.taken) {
            // Refusal must not leak trust: even a good file brings no certificates when its origin
            // is rejected.
            EXPECT_TRUE(result.certificates.isEmpty()) << "a refused stand-in trusts nothing extra";
            continue;
        }
        EXPECT_EQ(*result.origin, QUrl(origin));
        EXPECT_EQ(result.certificates, service.caCertificates());
    }
}

TEST(StandIns, MoveTheAccountAndApiButNotTheLocalService)
{
    const Endpoints production = Endpoints::production();
    const QUrl origin(QStringLiteral("https://127.0.0.1:8443"));
    const Endpoints moved = StandIns::at(production, origin);
    // Only the account web and API move; the local activity endpoint stays as production has it.
    EXPECT_EQ(moved.localActivity(), production.localActivity());
    EXPECT_EQ(moved.accountWeb(), origin);
    EXPECT_EQ(moved.api(), origin);
    EXPECT_EQ(moved.dashboard(), QUrl(QStringLiteral("https://127.0.0.1:8443/dashboard")));
}

} // namespace
