#pragma once

#include "account/AccountError.h"
#include "account/HostedConnection.h"
#include "account/HostedDevice.h"
#include "account/HostedStatus.h"
#include "account/MintedDevice.h"
#include "feed/FeedParts.h"
#include "platform/Services.h"

#include <QObject>
#include <QPointer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Browser;
class SecretStore;

// The signed-in session with the hosted account: sign-in in the browser, the tokens (the refresh
// token also in the secret store, the access token only in memory), sign-out, and the hosted API.
class Account final : public QObject, public FeedAccount {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> email READ email NOTIFY emailChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem NOTIFY problemChanged)

public:
    // Where the authentication service lives and the key it wants, from the account configuration.
    struct Project {
        QUrl url;
        QString key;
    };

    // An answer of the token endpoint.
    struct Grant {
        QString accessToken;
        std::optional<QString> refreshToken;
        double expiresIn = 0;
        std::optional<QString> userEmail;

        // Throws AccountError::unsupported for a body that is not a grant.
        static Grant decode(const QByteArray& body);
    };

    static const QString keychainNotSavedText;
    static const QString keychainNotDeletedText;
    static const QString sessionEndedText;

    Account(Services services, SecretStore& secrets, Browser& browser, bool restore,
            QList<QSslCertificate> extraCaCertificates = {}, QObject* parent = nullptr);
    ~Account() override;

    std::optional<QString> email() const override { return m_email; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& problem() const { return m_problem; }
    quint64 generation() const override { return m_generation; }
    void setOnSessionChange(std::function<void()> hook) override { m_onSessionChange = std::move(hook); }

    // Never throw: the outcome shows in email, busy and problem.
    QCoro::Task<> signIn();
    QCoro::Task<> signOut();

    // A valid access token, refreshing it (once for all callers) when needed. Throws AccountError.
    QCoro::Task<QString> accessToken(bool forceRefresh = false);
    // Clears the sign-in here; the hosted service is not told.
    void end(const std::optional<QString>& problem);

    // The browser step of the sign-in.
    QCoro::Task<QString> openBrowser(QUrl url);
    // The one place a pending browser step ends: with the redirect, or with an error.
    void finishBrowser(const std::optional<QString>& redirect, const std::optional<AccountError>& error);
    void cancelSignIn();
    bool waitingForBrowser() const { return m_waiting != nullptr; }

    // The hosted API. Each throws AccountError.
    QCoro::Task<HostedStatus> status() override;
    QCoro::Task<> nightPass(int minutes) override;
    QCoro::Task<std::vector<HostedDevice>> devices();
    QCoro::Task<> removeDevice(QString id);
    QCoro::Task<nlohmann::json> setupTemplate(QString client);
    QCoro::Task<MintedDevice> mintDevice(QString client, QString label, std::optional<QString> timezone);

Q_SIGNALS:
    void emailChanged();
    void busyChanged();
    void problemChanged();

private:
    class Pending;
    class Flight;

    QCoro::Task<Project> projectConfig();
    QCoro::Task<Grant> token(QString grant, std::vector<std::pair<QString, QString>> pairs);
    void keep(const QString& email, const Grant& grant);
    QCoro::Task<> runRefresh(std::shared_ptr<Flight> flight, QString refreshToken);
    QCoro::Task<> logout(std::optional<QString> access, std::optional<QString> refresh);

    // One call of the hosted API.
    struct ApiRequest {
        QByteArray verb;
        QString path;
        QUrlQuery query;
        // "Accept" for answers we read, "Content-Type" for bodies we send.
        std::pair<QByteArray, QByteArray> header;
        QByteArray body;
    };
    // The common pattern of every API call: a token, the request, one retry after a 401.
    QCoro::Task<HostedConnection::Response> authorized(ApiRequest call);
    QNetworkRequest bearerRequest(const ApiRequest& call, const QString& token) const;

    void setEmail(const std::optional<QString>& email);
    void setBusy(bool busy);
    void setProblem(const std::optional<QString>& problem);

    Services m_services;
    SecretStore& m_secrets;
    Browser& m_browser;

    std::optional<QString> m_email;
    bool m_busy = false;
    std::optional<QString> m_problem;
    quint64 m_generation = 0;
    std::function<void()> m_onSessionChange;
    std::optional<Project> m_project;
    std::optional<QString> m_refreshToken;
    struct Access {
        QString token;
        QDateTime expires;
    };
    std::optional<Access> m_access;
    std::shared_ptr<Flight> m_refreshing;
    std::shared_ptr<Pending> m_waiting;
    HostedConnection m_connection;
};
