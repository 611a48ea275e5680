/*
 * Provides a live fixture for account tests. SetUp starts the fake hosted service, opens a
 * Defaults file in a temporary directory and creates a RedirectingBrowser that trusts the
 * service's CA. makeAccount builds an Account and points the browser's deliver at finishBrowser,
 * so a followed authorization page completes sign-in on its own. TearDown destroys the account
 * first, then releases any held requests and lets pending work settle. Helpers sign in and count
 * token requests by grant type.
 */
#pragma once

// An Account against the fake hosted service over real HTTPS on 127.0.0.1, with a browser that
// follows the authorization page to its vostrelo: redirect the way a real one hands it over.

#include "FakeHostedService.h"
#include "Fakes.h"
#include "Wait.h"
#include "account/Account.h"
#include "account/AccountKeychain.h"
#include "platform/Browser.h"
#include "platform/Defaults.h"
#include "platform/ManualClock.h"
#include "platform/SecretStore.h"
#include "platform/Tasks.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qcoro/qcoronetworkreply.h>

namespace test {

class RedirectingBrowser final : public Browser {
public:
    explicit RedirectingBrowser(QList<QSslCertificate> ca)
        : m_ca(std::move(ca))
    {}

    // Every URL is recorded, even when startable is false and open reports that the browser could
    // not start.
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        if (!startable)
            return false;
        if (follow)
            detach(visit(url));
        return true;
    }

    std::function<void(const QString&)> deliver;
    std::vector<QUrl> opened;
    bool startable = true;
    // Off: the page stays open, as when the user has not finished yet.
    bool follow = true;

private:
    QCoro::Task<> visit(QUrl url)
    {
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_ca);
        request.setSslConfiguration(tls);
        // The redirect is not followed, so the reply's Location header (the app's own callback)
        // can be read and handed on.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(request);
        co_await reply;
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        reply->deleteLater();
        // Nothing is delivered when the page gave no Location header or no handler is set.
        if (!location.isEmpty() && deliver)
            deliver(location);
    }

    QList<QSslCertificate> m_ca;
    QNetworkAccessManager m_network;
};

class AccountHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << service.errorString().toStdString();
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("defaults.conf")));
        browser = std::make_unique<RedirectingBrowser>(service.caCertificates());
        service.setEmail(QStringLiteral("ada@example.com"));
    }

    void TearDown() override
    {
        account.reset();
        service.releaseHeld();
        settle(20);
    }

    Endpoints endpoints() const
    {
        // The second and third endpoints are the fake service's HTTPS base URL.
        return Endpoints(QUrl(QStringLiteral("http://127.0.0.1:9/api/activity")), service.baseUrl(),
                         service.baseUrl());
    }

    Services services() { return Services{clock, *defaults, notifier, network, endpoints()}; }

    void makeAccount(bool restore = true)
    {
        account = std::make_unique<Account>(services(), secrets, *browser, restore, service.caCertificates());
        browser->deliver = [this](const QString& url) {
            // The check matters because a detached visit can finish after a test has reset the
            // account.
            if (account)
                account->finishBrowser(url, std::nullopt);
        };
        account->setOnSessionChange([this] { ++sessionChanges; });
    }

    void signIn()
    {
        if (!account)
            makeAccount();
        test::run(account->signIn());
        // On failure the assertion message shows the account's problem sentence.
        ASSERT_TRUE(account->email())
            << account->problem().value_or(QStringLiteral("no problem")).toStdString();
    }

    int tokenRequests(const char* grant) const
    {
        int n = 0;
        for (const auto& r : service.received()) {
            // Counts token-endpoint requests whose body names the grant, e.g.
            // tokenRequests("refresh_token").
            if (r.path == QLatin1String("/auth/v1/oauth/token") &&
                r.body.contains(QByteArray(QByteArray("grant_type=") + grant)))
                ++n;
        }
        return n;
    }

    QTemporaryDir dir;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::unique_ptr<Defaults> defaults;
    FakeNotifier notifier;
    QNetworkAccessManager network;
    MemorySecretStore secrets;
    FakeHostedService service;
    std::unique_ptr<RedirectingBrowser> browser;
    std::unique_ptr<Account> account;
    int sessionChanges = 0;
};

} // namespace test
