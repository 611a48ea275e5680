// The secrets the program holds — the account's access and refresh tokens and the phone link's
// pre-shared key — live in the secret store and nowhere else: not in any file written under the
// home folder (the defaults file, a tool's settings, caches), and not in anything printed.
#include "AccountHarness.h"
#include "LinkTestSupport.h"
#include "SharedManualClock.h"
#include "account/AccountKeychain.h"
#include "link/LinkKeychain.h"
#include "link/MacSharing.h"
#include "tools/ToolSetup.h"

#include <QDirIterator>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends this process's standard output and error into a file for one scope, with every logging
// category switched on so that a debug line carrying a secret would be caught too.
class CapturedOutput {
public:
    CapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(1);
        m_savedErr = ::dup(2);
        const int fd = ::open(QFile::encodeName(m_file.filePath(QStringLiteral("output"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    }
    ~CapturedOutput() { restore(); }

    // Everything printed so far; printing goes back to the terminal.
    QByteArray take()
    {
        restore();
        QFile f(m_file.filePath(QStringLiteral("output")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    void restore()
    {
        if (m_savedOut < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, 1);
        ::dup2(m_savedErr, 2);
        ::close(m_savedOut);
        ::close(m_savedErr);
        m_savedOut = m_savedErr = -1;
        QLoggingCategory::setFilterRules(QString());
    }

    QTemporaryDir m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

// The forms a secret could take when written out by mistake.
std::vector<QByteArray> formsOf(const QByteArray& secret)
{
    std::vector<QByteArray> forms{
        secret,
        secret.toBase64(),
        secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
        secret.toHex(),
        secret.toHex().toUpper(),
        secret.toPercentEncoding()};
    // A token is text; a stray debug print would quote it as it is, which the first form covers.
    std::erase_if(forms, [](const QByteArray& f) { return f.size() < 16; });
    return forms;
}

class SecretsStayPut : public test::AccountHarness {};

TEST_F(SecretsStayPut, TokensAndTheLinkKeyAppearNowhereButTheSecretStore)
{
    const QString home = QDir::homePath();
    std::set<QByteArray> secretValues;
    CapturedOutput output;

    // Signed in, with the defaults in their real place under the test home.
    defaults = std::make_unique<Defaults>();
    signIn();
    secretValues.insert(test::run(account->accessToken()).toUtf8());
    const auto firstSession = AccountKeychain::load(secrets);
    ASSERT_TRUE(firstSession);
    secretValues.insert(firstSession->refreshToken.toUtf8());

    // A refresh rotates both tokens.
    secretValues.insert(test::run(account->accessToken(true)).toUtf8());
    const auto secondSession = AccountKeychain::load(secrets);
    ASSERT_TRUE(secondSession);
    secretValues.insert(secondSession->refreshToken.toUtf8());
    ASSERT_EQ(secretValues.size(), 4u) << "the refresh did not rotate both tokens";

    // A tool connected with a freshly minted device: its settings file is written under the home.
    const MintedDevice minted = test::run(
        account->mintDevice(QStringLiteral("claude"), QStringLiteral("Ada's laptop"), std::nullopt));
    const nlohmann::json setup =
        minted.setup
            ? *minted.setup
            : ToolSetup::fill(test::run(account->setupTemplate(QStringLiteral("claude"))), minted.key);
    ASSERT_TRUE(ToolSetup::update(setup, QStringLiteral("claude"), home));

    // A phone paired over a real link server on loopback.
    test::SharedManualClock linkClock;
    LinkServer* server = nullptr;
    MacSharing sharing(linkClock, *defaults, secrets, false, [&] {
        auto s = std::make_unique<LinkServer>(linkClock, QHostAddress::LocalHost);
        server = s.get();
        return s;
    });
    sharing.enable(true);
    ASSERT_TRUE(sharing.code());
    sharing.publish(test::sampleDay());
    test::Phone phone(LinkCredential::fromCode(*sharing.code()), linkClock);
    phone.connectTo(server->port());
    ASSERT_TRUE(phone.waitForLines(1));
    const LinkCredential credential = LinkCredential::fromCode(*sharing.code());
    secretValues.insert(credential.key);
    secretValues.insert(sharing.code()->toUtf8());

    account.reset();
    defaults->sync();
    const QByteArray printed = output.take();

    // Everything written under the home folder, and everything printed.
    std::vector<std::pair<QString, QByteArray>> places{
        {QStringLiteral("standard output and error"), printed}};
    QDirIterator files(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            places.emplace_back(f.fileName(), f.readAll());
    }
    ASSERT_TRUE(std::any_of(places.begin(), places.end(), [&](const auto& p) {
        return p.first.endsWith(QLatin1String("vostrelo.conf"));
    })) << "the defaults file was not written under the home";
    ASSERT_TRUE(std::any_of(places.begin(), places.end(), [&](const auto& p) {
        return p.first.endsWith(QLatin1String(".claude/settings.json"));
    }));

    for (const QByteArray& secret : secretValues) {
        for (const QByteArray& form : formsOf(secret)) {
            for (const auto& [where, bytes] : places)
                EXPECT_FALSE(bytes.contains(form)) << "a secret in " << where.toStdString();
        }
    }
}

} // namespace
